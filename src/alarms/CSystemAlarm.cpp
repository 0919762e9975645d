/*
 * Shows and changes a line's name, recording intervals, SMS settings and phone numbers, along with
 * the alarm sound and alarm delay, which do not depend on the selected line. line_ is the slot the
 * line actions work on; load() and selectLine() set it through loadLine(). Interval and SMS
 * settings are posted to core_ as messages, and timer1_ watches the shared lineSetResult for the
 * outcome. Phone changes are posted too, but wait for the phoneRequestsHandled counter to grow.
 * Values shared with other code are read from the line table or the core's state at the moment
 * they are needed.
 */
#include "CSystemAlarm.h"

#include "CAddPhoneNum.h"
#include "alarm_controller.h"
#include "alarm_settings.h"

#include "acquisition/messages.h"
#include "acquisition/requests.h"
#include "admin/login_state.h"
#include "platform/message_box.h"
#include "platform/profile_file.h"
#include "station/core/station_core.h"
#include "station/core/station_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace alarms {

namespace {

// The polling period for both the line writes and the phone requests.
constexpr int kProgressMs = 200;
// Values of progressButton_: which of the two buttons shows the progress of the running write.
constexpr int kSmsButton = 0, kIntervalsButton = 1;

// Names a new control by its number and returns it with its own type, so creation and naming fit
// in one assignment.
template <class W>
W* control(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

QPushButton* button(QWidget* parent, int id, const char* text) {
    auto* b = control(new QPushButton(QString::fromUtf8(text), parent), id);
    // Inside a dialog an auto-default button would be pressed by Enter in a field; with this off,
    // Enter does not set off a write.
    b->setAutoDefault(false);
    return b;
}

// The field as a whole number; "请输入一个整数。" when it holds none.
std::optional<long long> numberIn(const QLineEdit* edit, long long lowest) {
    bool ok = false;
    // Parsed as 64 bits so that a number too large for an int is still recognised and then refused
    // by the range check: 2147483648 parses but exceeds the limit. Empty text fails the parse
    // itself.
    long long v = edit->text().trimmed().toLongLong(&ok);
    if (!ok || v < lowest || v > 2147483647LL) {
        platform::messageBoxes().show(kNotANumberText);
        return std::nullopt;
    }
    return v;
}

}  // namespace

CSystemAlarm::CSystemAlarm(station::core::StationCore& core, AlarmController& controller,
                           std::function<void()> rebuildTree, QWidget* parent)
    : QWidget(parent), core_(core), controller_(controller), rebuildTree_(std::move(rebuildTree)) {
    setObjectName("251");
    buildControls();
    // The timer is created idle; startWrite() starts it and progressTick() stops it once an
    // outcome is there.
    timer1_ = new QTimer(this);
    timer1_->setInterval(kProgressMs);
    connect(timer1_, &QTimer::timeout, this, [this] { progressTick(); });
    load();
}

void CSystemAlarm::buildControls() {
    lines_ = control(new QComboBox(this), 1006);
    lineName_ = control(new QLineEdit(this), 1018);
    renameButton_ = button(this, 1038, "修改");
    normal_ = control(new QComboBox(this), 1007);
    alarm_ = control(new QComboBox(this), 1008);
    intervalsButton_ = button(this, 1040, "应用");
    soundOn_ = control(new QCheckBox(QStringLiteral("启用"), this), 1095);
    soundFile_ = control(new QLineEdit(this), 1096);
    soundFile_->setReadOnly(true);
    soundChooser_ = button(this, 1097, "...");
    soundChooser_->setMaximumWidth(40);
    delay_ = control(new QLineEdit(this), 1098);
    // The validator limits typing but lets unfinished input such as an empty field stand, so
    // storeAlarmDelay() checks the text again through numberIn().
    delay_->setValidator(new QIntValidator(0, 2147483647, delay_));
    delayButton_ = button(this, 1099, "确定");
    smsOn_ = control(new QCheckBox(QStringLiteral("启用"), this), 1032);
    smsInterval_ = control(new QLineEdit(this), 1014);
    // Without bounds the validator admits the whole int range, negative values included, which
    // matches the lower limit writeSms() passes to numberIn().
    smsInterval_->setValidator(new QIntValidator(smsInterval_));
    smsButton_ = button(this, 1037, "应用");
    phones_ = control(new QTableWidget(this), 1034);
    addButton_ = button(this, 1035, "添加");
    deleteButton_ = button(this, 1036, "删除");

    phones_->setColumnCount(2);
    phones_->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("手机号码")});
    phones_->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    phones_->verticalHeader()->hide();
    phones_->setSelectionBehavior(QAbstractItemView::SelectRows);
    phones_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    phones_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    phones_->setShowGrid(true);
    phones_->setStyleSheet(QStringLiteral("QTableWidget { background: white; }"));
    phones_->horizontalHeader()->setStretchLastSection(true);

    auto* lineRow = new QHBoxLayout;
    lineRow->addWidget(new QLabel(QStringLiteral("线路名"), this));
    lineRow->addWidget(lines_, 1);
    lineRow->addWidget(new QLabel(QStringLiteral("线路名"), this));
    lineRow->addWidget(lineName_, 1);
    lineRow->addWidget(renameButton_);

    auto* intervals = new QGroupBox(QStringLiteral("记录间隔"), this);
    auto* intervalRow = new QHBoxLayout(intervals);
    intervalRow->addWidget(new QLabel(QStringLiteral("正常状态"), intervals));
    intervalRow->addWidget(normal_, 1);
    intervalRow->addWidget(new QLabel(QStringLiteral("报警状态"), intervals));
    intervalRow->addWidget(alarm_, 1);
    intervalRow->addWidget(intervalsButton_);

    auto* sound = new QGroupBox(QStringLiteral("音乐报警"), this);
    auto* soundRow = new QHBoxLayout(sound);
    soundRow->addWidget(soundOn_);
    soundRow->addWidget(soundFile_, 1);
    soundRow->addWidget(soundChooser_);
    auto* delay = new QGroupBox(QStringLiteral("延迟报警(分)"), this);
    auto* delayRow = new QHBoxLayout(delay);
    delayRow->addWidget(delay_, 1);
    delayRow->addWidget(delayButton_);
    auto* soundAndDelay = new QHBoxLayout;
    soundAndDelay->addWidget(sound, 3);
    soundAndDelay->addWidget(delay, 1);

    auto* sms = new QGroupBox(QStringLiteral("短信报警设置"), this);
    auto* smsRow = new QHBoxLayout(sms);
    smsRow->addWidget(smsOn_);
    smsRow->addWidget(new QLabel(QStringLiteral("重发间隔"), sms));
    smsRow->addWidget(smsInterval_);
    smsRow->addWidget(new QLabel(QStringLiteral("分钟(0代表不重发)"), sms));
    smsRow->addStretch(1);
    smsRow->addWidget(smsButton_);

    auto* phoneBox = new QGroupBox(QStringLiteral("短信报警号码"), this);
    auto* phoneRow = new QHBoxLayout(phoneBox);
    phoneRow->addWidget(phones_, 1);
    auto* phoneButtons = new QVBoxLayout;
    phoneButtons->addWidget(addButton_);
    phoneButtons->addWidget(deleteButton_);
    phoneButtons->addStretch(1);
    phoneRow->addLayout(phoneButtons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lineRow);
    layout->addWidget(intervals);
    layout->addLayout(soundAndDelay);
    layout->addWidget(sms);
    layout->addWidget(phoneBox, 1);

    // activated is emitted for a choice by the user, not for setCurrentIndex(), so load() and
    // rename() can set the index without running selectLine().
    connect(lines_, &QComboBox::activated, this, [this](int index) { selectLine(index); });
    connect(renameButton_, &QPushButton::clicked, this, [this] { rename(); });
    connect(intervalsButton_, &QPushButton::clicked, this, [this] { writeIntervals(); });
    connect(smsButton_, &QPushButton::clicked, this, [this] { writeSms(); });
    // clicked and textEdited leave out changes made by code, so loading a line's values into these
    // controls does not write them back.
    connect(smsOn_, &QCheckBox::clicked, this, [this] { smsSwitchClicked(); });
    connect(smsInterval_, &QLineEdit::textEdited, this, [this] { smsIntervalEdited(); });
    connect(addButton_, &QPushButton::clicked, this, [this] { addNumber(); });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteNumber(); });
    connect(soundOn_, &QCheckBox::clicked, this, [this] { soundSwitchClicked(); });
    connect(soundChooser_, &QPushButton::clicked, this, [this] { chooseSoundFile(); });
    connect(delayButton_, &QPushButton::clicked, this, [this] { storeAlarmDelay(); });
}

