// Shared by the network tests: a fresh station (database, account, scripted
// boxes, station directory).
#pragma once

#include "support/station_rows.h"

#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/session.h"

#include <filesystem>

namespace network_test {

// test_support::freshStation and the station directory (for the password key).
inline void freshStation(store::Session& db, platform::ScriptedMessageBoxes& boxes) {
    test_support::freshStation(db, boxes);
    std::filesystem::create_directories(platform::stationDirectory());
}

}  // namespace network_test
