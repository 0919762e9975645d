/*
 * Shows a device's alarm limits and sends changed ones to the acquisition side. fill() binds the
 * page to a settings record that the caller owns; apply() checks the fields, posts a request and
 * starts a timer, and poll() then watches the shared limitSetResult until it leaves 1. The record
 * takes the new limits only when the result is kResultDone. The set button doubles as the progress
 * and result display, and focusing a field or clicking a check box brings its normal caption back.
 */
#include "CDeviceAlarm.h"

#include "acquisition/messages.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace admin {

namespace {

// Interval between two looks at the result: five a second.
constexpr int kWatchMs = 200;

QLineEdit* field(QWidget* parent, const char* id) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(id);
    return e;
}

QCheckBox* box(QWidget* parent, const char* text, const char* id) {
    auto* b = new QCheckBox(QString::fromUtf8(text), parent);
    b->setObjectName(id);
    return b;
}

// One decimal: 25 shows as "25.0" and 25.04 also as "25.0". fields() later reads this text, not
// the record.
QString shown(double v) { return QString::number(v, 'f', 1); }

// Adding the controls to the group's grid makes them children of the group box. They stay
// descendants of the page, so the recursive findChild() in apply() still reaches them.
QGroupBox* channelBox(QWidget* parent, const char* title, QCheckBox* enable, QLineEdit* type, QLineEdit* unit,
                      QLineEdit* upper, QLineEdit* lower) {
    auto* g = new QGroupBox(QString::fromUtf8(title), parent);
    auto* grid = new QGridLayout(g);
    grid->addWidget(enable, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("类型"), g), 1, 0);
    grid->addWidget(type, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("单位"), g), 1, 2);
    grid->addWidget(unit, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("上限值"), g), 2, 0);
    grid->addWidget(upper, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("下限值"), g), 2, 2);
    grid->addWidget(lower, 2, 3);
    return g;
}

}  // namespace

CDeviceAlarm::CDeviceAlarm(std::function<AdminContext()> context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName("146");
    enable1_ = box(this, "上限", "1007");
    type1_ = field(this, "1003");
    unit1_ = field(this, "1005");
    upper1_ = field(this, "1004");
    lower1_ = field(this, "1006");
    enable2_ = box(this, "上限", "1008");
    type2_ = field(this, "1009");
    unit2_ = field(this, "1011");
    upper2_ = field(this, "1010");
    lower2_ = field(this, "1012");
    buzzer_ = box(this, "监测间隔", "1023");
    monitor_ = field(this, "1024");
    duration_ = field(this, "1025");
    set_ = new QPushButton(QString::fromUtf8(kLimitSetButton), this);
    set_->setObjectName("1000");
    // In a dialog a push button is auto-default unless told otherwise, and Enter in a field could
    // then press it.
    set_->setAutoDefault(false);
    watch_ = new QTimer(this);
    watch_->setInterval(kWatchMs);
    connect(watch_, &QTimer::timeout, this, [this] { poll(); });
    connect(set_, &QPushButton::clicked, this, [this] { apply(); });
    // clicked comes from the user's action and not from setChecked(), so fill() can set the boxes
    // without running this handler.
    for (QCheckBox* b : {enable1_, enable2_, buzzer_})
        connect(b, &QCheckBox::clicked, this, [this] {
            resetButton();
            updateEnables();
        });
    for (QLineEdit* e :
         {type1_, unit1_, upper1_, lower1_, type2_, unit2_, upper2_, lower2_, monitor_, duration_})
        e->installEventFilter(this);

    auto* buzzerBox = new QGroupBox(QStringLiteral("蜂鸣器"), this);
    auto* buzzerRow = new QHBoxLayout(buzzerBox);
    buzzerRow->addWidget(buzzer_);
    buzzerRow->addWidget(monitor_);
    buzzerRow->addWidget(new QLabel(QStringLiteral("分钟  持续"), buzzerBox));
    buzzerRow->addWidget(duration_);
    buzzerRow->addWidget(new QLabel(QStringLiteral("秒"), buzzerBox));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(set_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(channelBox(this, "通道一", enable1_, type1_, unit1_, upper1_, lower1_));
    layout->addWidget(channelBox(this, "通道二", enable2_, type2_, unit2_, upper2_, lower2_));
    layout->addWidget(buzzerBox);
    layout->addLayout(buttons);
    layout->addStretch(1);
}

// Keeps the pointer, so the record must outlive its use here, and poll() writes into it. The check
// boxes are set before updateEnables(), which derives the fields' state from them.
void CDeviceAlarm::fill(DeviceSettings* settings, bool mayEdit) {
    settings_ = settings;
    mayEdit_ = mayEdit;
    // Ends a wait begun for an earlier record; otherwise poll() would copy that request's limits
    // into the new one.
    watch_->stop();
    const DeviceSettings& d = *settings;
    enable1_->setChecked(d.enable1 != 0);
    type1_->setText(QString::fromStdString(d.type1));
    unit1_->setText(QString::fromStdString(d.unit1));
    upper1_->setText(shown(d.upper1));
    lower1_->setText(shown(d.lower1));
    enable2_->setChecked(d.enable2 != 0);
    type2_->setText(QString::fromStdString(d.type2));
    unit2_->setText(QString::fromStdString(d.unit2));
    upper2_->setText(shown(d.upper2));
    lower2_->setText(shown(d.lower2));
    buzzer_->setChecked(d.soundEnable != 0);
    monitor_->setText(QString::number(d.soundMonitorInter));
    duration_->setText(QString::number(d.soundDuration));
    set_->setText(QString::fromUtf8(kLimitSetButton));
    set_->setEnabled(mayEdit);
    updateEnables();
}

// Without mayEdit everything is off. On a wired line the buzzer box and the monitor interval are
// off but the duration stays open, whatever the box says; on a wireless line both fields follow
// the box.
void CDeviceAlarm::updateEnables() {
    const bool wiredLine = settings_ && settings_->wired != 0;
    for (QLineEdit* e : {type1_, unit1_, upper1_, lower1_}) e->setEnabled(mayEdit_ && enable1_->isChecked());
    for (QLineEdit* e : {type2_, unit2_, upper2_, lower2_}) e->setEnabled(mayEdit_ && enable2_->isChecked());
    enable1_->setEnabled(mayEdit_);
    enable2_->setEnabled(mayEdit_);
    buzzer_->setEnabled(mayEdit_ && !wiredLine);
    monitor_->setEnabled(mayEdit_ && !wiredLine && buzzer_->isChecked());
    duration_->setEnabled(mayEdit_ && (wiredLine || buzzer_->isChecked()));
    // This only switches the button off. Switching it on is left to fill(), resetButton() and
    // poll(), so a finished setting stays greyed out.
    if (!mayEdit_) set_->setEnabled(false);
}

void CDeviceAlarm::resetButton() {
    // While a request is pending the button shows its progress, which must not be overwritten.
    if (watch_->isActive() || !mayEdit_) return;
    set_->setText(QString::fromUtf8(kLimitSetButton));
    set_->setEnabled(true);
}

bool CDeviceAlarm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) resetButton();
    // The event is only observed; passing it on lets the field take the focus as usual.
    return QWidget::eventFilter(watched, event);
}