// Guards the actions that use line_. Without a line, load() does not call loadLine(), and line_
// would not stand for a real slot.
bool CSystemAlarm::hasLine() const { return lines_->count() > 0; }

// Fills the page from the line table, the controller and the core's state, and selects the first
// line. rename() calls it again to refresh the names, so it must work on a page already filled.
void CSystemAlarm::load() {
    // The names are copied inside the read and the widgets filled afterwards, which keeps widget
    // work out of the table access. The count is capped at kLineSlots so that the index stays
    // within the table.
    std::vector<std::string> names = core_.lineTable().read([](const acquisition::LineTableData& t) {
        std::vector<std::string> n;
        for (int l = 0; l < std::min(t.lineCount, acquisition::kLineSlots); ++l)
            n.push_back(t.lines[static_cast<std::size_t>(l)].lineName);
        return n;
    });
    lines_->clear();
    for (const std::string& n : names) lines_->addItem(QString::fromStdString(n));
    if (!names.empty()) {
        lines_->setCurrentIndex(0);
        loadLine(0);
    }
    // The right is remembered because phoneRequestPosted() needs it again when it re-enables the
    // phone buttons.
    smsAllowed_ = users::hasRight(users::Right::AlarmSetting);
    for (QWidget* w : std::initializer_list<QWidget*>{smsOn_, smsInterval_, addButton_, deleteButton_})
        w->setEnabled(smsAllowed_);
    // Must come after loadLine(), which sets the minutes that the two interval lists select.
    showIntervals();
    soundOn_->setChecked(controller_.soundEnabled() != 0);
    soundFile_->setText(QString::fromStdString(controller_.soundPath()));
    delay_->setText(QString::number(core_.state().alarmDelay.load()));
}

