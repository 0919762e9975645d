// "TORLAX --headless" as a child process, with readings overdue at start:
// the minutes since each device's last stored reading go into the gap list
// at once and are refilled from the loggers' memory between scan passes.
#include "support/headless_station.h"
#include "support/hostsim_configs.h"
#include "support/station_rows.h"

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <ctime>

namespace {

using namespace std::chrono_literals;

using HeadlessLostData = test_support::HeadlessFixture;

TEST_F(HeadlessLostData, TheOverdueMinutesAreRefilledFromTheGapList) {
    const hostsim::HostConfig c = test_support::hostConfig({test_support::logger(5)});
    hostsim::Host host(c, platform::portDirectory(), 3);
    ASSERT_TRUE(host.ok()) << host.error();
    // The station was off for the last two hours; the logger kept recording.
    // Whole minutes, so that the host's memory holds exactly 121 records.
    const std::time_t now = std::time(nullptr) / 60 * 60;
    const std::time_t lastStored = now - 2 * 3600;
    const int held = host.fillHistory(5, hostsim::toDateTime(lastStored), hostsim::toDateTime(now), 1);
    test_support::insertLine(db_, {.lineId = 1, .port = 3});
    test_support::insertDevice(db_,
                               {.lineId = 1,
                                .number = 5,
                                .deviceid = 0,
                                .downLastTime = store::formatDateTime(platform::toLocalTime(lastStored))});

    spawn();
    ASSERT_TRUE(waitLog("their gaps are refilled from the loggers' memory")) << log();
    ASSERT_TRUE(waitLog("(the station was stopped)")) << log();
    ASSERT_TRUE(waitLog("closed: ", 180s)) << log();
    // Every record the logger made after the last one stored (a live
    // reading of a later minute may follow them).
    ASSERT_EQ(held, 121);
    store::Row rows = db_.query(
                             "select count(*), min(RecordDataTime), max(RecordDataTime) from "
                             "Clemvordatatable_1005 where RecordDataTime<='" +
                             store::formatDateTime(platform::toLocalTime(now)) + "';")
                          .first();
    EXPECT_EQ(rows.toInt(0), 120) << log();
    EXPECT_EQ(rows.text(1), store::formatDateTime(platform::toLocalTime(lastStored + 60)));
    EXPECT_EQ(rows.text(2), store::formatDateTime(platform::toLocalTime(now)));
    EXPECT_EQ(db_.query("select count(*) from ClemvorGapTable where GapState=0;").first().toInt(0), 0)
        << log();

    ::kill(pid_, SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
}

}  // namespace
