// "TORLAX --headless" as a child process, with readings overdue at start:
// nobody answers the lost-data dialog, so its default download of all
// devices starts when the dialog's ten-second countdown would run out, and
// the log says when it starts and ends.
#include "core/headless_fixture.h"

#include "hostsim.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

using HeadlessLostData = core_test::HeadlessFixture;

TEST_F(HeadlessLostData, TheDownloadOfAllDevicesStartsWhenTheCountdownRunsOut) {
    hostsim::HostConfig c;
    c.autoRecord = false;
    hostsim::LoggerConfig l;
    l.number = 5;
    c.loggers = {l};
    hostsim::Host host(c, platform::portDirectory(), 3);
    ASSERT_TRUE(host.ok()) << host.error();
    // The station was off for the last two hours; the logger kept recording.
    // Whole minutes, so that the host's memory holds exactly 121 records.
    const std::time_t now = std::time(nullptr) / 60 * 60;
    const std::time_t lastStored = now - 2 * 3600;
    host.fillHistory(5, hostsim::toDateTime(lastStored), hostsim::toDateTime(now), 1);
    core_test::insertLine(db_, {.lineId = 1, .port = 3});
    core_test::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0,
                                  .downLastTime = store::formatDateTime(platform::toLocalTime(lastStored))});

    spawn();
    ASSERT_TRUE(waitLog("lost-data download of all devices starts in 10 s")) << log();
    ASSERT_TRUE(waitLog("history download of all devices from")) << log();
    EXPECT_GE(loggedAt("history download of all devices from") - loggedAt("headless: station"), 9)
        << "after the dialog's countdown\n" << log();
    ASSERT_TRUE(waitLog("history download ended", 180s)) << log();
    // Every record of the two hours the station missed, from the last one
    // stored to the last one the logger made (a live reading of a later
    // minute may follow them).
    store::Row rows = db_.query("select count(*), min(RecordDataTime), max(RecordDataTime) from "
                                "Clemvordatatable_1005 where RecordDataTime<='" +
                                store::formatDateTime(platform::toLocalTime(now)) + "';")
                          .first();
    EXPECT_EQ(rows.toInt(0), 121) << log();
    EXPECT_EQ(rows.text(1), store::formatDateTime(platform::toLocalTime(lastStored)));
    EXPECT_EQ(rows.text(2), store::formatDateTime(platform::toLocalTime(now)));

    ::kill(pid_, SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
}

}  // namespace
