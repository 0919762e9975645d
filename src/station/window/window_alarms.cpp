// The main window's share of the alarm handling: its window messages, the
// alarm notice button and the sound settings of the configuration reload.
#include "CVarnelProRDlg.h"

#include "window_ids.h"

#include "station/core/station_core.h"

#include "alarms/alarm_controller.h"
#include "alarms/alarm_tone.h"
#include "alarms/qt_alarm_sound.h"

#include <QPushButton>

namespace station::window {

void CVarnelProRDlg::setUpAlarms() {
    sound_ = std::make_unique<alarms::QtAlarmSound>();
    alarms::AlarmController::Hooks hooks;
    hooks.postToWindow = [this](platform::Message m) { core_.postToWindow(std::move(m)); };
    hooks.showNoticeButton = [this](bool shown) { alarmNoticeButton_->setVisible(shown); };
    hooks.refreshTree = [this] { rebuildTree(); };
    hooks.defaultSoundPath = alarms::defaultSoundPath();
    alarms_ = std::make_unique<alarms::AlarmController>(core_.lineTable(), *sound_, std::move(hooks));
    core_.setWindowMessageHandler([this](const platform::Message& m) { onWindowMessage(m); });
    alarmNoticeButton_->setText(QStringLiteral("报警通知"));
    connect(alarmNoticeButton_, &QPushButton::clicked, this, [this] { runCommand(ids::kAlarmNoticeButton); });
}

void CVarnelProRDlg::alarmsReloaded() { alarms_->loadSettings(core_.alarmSettings()); }

void CVarnelProRDlg::onWindowMessage(const platform::Message& m) { alarms_->handleWindowMessage(m); }

}  // namespace station::window
