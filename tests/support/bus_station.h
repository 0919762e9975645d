// The station over the real libloggerbus.so, as the tests that run it
// against simulated hosts set it up, and a fixture of such a station with
// one host.
#pragma once

#include "support/fake_bus.h"
#include "support/hostsim_configs.h"
#include "support/library_bus.h"
#include "support/qt_app.h"
#include "support/station_rows.h"
#include "support/wait.h"

#include "acquisition/messages.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "station/core/station_core.h"
#include "store/session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace test_support {

// The library built beside the test, the test's database made afresh with
// the configuration tables, the test account, `boxes` taking the message
// boxes, and no settings file.
inline void freshBusStation(store::Session& db, platform::ScriptedMessageBoxes& boxes) {
    ASSERT_TRUE(libraryBus().available()) << "libloggerbus.so must be built beside the tests";
    ASSERT_NO_FATAL_FAILURE(freshStation(db, boxes));
    std::filesystem::remove(platform::settingsFilePath());
}

// A station core over the shared library that runs no timers, not started;
// the core owns only a forwarding bus, the library stays for the next test.
inline std::unique_ptr<station::core::StationCore> libraryBusCore() {
    station::core::StationCore::Options o;
    o.makeBus = [] { return std::make_unique<ForwardingBus>(libraryBus()); };
    o.runTimers = false;
    return std::make_unique<station::core::StationCore>(std::move(o));
}

// The fresh station of freshBusStation with a simulated host the test starts
// and a core the test makes; both end with the test, as do a fake clock and
// the message boxes.
class BusStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        coreApp();
        ASSERT_NO_FATAL_FAILURE(freshBusStation(db_, boxes_));
    }
    void TearDown() override {
        if (core_) core_->shutdown();
        core_.reset();
        host_.reset();
        platform::setClock(nullptr);
        platform::setMessageBoxes(nullptr);
        store::clearAccount();
    }

    // The host with `loggers` on `port` (a line row's port by default).
    void startHost(std::vector<hostsim::LoggerConfig> loggers, int port = LineRow{}.port) {
        const hostsim::HostConfig c = hostConfig(std::move(loggers));
        host_ = std::make_unique<hostsim::Host>(c, platform::portDirectory(), port);
        ASSERT_TRUE(host_->ok()) << host_->error();
    }

    // Waits (running the event loop) until all messages posted so far ran.
    void drain() {
        boxes_.clear();
        ASSERT_TRUE(core_->post(acquisition::MSG_TEST));
        ASSERT_TRUE(waitFor([&] { return !boxes_.texts().empty(); }, std::chrono::seconds(120)));
        // Window messages posted before the box are waiting in the event queue.
        QCoreApplication::processEvents();
    }

    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    std::unique_ptr<hostsim::Host> host_;
    std::unique_ptr<station::core::StationCore> core_;
};

}  // namespace test_support
