// For the alarm dialogs' tests: the private MariaDB with the configuration
// tables, a logged-in user, scripted message boxes, one simulated host on
// COM3, and the station core over the real libloggerbus.so with an alarm
// controller on the fake sound.
#pragma once

#include "alarms/fake_sound.h"

#include "support/bus_station.h"
#include "support/fake_bus.h"
#include "support/hostsim_configs.h"
#include "support/library_bus.h"
#include "support/station_rows.h"
#include "support/widgets.h"

#include "acquisition/library_bus.h"

#include "alarms/alarm_controller.h"
#include "alarms/alarm_keys.h"
#include "station/core/station_core.h"

#include "admin/login_state.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/schema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace alarms_test {

inline constexpr int kPort = 3;

using test_support::libraryBus;

class StationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::qtApp();
        ASSERT_NO_FATAL_FAILURE(test_support::freshBusStation(db_, boxes_));
        users::setCurrentLogin({"alice", 2, 2, "", users::Rights::all()});
    }
    void TearDown() override {
        if (core_) core_->shutdown();
        core_.reset();
        host_.reset();
        platform::setMessageBoxes(nullptr);
        users::clearCurrentLogin();
        store::clearAccount();
    }

    void startHost(std::vector<hostsim::LoggerConfig> loggers) {
        const hostsim::HostConfig c = test_support::hostConfig(std::move(loggers));
        host_ = std::make_unique<hostsim::Host>(c, platform::portDirectory(), kPort);
        ASSERT_TRUE(host_->ok()) << host_->error();
    }

    // The core with its window messages going to the controller; the sound
    // switched on with `soundPath`.
    void startCore(const std::string& soundPath = "") {
        core_ = test_support::libraryBusCore();
        core_->setWindowMessageHandler(
            [this](const platform::Message& m) { controller_->handleWindowMessage(m); });
        alarms::AlarmController::Hooks hooks;
        hooks.defaultSoundPath = "/station/alarm.wav";
        controller_ = std::make_unique<alarms::AlarmController>(core_->lineTable(), sound_, hooks);
        core_->start();
        alarms::AlarmSettings on;
        on.soundOn = 1;
        on.soundPath = soundPath;
        controller_->loadSettings(on);
    }

    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    std::unique_ptr<hostsim::Host> host_;
    std::unique_ptr<station::core::StationCore> core_;
    FakeAlarmSound sound_;
    std::unique_ptr<alarms::AlarmController> controller_;
};

}  // namespace alarms_test
