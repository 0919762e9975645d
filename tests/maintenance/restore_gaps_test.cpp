// "TORLAX --restore" beside a running "TORLAX --headless": the records the
// restore rolls back are not lost. The restore enters the minutes after
// every device's newest restored record in the gap list, the running
// station finds them there and fetches them again from the loggers' memory.
#include "support/environment.h"
#include "support/headless_station.h"
#include "support/station_rows.h"
#include "support/torlax_process.h"

#include "hostsim.h"
#include "platform/paths.h"
#include "store/records.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr std::time_t kMinute = 60;

std::string minuteText(const hostsim::DateTime& t) { return hostsim::formatDateTime(t).substr(0, 16); }

class RestoreGaps : public test_support::HeadlessFixture {
protected:
    int tableOf(int number) const { return 1000 + number; }
    std::set<std::string> storedMinutes(int number) {
        std::set<std::string> out;
        for (const store::Row& r :
             db_.query("select RecordDataTime from Clemvordatatable_" + std::to_string(tableOf(number)) + ";")
                 .rows)
            out.insert(r.text(0).substr(0, 16));
        return out;
    }
    // Minutes the logger holds from `from` up to `to` that its table lacks.
    int missing(const hostsim::Host& host, int number, std::time_t from, std::time_t to,
                std::string* which = nullptr) {
        const std::set<std::string> stored = storedMinutes(number);
        int n = 0;
        for (const hostsim::Record& r :
             host.history(number, hostsim::toDateTime(from), hostsim::toDateTime(to))) {
            if (stored.count(minuteText(r.time))) continue;
            if (which && n < 5) *which += minuteText(r.time) + " ";
            ++n;
        }
        return n;
    }
    int openGaps() {
        return db_.query("select count(*) from ClemvorGapTable where GapState=0;").first().toInt(0);
    }
    // Until no minute of [from, to] is missing for any logger and no gap is open.
    bool waitComplete(const hostsim::Host& host, const std::vector<int>& numbers, std::time_t from,
                      std::time_t to, std::chrono::seconds limit) {
        const auto end = Steady::now() + limit;
        while (Steady::now() < end) {
            int lost = 0;
            for (int n : numbers) lost += missing(host, n, from, to);
            if (lost == 0 && openGaps() == 0) return true;
            std::this_thread::sleep_for(1s);
        }
        return false;
    }
};

TEST_F(RestoreGaps, MinutesTheRestoreRolledBackComeBackFromTheLoggersMemory) {
    const std::vector<int> numbers{5, 6};
    hostsim::HostConfig c;
    c.normalInterval = 1;
    c.alarmInterval = 1;
    for (int n : numbers) {
        hostsim::LoggerConfig l;
        l.number = n;
        l.channel1 = hostsim::Generator::sine(5.0, 2.0, 900);
        l.channel2 = hostsim::Generator::constant(60.0);
        c.loggers.push_back(l);
    }
    hostsim::Host host(c, platform::portDirectory(), 3);
    ASSERT_TRUE(host.ok()) << host.error();
    // The loggers recorded the last 20 minutes; the database holds them up
    // to ten minutes ago when the backup is taken.
    const std::time_t now = std::time(nullptr) / kMinute * kMinute;
    const std::time_t first = now - 20 * kMinute, backedUp = now - 10 * kMinute;
    test_support::insertLine(db_, {.lineId = 1, .port = 3, .recordNormal = 1, .recordAlarm = 1});
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        const int n = numbers[k];
        host.fillHistory(n, hostsim::toDateTime(first), hostsim::toDateTime(now), 1);
        test_support::insertDevice(db_,
                                   {.lineId = 1,
                                    .number = n,
                                    .deviceid = static_cast<int>(k),
                                    .downLastTime = store::formatDateTime(platform::toLocalTime(backedUp))});
        ASSERT_TRUE(store::records::createRecordTable(db_, tableOf(n)));
        for (const hostsim::Record& r :
             host.history(n, hostsim::toDateTime(first), hostsim::toDateTime(backedUp)))
            ASSERT_TRUE(store::records::replaceLiveReading(
                db_, tableOf(n), platform::toLocalTime(hostsim::fromDateTime(r.time)), r.tenths1 / 10.0,
                r.tenths2 / 10.0, 0));
    }
    const std::string backup = test_support::workPath("station.morva");
    test_support::Run b = test_support::runTorlax({"--backup", backup}, "");
    ASSERT_EQ(b.exitCode, 0) << b.output;

    // The station fills the ten minutes from the loggers and records on.
    spawn();
    ASSERT_TRUE(waitComplete(host, numbers, first, now, 180s)) << log();
    const std::time_t recorded = std::time(nullptr) / kMinute * kMinute;
    for (int n : numbers) ASSERT_EQ(missing(host, n, first, recorded), 0) << log();
    const std::size_t before = storedMinutes(numbers[0]).size();
    ASSERT_GE(before, 20u);

    // The restore rolls every table back to the backup.
    test_support::Run r = test_support::runTorlax({"--restore", backup}, "");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("2 devices: the minutes after their newest restored record entered the gap list"),
              std::string::npos)
        << r.output;
    const std::time_t restored = std::time(nullptr) / kMinute * kMinute;
    // The startup's gaps went back with the gap list of the backup; these
    // are the restore's own, one a device, from the first rolled-back minute.
    EXPECT_EQ(db_.queryBound("select count(*) from ClemvorGapTable where GapFrom=?;",
                             {store::formatDateTime(platform::toLocalTime(backedUp + kMinute))})
                  .first()
                  .toInt(0),
              2);

    // Every minute the loggers hold is there again, without a restart.
    std::string lost;
    const bool complete = waitComplete(host, numbers, first, restored, 240s);
    for (int n : numbers) missing(host, n, first, restored, &lost);
    EXPECT_TRUE(complete) << "missing: " << lost << "\n" << log();
    EXPECT_TRUE(logHas("gap device 1005")) << log();

    signal(SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
}

}  // namespace
