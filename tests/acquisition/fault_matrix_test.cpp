// The fault matrix: "TORLAX --headless" against simulated hosts that keep
// their loggers' memory, and the private MariaDB. In every case the station
// recovers by itself and, once its gap list is through, no minute that a
// logger holds is missing from the logger's record table.
//
// Faults run on real time with one-minute record intervals; the cases of one
// run share its minutes: each line has its own fault, the database and the
// restart affect them all. The table of cases is printed at the end.
#include "support/environment.h"
#include "support/headless_station.h"
#include "support/station_rows.h"
#include "support/wait.h"

#include "hostsim.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr std::time_t kMinute = 60;

std::time_t minuteNow() { return std::time(nullptr) / kMinute * kMinute; }

std::string minuteText(const hostsim::DateTime& t) { return hostsim::formatDateTime(t).substr(0, 16); }

struct Logger {
    hostsim::Host* host;
    int lineId;
    int number;
    int tableNumber() const { return lineId * 1000 + number; }
};

class FaultMatrix : public test_support::HeadlessFixture {
protected:
    void TearDown() override {
        HeadlessFixture::TearDown();
        if (!dbLink_.empty()) std::filesystem::remove(dbLink_);
    }

    // A paced host with one-minute intervals whose loggers recorded the
    // last `minutes` minutes while the station was off.
    hostsim::Host& startHost(int port, std::vector<int> numbers, int minutes,
                             std::chrono::seconds clockBehind = 0s) {
        hostsim::HostConfig c;
        c.normalInterval = 1;
        c.alarmInterval = 1;
        c.timing.pace9600 = true;
        for (int n : numbers) {
            hostsim::LoggerConfig l;
            l.number = n;
            l.channel1 = hostsim::Generator::sine(5.0, 2.0, 900);
            l.channel2 = hostsim::Generator::constant(60.0);
            c.loggers.push_back(l);
        }
        hosts_.push_back(std::make_unique<hostsim::Host>(c, platform::portDirectory(), port));
        hostsim::Host& h = *hosts_.back();
        EXPECT_TRUE(h.ok()) << h.error();
        const std::time_t hostNow = std::time(nullptr) - clockBehind.count();
        if (clockBehind.count() != 0) h.setHostClock(hostsim::toDateTime(hostNow));
        for (int n : numbers)
            h.fillHistory(n, hostsim::toDateTime(hostNow / kMinute * kMinute - minutes * kMinute),
                          hostsim::toDateTime(hostNow), 1);
        return h;
    }

