/*
 * Fills the alarm settings page and carries its edits to the database, the host or the local
 * settings. load copies the line names, loadLine fetches the rows of one line, and line_ holds the
 * slot that the line commands work on. Database statements go through storeInBackground, which
 * keeps the busy mark up until the last one answered. Host writes set lineSetResult to 1, post a
 * request and leave progressTick to turn the result into button text. The sound switch and the
 * delays take effect at once and leave an audit row when their value changed.
 */
#include "CSystemAlarm.h"

#include "alarms/alarm_controller.h"
#include "alarms/alarm_keys.h"
#include "alarms/alarm_settings.h"

#include "acquisition/messages.h"
#include "acquisition/requests.h"
#include "admin/command_guard.h"
#include "admin/login_state.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/audit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace alarms {

namespace {

constexpr int kSmsButton = 0, kIntervalsButton = 1;

// The field as a whole number; "请输入一个整数。" when it holds none.
std::optional<long long> numberIn(const QLineEdit* edit, long long lowest) {
    // Spaces around the number are ignored; blank text, text that is no number and values outside
    // the range show the message and give nothing. With a lowest of 0, "0" passes while "-1" and
    // "2147483648" do not, so the callers' casts to int or unsigned keep the value.
    bool ok = false;
    long long v = edit->text().trimmed().toLongLong(&ok);
    if (!ok || v < lowest || v > 2147483647LL) {
        platform::messageBoxes().show(kNotANumberText);
        return std::nullopt;
    }
    return v;
}

}  // namespace

CSystemAlarm::CSystemAlarm(AlarmPageContext context, AlarmController& controller,
                           std::function<void()> rebuildTree, QWidget* parent)
    : QWidget(parent),
      ctx_(std::move(context)),
      controller_(controller),
      rebuildTree_(std::move(rebuildTree)),
      busyMark_(this),
      job_(this) {
    setObjectName("251");
    // The control pointers have no initial value, so the controls must exist before load writes
    // into them.
    buildControls();
    timer1_ = new QTimer(this);
    timer1_->setInterval(kProgressMs);
    connect(timer1_, &QTimer::timeout, this, [this] { progressTick(); });
    load();
}

bool CSystemAlarm::hasLine() const { return lines_->count() > 0; }

void CSystemAlarm::beginWork(const char* text, const std::vector<QWidget*>& off) {
    ++inFlight_;
    busyMark_.show(text, off);
}

// Pairs with beginWork. Two statements in flight count 2, then 1, then 0, and only the last answer
// hides the mark; the test for zero keeps a surplus call from driving the count negative.
void CSystemAlarm::endWork() {
    if (inFlight_ > 0 && --inFlight_ == 0) busyMark_.hide();
}

void CSystemAlarm::storeInBackground(std::function<bool()> statement, const std::vector<QWidget*>& off,
                                     std::function<void(bool)> done) {
    beginWork(widgets::kWritingText, off);
    job_.queue<bool>(std::move(statement), [this, done = std::move(done)](bool stored) {
        // The count goes down before done runs, because done may start new work, as renamed does
        // through load.
        endWork();
        if (done) done(stored);
    });
}

void CSystemAlarm::audit(store::AuditEntry entry) {
    // The row keeps the time of the change, however late the server takes it.
    entry.at = platform::clock().now();
    storeInBackground([entry] { return store::appendAudit(entry); }, {});
}

void CSystemAlarm::load() {
    // The names are copied out, so no widget is touched inside the table's read callback. They are
    // added in slot order, so an index in the chooser equals its slot.
    std::vector<std::string> names = ctx_.table.read([](const acquisition::LineTableData& t) {
        std::vector<std::string> n;
        for (int l = 0; l < t.lineSlotsUsed(); ++l) n.push_back(t.line(l).lineName);
        return n;
    });
    lines_->clear();
    for (const std::string& n : names) lines_->addItem(QString::fromStdString(n));
    smsAllowed_ = users::hasRight(users::Right::AlarmSetting);
    for (QWidget* w : std::initializer_list<QWidget*>{smsOn_, smsInterval_, addButton_, deleteButton_})
        w->setEnabled(smsAllowed_);
    guardControls();
    showIntervals();
    soundOn_->setChecked(controller_.soundEnabled() != 0);
    soundFile_->setText(QString::fromStdString(controller_.soundPath()));
    delay_->setText(QString::number(ctx_.state.alarmDelay.load()));
    noReadingDelay_->setText(QString::number(ctx_.noReadingDelay()));
    // Last: the busy mark gives the controls back as the rights left them.
    if (!names.empty()) {
        lines_->setCurrentIndex(0);
        loadLine(0);
    }
}