LimitFields CDeviceAlarm::fields() const {
    return {upper1_->text().toDouble(), lower1_->text().toDouble(), upper2_->text().toDouble(),
            lower2_->text().toDouble()};
}

void CDeviceAlarm::showFields(const LimitFields& f) {
    upper1_->setText(shown(f.upper1));
    lower1_->setText(shown(f.lower1));
    upper2_->setText(shown(f.upper2));
    lower2_->setText(shown(f.lower2));
}

// Runs check, port test and request in that order, and each failure returns before anything is
// posted. An active timer means that a request is still out, so a second click does nothing.
void CDeviceAlarm::apply() {
    if (!settings_ || watch_->isActive()) return;
    LimitCheck check = checkLimits(fields(), settings_->probeType);
    if (!check.ok) {
        // Only a value the check corrected is written back; the others stay as typed.
        const LimitFields typed = fields();
        // If the check changed no value, the typed text is left alone: "30" is not reformatted to
        // "30.0".
        if (check.corrected.upper1 != typed.upper1 || check.corrected.lower1 != typed.lower1 ||
            check.corrected.upper2 != typed.upper2 || check.corrected.lower2 != typed.lower2)
            showFields(check.corrected);
        showNotice(check.notice);
        // check.focus is a control number; the fields carry theirs as objectName, so 1004 finds
        // upper1_. The faulty value is selected so that typing replaces it.
        if (auto* e = findChild<QLineEdit*>(QString::number(check.focus))) {
            e->setFocus();
            e->selectAll();
        }
        return;
    }
    set_->setText(QString::fromUtf8(kLimitSettingText));
    AdminContext ctx = context_();
    // The port state is read from the line table under the line's slot; with a closed port the
    // request is not posted and the button offers another try.
    const bool open = ctx.table.read(
        [&](const acquisition::LineTableData& t) { return t.line(settings_->slot.line).portOpen != 0; });
    if (!open) {
        set_->setText(QString::fromUtf8(kLimitAgainText));
        showNotice({kPortNotOpenText, kPortCaption});
        return;
    }
    // Kept as a member because poll() needs the sent values later, when the fields may already
    // hold something else.
    pending_ = limitsRequest(*settings_, enable1_->isChecked(), enable2_->isChecked(),
                             type1_->text().toStdString(), unit1_->text().toStdString(),
                             type2_->text().toStdString(), unit2_->text().toStdString(), check.corrected);
    pending_.user = ctx.user;
    // 1 means still waiting. It must be stored before the post: stored afterwards it could
    // overwrite a result that had already arrived, and poll() would wait on.
    ctx.state.limitSetResult.store(1);
    ctx.post(platform::Message(acquisition::MSG_SET_CHANNEL_SETTINGS, 0, 0, pending_));
    tick_ = 0;
    watch_->start();
}

void CDeviceAlarm::poll() {
    AdminContext ctx = context_();
    const int result = ctx.state.limitSetResult.load();
    if (result == 1) {
        // The counter moves on by one every 200 ms, so five steps make about a second.
        set_->setText(QString::fromStdString(limitProgressText(tick_++)));
        return;
    }
    // Stopped before the notice below, so that no further tick can report the same result again
    // while it is shown.
    watch_->stop();
    if (result == acquisition::kResultDone) {
        // Only now does the record take over the values; after a failure it keeps the old ones and
        // the button allows a retry.
        settings_->enable1 = pending_.enable1;
        settings_->enable2 = pending_.enable2;
        settings_->upper1 = pending_.upper1;
        settings_->lower1 = pending_.lower1;
        settings_->upper2 = pending_.upper2;
        settings_->lower2 = pending_.lower2;
        set_->setText(QString::fromUtf8(kLimitDoneText));
        set_->setEnabled(false);
        return;
    }
    showNotice(limitResultNotice(result));
    set_->setText(QString::fromUtf8(kLimitRetryText));
    set_->setEnabled(true);
}

}  // namespace admin