// Makes a slot the current one and shows its SMS settings, name and phone numbers. The recording
// intervals are only kept as minutes here, so callers follow with showIntervals().
void CSystemAlarm::loadLine(int slot) {
    line_ = slot;
    // The slot is copied whole, so the id, name and intervals used below come from the same read.
    auto l = core_.lineTable().read([&](const acquisition::LineTableData& t) { return t.lines[static_cast<std::size_t>(slot)]; });
    std::optional<LineSmsSettings> sms = readLineSmsSettings(l.lineId);
    if (!sms) return;  // the controls keep what they had
    smsOn_->setChecked(sms->enabled != 0);
    smsInterval_->setText(QString::number(sms->interval));
    lineName_->setText(QString::fromStdString(l.lineName));
    normalMinutes_ = l.recordNormal;
    alarmMinutes_ = l.recordAlarm;
    // If the numbers cannot be read, the table keeps its rows.
    if (std::optional<std::vector<std::string>> numbers = readPhoneList(l.lineId)) fillPhoneList(*numbers);
}

void CSystemAlarm::fillPhoneList(const std::vector<std::string>& numbers) {
    phones_->clearSelection();
    // Changing the row count keeps the items of the remaining rows; setItem() below then replaces
    // them, and the table owns the new ones.
    phones_->setRowCount(static_cast<int>(numbers.size()));
    for (int r = 0; r < static_cast<int>(numbers.size()); ++r) {
        // The shown position counts from 1, so position p stands in row p - 1. addNumber() and
        // deleteNumber() rely on this.
        auto* position = new QTableWidgetItem(QString::number(r + 1));
        position->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* number = new QTableWidgetItem(QString::fromStdString(numbers[static_cast<std::size_t>(r)]));
        number->setTextAlignment(Qt::AlignCenter);
        phones_->setItem(r, 0, position);
        phones_->setItem(r, 1, number);
    }
    // A fifth of the visible width but at least 40 pixels: 500 gives 100, while 150 would give 30
    // and so becomes 40.
    phones_->setColumnWidth(0, std::max(40, phones_->viewport()->width() / 5));
}

// Returns an entry for each row, with an empty string for a missing cell. Skipping such a row
// would shift the later numbers, and the free position searched for in addNumber() would be wrong.
std::vector<std::string> CSystemAlarm::phoneNumbers() const {
    std::vector<std::string> numbers;
    for (int r = 0; r < phones_->rowCount(); ++r)
        numbers.push_back(phones_->item(r, 1) ? phones_->item(r, 1)->text().toStdString() : std::string());
    return numbers;
}