void CSystemAlarm::loadLine(int slot) {
    // line_ changes at once while the controls still show the former line, which is why those
    // acting on a line are switched off below.
    line_ = slot;
    const LineFields l = ctx_.table.read([&](const acquisition::LineTableData& t) {
        const acquisition::LineSlot& s = t.line(slot);
        return LineFields{s.lineId, s.lineName, s.recordNormal, s.recordAlarm};
    });
    // What acts on the line waits for its rows; a newer line replaces the read.
    if (!reading_)
        beginWork(widgets::kReadingText, {lineName_, renameButton_, normal_, alarm_, intervalsButton_, smsOn_,
                                          smsInterval_, smsButton_, addButton_, deleteButton_});
    // One flag and one beginWork cover a chain of replaced reads, since only the last one reports
    // back. Choosing slot 1 and then slot 2 before an answer leaves the count at 1, and the single
    // endWork brings it to 0.
    reading_ = true;
    job_.run<LineAlarmSettings>(
        [lineId = l.lineId](const std::atomic<bool>&) { return readLineAlarmSettings(lineId); },
        [this, l](const LineAlarmSettings& read) {
            reading_ = false;
            showLine(l, read);
            endWork();
        });
}

void CSystemAlarm::showLine(const LineFields& l, const LineAlarmSettings& read) {
    if (!read.reached) platform::messageBoxes().show(kLineSettingsReadFailedText);
    if (read.sms) {  // else the controls keep what they had
        smsOn_->setChecked(read.sms->enabled != 0);
        smsInterval_->setText(QString::number(read.sms->interval));
        lineName_->setText(QString::fromStdString(l.lineName));
        normalMinutes_ = l.recordNormal;
        alarmMinutes_ = l.recordAlarm;
        if (read.phones) fillPhoneList(*read.phones);
    }
    showIntervals();
}

// Rebuilds both choosers from normalMinutes_ and alarmMinutes_, so a choice that was not written
// yet is dropped.
void CSystemAlarm::showIntervals() {
    for (QComboBox* list : {normal_, alarm_}) {
        list->clear();
        for (const IntervalChoice& c : kIntervalChoices) list->addItem(QString::fromUtf8(c.text));
    }
    normal_->setCurrentIndex(intervalChoiceIndex(normalMinutes_));
    alarm_->setCurrentIndex(intervalChoiceIndex(alarmMinutes_));
}

void CSystemAlarm::selectLine(int index) {
    const std::string name = lines_->itemText(index).toStdString();
    // The slot is found by name: the first match counts, and slot 0 stands in when no name
    // matches.
    int slot = ctx_.table.read([&](const acquisition::LineTableData& t) {
        for (int l = 0; l < t.lineSlotsUsed(); ++l)
            if (t.line(l).lineName == name) return l;
        return 0;
    });
    loadLine(slot);
    showIntervals();
}

void CSystemAlarm::rename() {
    if (!hasLine()) return;
    const int lineId =
        ctx_.table.read([&](const acquisition::LineTableData& t) { return t.line(line_).lineId; });
    // The web service line keeps its fixed name: the edit is put back and nothing is written.
    if (lineId == acquisition::kWebServiceLineId) {
        lineName_->setText(QString::fromUtf8(kWebServiceLineName));
        return;
    }
    const std::string name = lineName_->text().toStdString();
    // Remembered together with the id, so the answer is applied to the line this write was for,
    // even if line_ has moved on.
    const int slot = line_;
    storeInBackground([lineId, name] { return renameLine(lineId, name); }, {lines_, lineName_, renameButton_},
                      [this, slot, lineId, name](bool stored) { renamed(slot, lineId, name, stored); });
}

void CSystemAlarm::renamed(int slot, int lineId, const std::string& name, bool stored) {
    if (!stored) {
        platform::messageBoxes().show(kRenameFailedText);
        return;
    }
    // The shared table and the tree follow only after the database took the name, so a failed
    // write leaves both as they were.
    ctx_.table.updateLine(slot, lineId, [&](acquisition::LineSlot& l) { l.lineName = name; });
    platform::messageBoxes().show(kRenamedText);
    if (rebuildTree_) rebuildTree_();
    // load refills the chooser with the new name but ends on slot 0, so the renamed line is
    // selected again; its read replaces the one load began.
    load();
    lines_->setCurrentIndex(slot);
    loadLine(slot);
    showIntervals();
}

