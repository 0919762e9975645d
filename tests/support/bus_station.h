// The station over the real libloggerbus.so, as the tests that run it
// against simulated hosts set it up.
#pragma once

#include "support/fake_bus.h"
#include "support/library_bus.h"
#include "support/station_rows.h"

#include "platform/message_box.h"
#include "platform/paths.h"
#include "station/core/station_core.h"
#include "store/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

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

}  // namespace test_support