void CSystemAlarm::showIntervals() {
    for (QComboBox* list : {normal_, alarm_}) {
        // Clearing also drops the selection, so the indices are set after both lists are refilled.
        list->clear();
        for (const IntervalChoice& c : kIntervalChoices) list->addItem(QString::fromUtf8(c.text));
    }
    normal_->setCurrentIndex(intervalChoiceIndex(normalMinutes_));
    alarm_->setCurrentIndex(intervalChoiceIndex(alarmMinutes_));
}

void CSystemAlarm::selectLine(int index) {
    const std::string name = lines_->itemText(index).toStdString();
    // The slot is looked up by name, since the table may have changed since the list was filled.
    // Slot 0 is taken when no slot carries the name.
    int slot = core_.lineTable().read([&](const acquisition::LineTableData& t) {
        for (int l = 0; l < std::min(t.lineCount, acquisition::kLineSlots); ++l)
            if (t.lines[static_cast<std::size_t>(l)].lineName == name) return l;
        return 0;
    });
    loadLine(slot);
    showIntervals();
}

void CSystemAlarm::rename() {
    if (!hasLine()) return;
    const int lineId = core_.lineTable().read(
        [&](const acquisition::LineTableData& t) { return t.lines[static_cast<std::size_t>(line_)].lineId; });
    // The web service line has a fixed name: the field is put back to it and nothing is stored.
    if (lineId == acquisition::kWebServiceLineId) {
        lineName_->setText(QString::fromUtf8(kWebServiceLineName));
        return;
    }
    const std::string name = lineName_->text().toStdString();
    // Stored first; if that fails, the table and the tree keep the old name, and the typed text
    // stays in the field.
    if (!renameLine(lineId, name)) {
        platform::messageBoxes().show(kRenameFailedText);
        return;
    }
    core_.lineTable().write([&](acquisition::LineTableData& t) {
        acquisition::LineSlot& l = t.lines[static_cast<std::size_t>(line_)];
        // The id is compared again because the slot was read in an earlier access and could hold
        // another line by now.
        if (l.lineId == lineId) l.lineName = name;
    });
    platform::messageBoxes().show(kRenamedText);
    if (rebuildTree_) rebuildTree_();
    // load() goes back to the first line, so the slot is saved and restored. With line_ at 2,
    // load() sets it to 0 and the calls below return it to 2.
    const int selected = line_;
    load();
    lines_->setCurrentIndex(selected);
    loadLine(selected);
    showIntervals();
}

// Begins the progress display for a posted write. Both buttons are locked because both kinds of
// write report through the same lineSetResult, and two at once could not be told apart.
void CSystemAlarm::startWrite(int progressButton) {
    progressStep_ = 0;
    progressButton_ = progressButton;
    intervalsButton_->setEnabled(false);
    smsButton_->setEnabled(false);
    timer1_->start();
}

void CSystemAlarm::writeIntervals() {
    if (!hasLine()) return;
    acquisition::IntervalsRequest r{line_, minutesOfChoice(normal_->currentIndex()), minutesOfChoice(alarm_->currentIndex())};
    // The value 1 means waiting for an answer. It is stored before the post, because storing it
    // afterwards could overwrite an answer that came quickly.
    core_.state().lineSetResult.store(1);
    startWrite(kIntervalsButton);
    // A message that could not be posted gets no answer. Storing the refusal here lets the next
    // tick report it and unlock the buttons like any other failure.
    if (!core_.post(platform::Message(acquisition::MSG_SET_LINE_INTERVALS, 0, 0, r)))
        core_.state().lineSetResult.store(acquisition::kResultRefused);
}

void CSystemAlarm::writeSms() {
    if (!hasLine()) return;
    // Any int is accepted, negative ones too. For anything else numberIn() has shown its message,
    // and no write begins.
    std::optional<long long> interval = numberIn(smsInterval_, -2147483648LL);
    if (!interval) return;
    // The port and host address are copied together in one read, so they belong to the same state
    // of the slot.
    auto l = core_.lineTable().read([&](const acquisition::LineTableData& t) {
        const acquisition::LineSlot& s = t.lines[static_cast<std::size_t>(line_)];
        return std::pair{s.port, s.hostAddress};
    });
    // The cast loses nothing, since numberIn() has already kept the value within the int range.
    acquisition::SmsRequest r{l.first, line_, static_cast<int>(*interval), smsOn_->isChecked() ? 1 : 0, l.second};
    core_.state().lineSetResult.store(1);
    startWrite(kSmsButton);
    if (!core_.post(platform::Message(acquisition::MSG_SET_SMS_SETTINGS, 0, 0, r)))
        core_.state().lineSetResult.store(acquisition::kResultRefused);
}