void CSystemAlarm::startWrite(int progressButton) {
    progressStep_ = 0;
    progressButton_ = progressButton;
    // Both buttons go off because both writes report through the same lineSetResult: a second
    // write would overwrite the state of the first.
    intervalsButton_->setEnabled(false);
    smsButton_->setEnabled(false);
    timer1_->start();
}

void CSystemAlarm::writeIntervals() {
    if (!hasLine()) return;
    acquisition::IntervalsRequest r{line_, minutesOfChoice(normal_->currentIndex()),
                                    minutesOfChoice(alarm_->currentIndex())};
    // Marked as pending before the post; set afterwards, it could overwrite an answer that had
    // already arrived.
    ctx_.state.lineSetResult.store(1);
    startWrite(kIntervalsButton);
    // A request that was not posted gets no answer, so it is marked as refused here and a later
    // tick ends the progress and enables the button again.
    if (!ctx_.post(platform::Message(acquisition::MSG_SET_LINE_INTERVALS, 0, 0, r)))
        ctx_.state.lineSetResult.store(acquisition::kResultRefused);
}

void CSystemAlarm::writeSms() {
    if (!hasLine()) return;
    // The lower bound is that of a 32-bit int, so negative numbers pass and the cast below cannot
    // overflow.
    std::optional<long long> interval = numberIn(smsInterval_, -2147483648LL);
    if (!interval) return;
    auto l = ctx_.table.read([&](const acquisition::LineTableData& t) {
        const acquisition::LineSlot& s = t.line(line_);
        return std::pair{s.port, s.hostAddress};
    });
    acquisition::SmsRequest r{l.first, line_, static_cast<int>(*interval), smsOn_->isChecked() ? 1 : 0,
                              l.second};
    ctx_.state.lineSetResult.store(1);
    startWrite(kSmsButton);
    if (!ctx_.post(platform::Message(acquisition::MSG_SET_SMS_SETTINGS, 0, 0, r)))
        ctx_.state.lineSetResult.store(acquisition::kResultRefused);
}

void CSystemAlarm::progressTick() {
    const int result = ctx_.state.lineSetResult.load();
    // The buttons are the mark's while it shows: the outcome waits for it.
    if (result != 1 && busyMark_.shown()) return;
    QPushButton* shown = progressButton_ == kIntervalsButton ? intervalsButton_ : smsButton_;
    QPushButton* other = progressButton_ == kIntervalsButton ? smsButton_ : intervalsButton_;
    switch (result) {
        case 1:
            shown->setText(QString::fromUtf8(progressText(progressStep_)));
            // Step 0 appears only once, right after the start; the texts then run 1, 2, 3, 4 and
            // round again from 1.
            progressStep_ = progressStep_ >= 4 ? 1 : progressStep_ + 1;
            break;
        case acquisition::kResultDone:
            // Back to 0, so the result is used up once. The pressed button keeps the done text and
            // is not enabled here; the other one comes back unless it shows that text itself.
            ctx_.state.lineSetResult.store(0);
            timer1_->stop();
            shown->setText(QString::fromUtf8(kProgressDoneText));
            other->setEnabled(other->text() != QString::fromUtf8(kProgressDoneText));
            break;
        case acquisition::kResultRefused:
            ctx_.state.lineSetResult.store(0);
            // Stopped before the message appears, so no further tick runs while it is open. Unlike
            // the done case, the pressed button is enabled again for another try.
            timer1_->stop();
            platform::messageBoxes().show(kSetFailedText);
            shown->setText(QString::fromUtf8(kProgressRetryText));
            shown->setEnabled(true);
            other->setEnabled(other->text() != QString::fromUtf8(kProgressDoneText));
            break;
        default: break;
    }
}

void CSystemAlarm::smsSwitchClicked() {
    // Read here because the statement runs off the UI thread, where widgets must not be used.
    const int on = smsOn_->isChecked() ? 1 : 0;
    storeInBackground([on] { return writeSmsSwitch(on); }, {smsOn_},
                      [](bool stored) {
                          if (!stored) platform::messageBoxes().show(kDatabaseWriteFailedText);
                      });
}

