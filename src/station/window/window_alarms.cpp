// The main window's share of the alarm handling: its window messages, the
// alarm notice button and the sound settings of the configuration reload.
#include "CVarnelProRDlg.h"

#include "window_ids.h"

#include "station/core/station_core.h"

#include "alarms/alarm_controller.h"
#include "alarms/alarm_tone.h"
#include "alarms/qt_alarm_sound.h"

#include "admin/login_state.h"
#include "admin/rights.h"
#include "alarms/views/CAddSolution.h"
#include "platform/message_box.h"

#include <QLabel>
#include <QPushButton>
#include <QVariant>

namespace station::window {

namespace {

// The notice button while an alarm waits for its acknowledgement.
constexpr const char* kUrgentNoticeStyle =
    "QPushButton { background: #d00000; color: white; font-weight: bold; border: 2px solid #700000;"
    " border-radius: 3px; padding: 4px 12px; }";
// Both texts follow a device name or problem text directly, hence the leading colon, and end the
// line so that the summary has one entry per line.
constexpr const char* kUnacknowledgedReading = ":报警未确认（在数据页按“报警处理”确认）\n";
constexpr const char* kUnacknowledgedNoReading = ":读数中断，报警未确认\n";

}  // namespace

// Builds the sound, the controller and then the handlers, in that order: the controller is given
// *sound_, and the handlers use alarms_ as soon as they are called.
void CVarnelProRDlg::setUpAlarms() {
    sound_ = std::make_unique<alarms::QtAlarmSound>();
    alarms::AlarmController::Hooks hooks;
    hooks.postToWindow = [this](platform::Message m) { core_.postToWindow(std::move(m)); };
    hooks.showNoticeButton = [this](bool shown) { alarmNoticeButton_->setVisible(shown); };
    hooks.refreshTree = [this] { rebuildTree(); };
    hooks.defaultSoundPath = alarms::defaultSoundPath();
    hooks.acknowledgeNoReading = [this] { acknowledgeNoReading(); };
    // Put together anew on each call, first the devices with unacknowledged readings, then the
    // unacknowledged monitoring problems; the result is empty when there are neither.
    hooks.unacknowledgedSummary = [this] {
        std::string text;
        for (const std::string& name : core_.lineTable().read(
                 [](const acquisition::LineTableData& t) { return alarms::unacknowledgedAlarmDevices(t); }))
            text += name + kUnacknowledgedReading;
        for (const core::Problem& p : core_.monitoring().unacknowledged())
            text += p.what() + kUnacknowledgedNoReading;
        return text;
    };
    alarms_ = std::make_unique<alarms::AlarmController>(core_.lineTable(), *sound_, std::move(hooks));
    core_.setWindowMessageHandler([this](const platform::Message& m) { onWindowMessage(m); });
    // New problems are handed to the controller before the sound and the redraw, so showMonitoring
    // asks it for the button's state after they were added.
    core_.setMonitoringHandler([this](const core::MonitoringUpdate& u) {
        for (const core::Problem& p : u.raised) alarms_->addNoReadingNotice(p.what());
        if (u.soundAgain) alarms_->playSound();
        showMonitoring();
    });
    alarmNoticeButton_->setText(QStringLiteral("报警通知"));
    connect(alarmNoticeButton_, &QPushButton::clicked, this, [this] { runCommand(ids::kAlarmNoticeButton); });
}

// Brings the banner and the notice button in line with the current problems; an empty banner text
// hides the banner.
void CVarnelProRDlg::showMonitoring() {
    const std::string text = core::monitoringBannerText(core_.monitoring().current());
    monitoringBanner_->setText(QString::fromStdString(text));
    monitoringBanner_->setVisible(!text.empty());

    // The table is read for a plain bool inside the callback, so no reference into it is kept
    // afterwards.
    const bool readings = core_.lineTable().read(
        [](const acquisition::LineTableData& t) { return !alarms::unacknowledgedAlarmDevices(t).empty(); });
    const alarms::NoticeButtonLook look = alarms::noticeButtonLook(alarms_->noticeButtonShown(), readings,
                                                                   core_.monitoring().anyUnacknowledged());
    alarmNoticeButton_->setVisible(look.shown);
    // The style sheet is set only when the urgency changes. Before the first change the property
    // is unset and reads as false, which matches the plain look.
    if (alarmNoticeButton_->property("urgent").toBool() != look.urgent) {
        alarmNoticeButton_->setProperty("urgent", look.urgent);
        alarmNoticeButton_->setStyleSheet(look.urgent ? QString::fromUtf8(kUrgentNoticeStyle) : QString());
    }
}

// Returns early when nothing waits, so a user without the right gets the refusal only if there is
// something to acknowledge.
void CVarnelProRDlg::acknowledgeNoReading() {
    if (!core_.monitoring().anyUnacknowledged()) return;
    if (!users::hasRight(users::Right::AlarmAck)) {
        platform::messageBoxes().show(users::kNoAlarmAckRightText);
        return;
    }
    alarms::CAddSolution note(noReadingNote_, this);
    // Cancelling the note leaves the problems unacknowledged and the earlier note in place; an
    // accepted note is handed to the next dialog as its starting value.
    if (note.exec() != QDialog::Accepted) return;
    noReadingNote_ = note.note();
    core_.acknowledgeMonitoring(users::currentUserName(), noReadingNote_);
    showMonitoring();
}

void CVarnelProRDlg::alarmsReloaded() { alarms_->loadSettings(core_.alarmSettings()); }

void CVarnelProRDlg::onWindowMessage(const platform::Message& m) { alarms_->handleWindowMessage(m); }

}  // namespace station::window