// Looks at the outcome of the running write at each timer tick. The button that started the write
// shows the progress, and the other one is released when it ends.
void CSystemAlarm::progressTick() {
    QPushButton* shown = progressButton_ == kIntervalsButton ? intervalsButton_ : smsButton_;
    QPushButton* other = progressButton_ == kIntervalsButton ? smsButton_ : intervalsButton_;
    switch (core_.state().lineSetResult.load()) {
    case 1:
        shown->setText(QString::fromUtf8(progressText(progressStep_)));
        // Step 0 appears once at the start; after that the steps cycle through 1 to 4: 0, 1, 2, 3,
        // 4, 1, 2 and so on.
        progressStep_ = progressStep_ >= 4 ? 1 : progressStep_ + 1;
        break;
    case acquisition::kResultDone:
        // Back to 0, which falls to the default case, so the outcome is handled once.
        core_.state().lineSetResult.store(0);
        timer1_->stop();
        shown->setText(QString::fromUtf8(kProgressDoneText));
        // The caption doubles as state: a button reading kProgressDoneText stays disabled, so the
        // end of one write does not unlock a button whose own write has succeeded.
        other->setEnabled(other->text() != QString::fromUtf8(kProgressDoneText));
        break;
    case acquisition::kResultRefused:
        core_.state().lineSetResult.store(0);
        // Stopped before the message box, so no tick changes the buttons while the box waits.
        timer1_->stop();
        platform::messageBoxes().show(kSetFailedText);
        shown->setText(QString::fromUtf8(kProgressRetryText));
        // Unlike after a success, the button is released here so that the write can be tried
        // again.
        shown->setEnabled(true);
        other->setEnabled(other->text() != QString::fromUtf8(kProgressDoneText));
        break;
    default: break;
    }
}

void CSystemAlarm::smsSwitchClicked() {
    // The switch is stored at the click, without a line id. Sending it to the line's device is
    // left to writeSms(), together with the interval.
    if (!writeSmsSwitch(smsOn_->isChecked() ? 1 : 0)) platform::messageBoxes().show(kDatabaseWriteFailedText);
}

void CSystemAlarm::smsIntervalEdited() {
    // While typing, a field without a number yet writes nothing.
    bool ok = false;
    // Each edit that parses is stored at once: typing 15 stores 1 and then 15. An empty field, a
    // lone minus sign or a number beyond int fails the parse and is passed over without a message.
    int v = smsInterval_->text().trimmed().toInt(&ok);
    if (ok && !writeSmsInterval(v)) platform::messageBoxes().show(kDatabaseWriteFailedText);
}

// Locks the phone buttons until a posted request has been handled. handledBefore is the counter as
// it stood before the post. The poll timer belongs to the page, so it goes away with it.
void CSystemAlarm::phoneRequestPosted(std::uint64_t handledBefore) {
    addButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
    auto* poll = new QTimer(this);
    poll->setInterval(kProgressMs);
    connect(poll, &QTimer::timeout, this, [this, poll, handledBefore] {
        // With 7 handled before the post, the buttons stay locked while the counter reads 7 and
        // are released at 8.
        if (core_.state().phoneRequestsHandled.load() <= handledBefore) return;
        // The right decides, not a plain true, or a user without it would get the buttons enabled
        // here.
        addButton_->setEnabled(smsAllowed_);
        deleteButton_->setEnabled(smsAllowed_);
        // The timer is still emitting the signal that runs this lambda, so its deletion is put off
        // until control is back in the event loop.
        poll->deleteLater();
    });
    poll->start();
}