    // The line and its devices; each device's last stored reading lies
    // `minutes` minutes back.
    void registerLine(int lineId, int port, const std::vector<int>& numbers, int minutes) {
        test_support::insertLine(db_, {.lineId = lineId, .port = port, .recordNormal = 1, .recordAlarm = 1});
        const std::string last =
            store::formatDateTime(platform::toLocalTime(minuteNow() - minutes * kMinute));
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            test_support::insertDevice(db_, {.lineId = lineId,
                                             .number = numbers[k],
                                             .deviceid = static_cast<int>(k),
                                             .downLastTime = last});
            loggers_.push_back({hosts_.back().get(), lineId, numbers[k]});
        }
    }

    // The station reaches the database through a link that a test can pull.
    std::string databaseThroughLink() {
        dbLink_ = test_support::workPath("db.sock");
        std::filesystem::remove(dbLink_);
        std::filesystem::create_symlink(test_support::env("MYSQL_UNIX_PORT"), dbLink_);
        return "MYSQL_UNIX_PORT=" + dbLink_;
    }
    void databaseAway(bool away) {
        if (away)
            std::filesystem::remove(dbLink_);
        else
            std::filesystem::create_symlink(test_support::env("MYSQL_UNIX_PORT"), dbLink_);
    }

    int openGaps() {
        return db_.query("select count(*) from ClemvorGapTable where GapState=0;").first().toInt(0);
    }
    std::time_t latestRecord(const Logger& l) {
        auto t = db_.query("select max(RecordDataTime) from Clemvordatatable_" +
                           std::to_string(l.tableNumber()) + ";")
                     .first()
                     .toTime(0);
        return t ? platform::fromLocalTime(*t) : 0;
    }

    // Until every logger has a record stored at or after `after` and the gap
    // list stayed empty for two polls in a row.
    bool waitSettled(std::time_t after, std::chrono::seconds limit) {
        const auto end = Steady::now() + limit;
        int quiet = 0;
        while (Steady::now() < end) {
            bool recent = true;
            for (const Logger& l : loggers_) recent = recent && latestRecord(l) >= after;
            quiet = recent && openGaps() == 0 ? quiet + 1 : 0;
            if (quiet >= 2) return true;
            std::this_thread::sleep_for(2s);
        }
        return false;
    }

    // Minutes the logger holds in [from, its latest stored record] that its
    // record table lacks; `which` lists the first of them.
    int lostMinutes(const Logger& l, std::time_t from, std::string* which = nullptr) {
        const std::time_t to = latestRecord(l);
        std::set<std::string> stored;
        char sql[200];
        std::snprintf(sql, sizeof sql, "select RecordDataTime from Clemvordatatable_%d;", l.tableNumber());
        for (const auto& r : db_.query(sql).rows) stored.insert(r.text(0).substr(0, 16));
        int lost = 0;
        for (const hostsim::Record& r :
             l.host->history(l.number, hostsim::toDateTime(from), hostsim::toDateTime(to))) {
            if (stored.count(minuteText(r.time))) continue;
            if (which && lost < 5) *which += minuteText(r.time) + " ";
            ++lost;
        }
        return lost;
    }
    // Stored rows whose values are not what the logger recorded for that minute.
    int foreignValues(const Logger& l, std::string* which = nullptr) {
        std::map<std::string, std::pair<int, int>> recorded;
        for (const hostsim::Record& r : l.host->history(l.number, hostsim::DateTime{2000, 1, 1, 0, 0, 0},
                                                        hostsim::toDateTime(std::time(nullptr) + 3600)))
            recorded[minuteText(r.time)] = {r.tenths1, r.tenths2};
        char sql[200];
        std::snprintf(sql, sizeof sql,
                      "select RecordDataTime, round(CHL1*10), round(CHL2*10) from Clemvordatatable_%d;",
                      l.tableNumber());
        int wrong = 0;
        for (const auto& r : db_.query(sql).rows) {
            const std::string minute = r.text(0).substr(0, 16);
            auto it = recorded.find(minute);
            if (it != recorded.end() && it->second == std::make_pair(r.toInt(1), r.toInt(2))) continue;
            if (which && wrong < 5) *which += minute + " ";
            ++wrong;
        }
        return wrong;
    }
    // "lost" lines the station logged for this logger (every logger here
    // holds every minute, so each one is false).
    int lostLines(const Logger& l) {
        const std::string device = "gap device " + std::to_string(l.tableNumber()) + " ";
        const std::string text = log();
        int n = 0;
        for (std::size_t at = text.find(device); at != std::string::npos; at = text.find(device, at + 1)) {
            const std::size_t eol = text.find('\n', at);
            const std::string line = text.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
            if (line.find("they are lost") != std::string::npos ||
                line.find("closed: lost") != std::string::npos)
                ++n;
        }
        return n;
    }
    int duplicates(const Logger& l) {
        char sql[200];
        std::snprintf(sql, sizeof sql,
                      "select count(*) - count(distinct RecordDataTime) from Clemvordatatable_%d;",
                      l.tableNumber());
        return db_.query(sql).first().toInt(0);
    }

    struct Case {
        std::string name;
        std::vector<Logger> loggers;
        std::string recoveredWhen;  // the log line that shows the recovery
        // When not 0: each logger of the case must have had a gap reaching
        // this minute or later (the fault really cost the table minutes).
        std::time_t gapsFrom = 0;
    };
    bool hadGapFrom(const Logger& l, std::time_t t) {
        char sql[200];
        std::snprintf(
            sql, sizeof sql,
            "select count(*) from ClemvorGapTable where LineID=%d and DeviceNumber=%d and GapTo>=?;",
            l.lineId, l.number);
        return db_.queryBound(sql, {store::formatDateTime(platform::toLocalTime(t))}).first().toInt(0) > 0;
    }
    // Checks and prints the table: case, recovered, minutes lost, values the
    // logger did not record, false "lost" lines, duplicates.
    void report(const std::vector<Case>& cases, std::time_t from) {
        std::string table = "\ncase | recovered | minutes lost | foreign values | lost lines | duplicates\n";
        for (const Case& c : cases) {
            bool recovered = c.recoveredWhen.empty() || logHas(c.recoveredWhen);
            int lost = 0, dup = 0, foreign = 0, lostLogged = 0;
            std::string which, wrongAt;
            for (const Logger& l : c.loggers) {
                lost += lostMinutes(l, from, &which);
                dup += duplicates(l);
                foreign += foreignValues(l, &wrongAt);
                lostLogged += lostLines(l);
                if (c.gapsFrom != 0) {
                    EXPECT_TRUE(hadGapFrom(l, c.gapsFrom))
                        << c.name << ": no gap for device " << l.tableNumber();
                }
            }
            EXPECT_TRUE(recovered) << c.name << ": no \"" << c.recoveredWhen << "\" in the log";
            EXPECT_EQ(lost, 0) << c.name << ": " << which;
            EXPECT_EQ(dup, 0) << c.name;
            EXPECT_EQ(foreign, 0) << c.name << ": " << wrongAt;
            EXPECT_EQ(lostLogged, 0) << c.name;
            table += c.name + " | " + (recovered ? "yes" : "no") + " | " + std::to_string(lost) + " | " +
                     std::to_string(foreign) + " | " + std::to_string(lostLogged) + " | " +
                     std::to_string(dup) + "\n";
        }
        std::printf("%s", table.c_str());
        std::fflush(stdout);
    }

    std::vector<std::unique_ptr<hostsim::Host>> hosts_;
    std::vector<Logger> loggers_;
    std::string dbLink_;
};