void CSystemAlarm::smsIntervalEdited() {
    // While typing, a field without a number yet writes nothing.
    bool ok = false;
    // Typing 15 can queue 1 and then 15; statements run in the order given, so 15 is what remains.
    // A number beyond the int range is skipped without a message, like text that is no number.
    int v = smsInterval_->text().trimmed().toInt(&ok);
    if (!ok) return;
    // The field stays as it is: the operator goes on typing.
    storeInBackground([v] { return writeSmsInterval(v); }, {},
                      [](bool stored) {
                          if (!stored) platform::messageBoxes().show(kDatabaseWriteFailedText);
                      });
}

void CSystemAlarm::guardControls() {
    using users::Command;
    // Pairs a control with the command whose right it needs; an edit and the button that applies
    // it share one, so they are allowed or barred together. A control added to the page gets no
    // guard from here until it has an entry.
    const std::pair<QWidget*, Command> guarded[] = {
        {lineName_, Command::RenameLine},
        {renameButton_, Command::RenameLine},
        {normal_, Command::RecordIntervals},
        {alarm_, Command::RecordIntervals},
        {intervalsButton_, Command::RecordIntervals},
        {soundOn_, Command::AlarmSound},
        {soundChooser_, Command::AlarmSound},
        {delay_, Command::AlarmDelay},
        {delayButton_, Command::AlarmDelay},
        {smsOn_, Command::SmsSettings},
        {smsInterval_, Command::SmsSettings},
        {smsButton_, Command::SmsSettings},
        {addButton_, Command::PhoneNumbers},
        {deleteButton_, Command::PhoneNumbers},
    };
    for (const auto& [w, command] : guarded) users::guardCommand(w, command);
}

void CSystemAlarm::soundSwitchClicked() {
    const bool on = soundOn_->isChecked();
    // A click that leaves the switch as the controller already has it changes nothing and writes
    // no audit row.
    if ((controller_.soundEnabled() != 0) == on) return;
    controller_.setSoundEnabled(on);
    // The last two values are the old and the new state, so switching on records 关 and then 开.
    audit({users::currentUserName(), store::audit::kAlarmSound, "报警声音", on ? "关" : "开",
           on ? "开" : "关"});
}

void CSystemAlarm::chooseSoundFile() {
    QFileDialog dialog(this);
    dialog.setObjectName("sound_file_dialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("mp3 Files(*.mp3)"), QStringLiteral("wav Files(*.wav)"),
                           QStringLiteral("All Files (*.*)")});
    dialog.selectFile(QStringLiteral("*.mp3"));
    // Cancelling, or accepting without a file, leaves the sound path as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string path = dialog.selectedFiles().first().toStdString();
    controller_.setSoundPath(path);
    soundFile_->setText(QString::fromStdString(path));
}

void CSystemAlarm::storeAlarmDelay() {
    std::optional<long long> delay = numberIn(delay_, 0);
    if (!delay) return;
    // exchange sets the new delay and returns the old one in a single step, so no other change can
    // slip in between. Going from 5 to 10 audits 5 and 10; storing 5 again writes no audit row,
    // though the settings file is written either way.
    const unsigned old = ctx_.state.alarmDelay.exchange(static_cast<unsigned>(*delay));
    if (old != static_cast<unsigned>(*delay))
        audit({users::currentUserName(), store::audit::kAlarmDelay, "报警延时", std::to_string(old),
               std::to_string(*delay)});
    platform::ProfileFile(platform::settingsFilePath())
        .writeString("Config", kAlarmDelayKey, std::to_string(*delay));
}

void CSystemAlarm::storeNoReadingDelay() {
    std::optional<long long> minutes = numberIn(noReadingDelay_, 0);
    if (!minutes) return;
    // Read before the setter runs, because afterwards the old value is gone and could be neither
    // compared nor audited.
    const unsigned old = ctx_.noReadingDelay();
    ctx_.setNoReadingDelay(static_cast<unsigned>(*minutes));
    if (old != static_cast<unsigned>(*minutes))
        audit({users::currentUserName(), store::audit::kAlarmDelay, "无读数报警延时", std::to_string(old),
               std::to_string(*minutes)});
    platform::ProfileFile(platform::settingsFilePath())
        .writeString("Config", kNoReadingDelayKey, std::to_string(*minutes));
}

}  // namespace alarms