void CSystemAlarm::addNumber() {
    if (!hasLine()) return;
    const int lineId = core_.lineTable().read(
        [&](const acquisition::LineTableData& t) { return t.lines[static_cast<std::size_t>(line_)].lineId; });
    std::string number;
    // Asks until the number is new for this line or the user cancels. A number already stored
    // brings the message and then the dialog again.
    for (;;) {
        CAddPhoneNum dialog(controller_.phoneDialogText(), this);
        if (dialog.exec() != QDialog::Accepted) return;
        number = dialog.number();
        // Written through the returned reference, so the next dialog opens with the text entered
        // last, also after a duplicate.
        controller_.phoneDialogText() = number;
        std::optional<bool> stored = phoneStored(lineId, number);
        // No value means the stored numbers could not be checked; adding stops without a message.
        if (!stored) return;
        if (!*stored) break;
        platform::messageBoxes().show(kPhoneExistsText);
    }
    // The free position comes from the list as shown. Positions start at 1, which leaves 0 to mean
    // that none is free.
    const int position = firstFreePhonePosition(phoneNumbers());
    if (position == 0) {
        platform::messageBoxes().show(kPhoneListFullText);
        return;
    }
    acquisition::PhoneRequest r{position, number};
    // Read before the post: if the request were handled before the counter was read, the poll
    // would wait for a further one and the buttons would stay locked.
    const std::uint64_t handled = core_.state().phoneRequestsHandled.load();
    if (core_.post(platform::Message(acquisition::MSG_SET_PHONE_NUMBER, 0, line_, r))) phoneRequestPosted(handled);
    storePhone(lineId, position, number);
    // Position 3 is row 2. A position beyond the shown rows has no cell to update, so the table is
    // left alone.
    if (position <= phones_->rowCount() && phones_->item(position - 1, 1))
        phones_->item(position - 1, 1)->setText(QString::fromStdString(number));
}

// Deletes the first selected number once the user agrees. Later selected rows are reached only
// when clearing the stored number fails; cancelling ends the whole action.
void CSystemAlarm::deleteNumber() {
    if (!hasLine()) return;
    const int lineId = core_.lineTable().read(
        [&](const acquisition::LineTableData& t) { return t.lines[static_cast<std::size_t>(line_)].lineId; });
    for (int r = 0; r < phones_->rowCount(); ++r) {
        if (!phones_->item(r, 0) || !phones_->item(r, 0)->isSelected()) continue;
        const std::string number = phones_->item(r, 1)->text().toStdString();
        char question[128];
        // snprintf() cuts a long number to fit the buffer and still terminates the text.
        std::snprintf(question, sizeof question, kDeleteQuestionFormat, number.c_str());
        if (platform::messageBoxes().show(question, kDeleteCaption, platform::BoxIcon::Warning,
                                          platform::BoxButtons::OkCancel) != platform::BoxButton::Ok)
            return;
        ClearResult cleared = clearPhone(lineId, number);
        // Two failures are told apart: a database that did not open is reported, while a clearing
        // that failed afterwards moves on without a message.
        if (!cleared.opened) {
            platform::messageBoxes().show(kDeleteNoDatabaseText);
            continue;
        }
        if (!cleared.ok) continue;
        // The request names the position shown in the first column, counted from 1, and carries an
        // empty number.
        acquisition::PhoneRequest req{phones_->item(r, 0)->text().toInt(), ""};
        // As in addNumber(), the counter has to be read before the post.
        const std::uint64_t handled = core_.state().phoneRequestsHandled.load();
        if (core_.post(platform::Message(acquisition::MSG_DELETE_PHONE_NUMBER, 0, line_, req)))
            phoneRequestPosted(handled);
        platform::messageBoxes().show(kDeletedText);
        if (std::optional<std::vector<std::string>> numbers = readPhoneList(lineId)) fillPhoneList(*numbers);
        // The refilled list has no selection: one number per click.
        return;
    }
}

void CSystemAlarm::soundSwitchClicked() { controller_.setSoundEnabled(soundOn_->isChecked()); }

void CSystemAlarm::chooseSoundFile() {
    QFileDialog dialog(this);
    dialog.setObjectName("sound_file_dialog");
    // Qt's own dialog is used instead of the platform's.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("mp3 Files(*.mp3)"), QStringLiteral("wav Files(*.wav)"),
                           QStringLiteral("All Files (*.*)")});
    dialog.selectFile(QStringLiteral("*.mp3"));
    // Cancelling keeps the present sound file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string path = dialog.selectedFiles().first().toStdString();
    // The controller receives the path first; the read-only field then just mirrors it.
    controller_.setSoundPath(path);
    soundFile_->setText(QString::fromStdString(path));
}

void CSystemAlarm::storeAlarmDelay() {
    // 0 is allowed. A refused entry leaves both the running value and the settings file unchanged.
    std::optional<long long> delay = numberIn(delay_, 0);
    if (!delay) return;
    // The running state takes the new delay at once, and the settings file keeps it for later. The
    // value lies between 0 and 2147483647, so it fits an unsigned.
    core_.state().alarmDelay.store(static_cast<unsigned>(*delay));
    platform::ProfileFile(station::core::settingsFilePath())
        .writeString("Config", station::core::kAlarmDelayKey, std::to_string(*delay));
}

}  // namespace alarms