std::vector<Logger> of(const std::vector<Logger>& all, int lineId) {
    std::vector<Logger> out;
    for (const Logger& l : all)
        if (l.lineId == lineId) out.push_back(l);
    return out;
}

// Four lines, each with its own fault, the database away for a while, and
// the start after the station was off for 40 minutes.
TEST_F(FaultMatrix, EveryLineRecoversAndNoMinuteTheLoggersHoldIsMissing) {
    constexpr int kOff = 40;
    const std::time_t from = minuteNow() - (kOff - 1) * kMinute;
    hostsim::Host& silentOne = startHost(3, {5, 7, 9}, kOff);
    registerLine(1, 3, {5, 7, 9}, kOff);
    hostsim::Host& vanishing = startHost(4, {5, 7}, kOff);
    registerLine(2, 4, {5, 7}, kOff);
    hostsim::Host& late = startHost(5, {5, 7}, kOff);
    registerLine(3, 5, {5, 7}, kOff);
    startHost(6, {5, 7}, kOff, 180s);
    registerLine(4, 6, {5, 7}, kOff);
    // Line 5: three loggers with values of their own, whose history answers
    // pause in their middle (80 ms, 300 ms) or never finish.
    hostsim::Host& cutLine = startHost(7, {5, 7, 9}, 0);
    const double values[3][2] = {{22.5, 46.5}, {39.5, 75.5}, {12.0, 30.0}};
    for (int k = 0; k < 3; ++k) {
        const int n = 5 + 2 * k;
        cutLine.setGenerator(n, 1, hostsim::Generator::constant(values[k][0]));
        cutLine.setGenerator(n, 2, hostsim::Generator::constant(values[k][1]));
        cutLine.fillHistory(n, hostsim::toDateTime(minuteNow() - kOff * kMinute),
                            hostsim::toDateTime(std::time(nullptr)), 1);
    }
    registerLine(5, 7, {5, 7, 9}, kOff);
    auto cutAnswers = [&cutLine](int count) {
        const std::pair<hostsim::Fault, int> kinds[3] = {{hostsim::Fault::SplitAnswer, 80},
                                                         {hostsim::Fault::SplitAnswer, 300},
                                                         {hostsim::Fault::ShortText, 0}};
        for (int k = 0; k < 3; ++k) {
            hostsim::FaultRule r;
            r.fault = kinds[k].first;
            r.param = kinds[k].second;
            r.command = hostsim::Command::GetData;
            r.device = 5 + 2 * k;
            r.count = count;
            cutLine.addFault(r);
        }
    };
    cutAnswers(3);
    // The port of line 3 is not there when the station starts.
    ASSERT_TRUE(late.setUnplugged(true));
    // The start-up refill of logger 9 gets its answer cut by a pause on the line.
    hostsim::FaultRule cut;
    cut.fault = hostsim::Fault::SplitAnswer;
    cut.command = hostsim::Command::GetData;
    cut.device = 9;
    cut.param = 150;
    cut.minBytes = 20 * 28;
    silentOne.addFault(cut);

    // Faults of more than a minute without readings sound as alarms.
    platform::ProfileFile(platform::stationDirectory() + "/ClemvorR.INI")
        .writeString("Config", "NoReadingAlarmDelay", "1");

    const auto t0 = Steady::now();
    auto at = [&](std::chrono::seconds s) { std::this_thread::sleep_until(t0 + s); };
    spawn({databaseThroughLink()});
    ASSERT_TRUE(waitLog("headless: station")) << log();

    at(15s);
    ASSERT_TRUE(late.setUnplugged(false));
    at(20s);
    silentOne.setAnswering(7, false);
    const std::time_t silentFrom = minuteNow();
    at(30s);
    ASSERT_TRUE(vanishing.setUnplugged(true));
    const std::time_t goneFrom = minuteNow();
    // Each fault lasts more than two minutes: at least one whole minute's
    // record cannot be fetched in time, whatever second it started at.
    // The record steps' answers of line 5 are cut as well.
    at(100s);
    cutAnswers(3);
    at(145s);
    silentOne.setAnswering(7, true);
    at(155s);
    ASSERT_TRUE(vanishing.setUnplugged(false));
    at(160s);
    databaseAway(true);
    const std::time_t awayFrom = minuteNow();
    at(290s);
    databaseAway(false);
    const std::time_t faultsOver = minuteNow() + kMinute;

    ASSERT_TRUE(waitSettled(faultsOver, 240s)) << log();
    std::vector<Case> cases = {
        {"station stopped 40 min, refilled at start (all lines)", loggers_, "(the station was stopped)"},
        {"logger not answering for 125 s", {of(loggers_, 1)[1]}, "device 1007 does not answer", silentFrom},
        {"cut history answer continued", {of(loggers_, 1)[2]}, "cut answers continued"},
        {"port gone for 125 s while open", of(loggers_, 2), "line 2 COM4 reopened", goneFrom},
        {"port missing at start-up, there 15 s later", of(loggers_, 3), "line 3 COM5 opened"},
        {"host clock 3 min behind the PC", of(loggers_, 4), "s behind the PC; set to"},
        {"database away for 130 s", loggers_, "scan pass: the database cannot be reached", awayFrom},
        {"history answers pausing 80 ms / 300 ms or never finishing (3 loggers)", of(loggers_, 5), ""},
    };
    report(cases, from);
    EXPECT_TRUE(logHas("line 3 COM5 could not be opened; it is tried again at every scan pass")) << log();
    EXPECT_TRUE(logHas("line 2 COM4 could not be reopened")) << log();
    EXPECT_EQ(openGaps(), 0);

    // No reading is itself an alarm: the database away is named with the
    // time it went, sounds after the minute allowed, is written to the
    // alarm log once the database is back, and ends; the line whose port
    // went is named too.
    EXPECT_TRUE(logHas("monitoring: 数据库无法连接（自 ")) << log();
    EXPECT_TRUE(logHas("monitoring alarm: 数据库无法连接（自 ")) << log();
    EXPECT_TRUE(logHas("monitoring: over: 数据库无法连接")) << log();
    EXPECT_TRUE(logHas("monitoring: 线路2 ")) << log();
    // The logger silent for 125 s takes the same path.
    EXPECT_TRUE(logHas("monitoring alarm: 设备 1007 ")) << log();
    EXPECT_FALSE(logHas("monitoring: 线路1 ")) << "line 1 was only reopened for its silent logger";
    EXPECT_GE(
        db_.query("select count(*) from Clemvoralarmtable where Event='读数中断' and DeviceName='数据库';")
            .first()
            .toInt(0),
        1);

    signal(SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
}

// Killed while it refills the gap of a long stop: the next start resumes the
// gap where the refill was, from the gap list.
TEST_F(FaultMatrix, AGapInterruptedByAKillIsResumedAtTheNextStart) {
    constexpr int kOff = 5 * 60;
    const std::time_t from = minuteNow() - (kOff - 1) * kMinute;
    startHost(3, {5, 7}, kOff);
    registerLine(1, 3, {5, 7}, kOff);

    spawn();
    // Kill as soon as one gap has been fetched in part.
    auto advanced = [&] {
        return db_.query("select count(*) from ClemvorGapTable where GapState=0 and RefillFrom>GapFrom;")
                   .first()
                   .toInt(0) > 0;
    };
    ASSERT_TRUE(test_support::waitFor(advanced, 90s)) << log();
    signal(SIGKILL);
    EXPECT_EQ(waitExit(), 128 + SIGKILL);
    std::vector<int> openAtKill;
    for (const auto& r : db_.query("select GapID from ClemvorGapTable where GapState=0;").rows)
        openAtKill.push_back(r.toInt(0));
    EXPECT_GE(openAtKill.size(), 1u);
    for (const Logger& l : loggers_)
        EXPECT_GT(lostMinutes(l, from), 0) << "the kill came before the refill's end";

    spawn();
    ASSERT_TRUE(waitSettled(minuteNow(), 180s)) << log();
    for (int id : openAtKill)
        EXPECT_EQ(db_.query("select GapState from ClemvorGapTable where GapID=" + std::to_string(id) + ";")
                      .first()
                      .toInt(0),
                  1)
            << "gap " << id << " resumed and refilled";
    std::vector<Case> cases = {{"killed (-9) during a refill, restarted", loggers_, "closed: "}};
    report(cases, from);
    signal(SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
}

// Passes longer than the record interval: every logger answers slowly, so
// a pass over the line takes more than a minute and each record step can
// store only the latest record; the minutes between are refilled.
TEST_F(FaultMatrix, MinutesSkippedByPassesLongerThanTheIntervalAreRefilled) {
    std::vector<int> numbers;
    for (int n = 1; n <= 50; ++n) numbers.push_back(n);
    hostsim::Host& slow = startHost(3, numbers, 2);
    // The last reading was stored this minute (the table does not hold it).
    registerLine(1, 3, numbers, 0);
    const std::time_t from = minuteNow() + kMinute;
    spawn();
    // The loggers turn slow once the station scans at its normal pace.
    ASSERT_TRUE(waitLog("record device 1050", 120s)) << log();
    const std::size_t slowFrom = log().size();
    hostsim::FaultRule r;
    r.fault = hostsim::Fault::SlowAnswer;
    r.command = hostsim::Command::ReadInput;
    r.count = -1;
    r.param = 1800;  // within the 2000 ms a read may take
    slow.addFault(r);
    auto skipped = [&] {
        const std::string after = log().substr(slowFrom);
        int n = 0;
        for (std::size_t at = after.find("entered (missing before a stored record)"); at != std::string::npos;
             at = after.find("entered (missing before a stored record)", at + 1))
            ++n;
        return n;
    };
    // One slow pass takes about 50 x 2 s: many loggers skip a minute in it.
    ASSERT_TRUE(test_support::waitFor([&] { return skipped() >= 10; }, 300s)) << log();
    slow.clearFaults();
    ASSERT_TRUE(waitSettled(minuteNow() + kMinute, 300s)) << log();
    std::vector<Case> cases = {{"passes longer than the interval (50 slow loggers)", loggers_,
                                "entered (missing before a stored record)"}};
    EXPECT_GT(db_.query("select count(*) from ClemvorGapTable where GapState=1;").first().toInt(0), 0);
    report(cases, from);
    signal(SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
}

}  // namespace
