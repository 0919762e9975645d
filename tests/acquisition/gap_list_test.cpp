// The gap list on the acquisition thread, one handler at a time, over the
// real libloggerbus.so and a simulated host: a record step that finds
// minutes missing enters them, the refill fetches them from the logger's
// memory or logs them as lost, a silent logger keeps its gap open; ports
// that could not be opened are tried again; host clocks are compared with
// the PC; a logger whose host hands out no record is reported once.
#include "support/log_capture.h"
#include "support/station_rows.h"

#include "acquisition/ops_test_support.h"

#include "acquisition/requests.h"
#include "admin/device_settings.h"
#include "admin/line_admin.h"
#include "alarms/alarm_ack.h"
#include "store/gaps.h"
#include "store/records.h"
#include "store/sql_text.h"

#include <cmath>
#include <cstdio>
#include <thread>

namespace {

using namespace opstest;
using namespace std::chrono_literals;

// The port number shows up in the log as COM3, which the port test below matches literally.
constexpr int kPort = 3;
constexpr std::time_t kMinute = 60;

// Shared fixture for the cases below. A case sets up a simulated host and database rows, calls
// load(), then passes messages one at a time to handle() and checks the record table, the gap
// table and the captured log. Times are counted back from now_, a whole minute, so a distance of n
// minutes names an exact record time.
class GapList : public Operations {
protected:
    void SetUp() override {
        Operations::SetUp();
        // Rounded down to the minute, because record times are compared as text: a stray second
        // would make at(now_) differ from the time stored for the same minute.
        now_ = std::time(nullptr) / kMinute * kMinute;
    }
    int loggedCount(const std::string& text) { return static_cast<int>(log_.count(text)); }
    std::string logText() {
        std::string s;
        for (const auto& l : log_.lines()) s += l + "\n";
        return s;
    }
    // Gives a time as local date-time text, the form the tests write into and compare with the
    // database columns. Its first 16 characters are the date, hour and minute, which is how the
    // log names a gap's ends.
    static std::string at(std::time_t t) { return store::formatDateTime(platform::toLocalTime(t)); }

    // Line 1 on kPort, one-minute intervals; logger 5 stored its last
    // reading `minutesAgo` minutes ago.
    hostsim::Host& lineWithLogger(int minutesAgo) {
        hostsim::Host& h = startHost(kPort, hostConfig({logger(5, 21.5, 40.0)}));
        test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 1, .recordAlarm = 1});
        // DownLastTime is where the station believes it left off. With minutesAgo = 10 the first
        // minute it may lack is now_ - 9, and a record stamped now_ - 10 counts as already stored.
        test_support::insertDevice(
            db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = at(now_ - minutesAgo * kMinute)});
        return h;
    }
    // Puts an ordinary record with values inside the limits into logger 5's memory. The assertion
    // sits in a void helper, so a failure ends the helper but not the test that called it.
    void record(hostsim::Host& h, std::time_t t) { ASSERT_TRUE(h.insertRecord(5, t, 21.5, 40.0)); }
    // Refill messages until the list has no open gap the refill can serve.
    void refill(int rounds = 20) {
        // One message need not finish a gap, so messages are repeated until the list has no open
        // one. The bound of rounds ends the loop for a gap that stays open, as with a silent
        // logger.
        for (int i = 0; i < rounds && !store::gaps::openGaps(db_).empty(); ++i)
            handle(acquisition::MSG_REFILL_GAPS);
    }
    std::vector<std::string> stored() {
        // Ordered by time, so that whole lists can be compared and back() is the newest stored
        // minute.
        std::vector<std::string> out;
        for (const auto& r :
             db_.query("select RecordDataTime from Clemvordatatable_1005 order by RecordDataTime;").rows)
            out.push_back(r.text(0));
        return out;
    }
    // Tests read these columns by position: 0 GapFrom, 1 GapTo, 2 RefillFrom, 3 GapState, 4
    // Received. Changing the select list means changing those indexes too. State 0 is a gap still
    // open.
    store::Result gapRows() {
        return db_.query(
            "select GapFrom,GapTo,RefillFrom,GapState,Received from ClemvorGapTable order by GapID;");
    }

    // Cases that span several station minutes start early in a minute, so
    // that the real one (the library asks the hosts by the PC clock) does
    // not turn while they run.
    void freshMinute() {
        while (std::time(nullptr) % kMinute > 45) std::this_thread::sleep_for(500ms);
        // Taken again after the wait, since the minute may have turned since SetUp. The loop lets
        // go at second 45 or earlier, which leaves the case at least fourteen seconds before the
        // next turn.
        now_ = std::time(nullptr) / kMinute * kMinute;
    }
    // The station stored this record of table n before the case begins.
    void storedAt(int n, std::time_t t, double v1 = 21.5, double v2 = 40.0) {
        // Called more than once for the same table in some cases, so creating a table that already
        // exists has to succeed. A case that stores no row here leaves the table to be made by the
        // pass.
        ASSERT_TRUE(store::records::createRecordTable(db_, n));
        ASSERT_TRUE(store::records::insertHistoryReading(db_, n, at(t), v1, v2)) << db_.lastError();
    }
    // A pass with the station's clock at t (the library still asks by the
    // real one).
    void passAt(platform::FakeClock& clock, std::time_t t) {
        // The clock has to be installed with platform::setClock before this is called. Setting the
        // clock alone does nothing until a pass reads it.
        clock.set(t);
        handle(acquisition::MSG_SCAN_PASS);
    }

    // One row of the gap list's fault matrix over device 1005 and minutes
    // [from, to]: minutes the logger holds that the table lacks, rows whose
    // values the logger did not record, "lost" lines beyond the `realLosses`
    // the case makes, and minutes entered in the list more than once. All
    // four must be 0.
    void matrixRow(const std::string& name, const hostsim::Host& h, std::time_t from, std::time_t to,
                   int realLosses = 0, int number = 5) {
        // What the logger holds, keyed by minute text with the seconds cut off, so that a record
        // and its row meet even if their seconds differ. Values stay in whole tenths to allow an
        // exact comparison.
        std::map<std::string, std::pair<int, int>> held;
        for (const hostsim::Record& r : h.history(number, hostsim::toDateTime(from), hostsim::toDateTime(to)))
            held[hostsim::formatDateTime(r.time).substr(0, 16)] = {r.tenths1, r.tenths2};
        int missing = 0, foreign = 0;
        std::map<std::string, int> stored;
        // The table number is 1000 plus the device number, so device 7 is read from table 1007.
        // Both ends of the range are included, as the ends of a gap are.
        for (const auto& r : db_.queryBound("select RecordDataTime,CHL1,CHL2 from Clemvordatatable_" +
                                                std::to_string(1000 + number) +
                                                " where RecordDataTime>=? and RecordDataTime<=?;",
                                            {at(from), at(to)})
                                 .rows) {
            const std::string minute = r.text(0).substr(0, 16);
            stored[minute] = 1;
            auto it = held.find(minute);
            // Rounded rather than cut: a value that comes back a hair under 50.3 still gives 503,
            // where truncation would give 502 and report a false mismatch.
            const int t1 = static_cast<int>(std::lround(r.toDouble(1) * 10)),
                      t2 = static_cast<int>(std::lround(r.toDouble(2) * 10));
            // Counts a row for a minute the logger has no record of as well as a row whose minute
            // matches but whose two values do not.
            if (it == held.end() || it->second != std::pair{t1, t2}) ++foreign;
        }
        // The opposite direction: a minute in the logger's memory without any row. Values are not
        // looked at here, since the loop above has compared them.
        for (const auto& [minute, values] : held)
            if (!stored.count(minute)) ++missing;
        // Counts log lines, not minutes: one line may cover a stretch of several. The result turns
        // negative when a loss the case makes was not logged, and that fails the check for 0 as
        // well. With no gap line for the device the figure is 0.
        const int falseLost = loggedCount("gap device " + std::to_string(1000 + number)) == 0
                                  ? 0
                                  : loggedCount("they are lost") - realLosses;
        // Joins the list to itself to find overlapping ranges of one device. Comparing GapID keeps
        // a row from pairing with itself and counts a pair once. Ends are inclusive: 1 to 4 and 4
        // to 6 overlap, 1 to 4 and 5 to 6 do not.
        const int twice = count(
            "select count(*) from ClemvorGapTable a join ClemvorGapTable b on a.GapID<b.GapID and "
            "a.LineID=b.LineID and a.DeviceNumber=b.DeviceNumber and a.GapFrom<=b.GapTo and "
            "b.GapFrom<=a.GapTo;");
        std::printf(
            "matrix | %s | lost of held %d | stored not recorded %d | false lost lines %d | entered twice "
            "%d\n",
            name.c_str(), missing, foreign, falseLost, twice);
        // Flushed at once so that the row appears before the messages of the checks that follow
        // it.
        std::fflush(stdout);
        EXPECT_EQ(missing, 0) << name << "\n" << logText();
        EXPECT_EQ(foreign, 0) << name << "\n" << logText();
        EXPECT_EQ(falseLost, 0) << name << "\n" << logText();
        EXPECT_EQ(twice, 0) << name << "\n" << logText();
    }

    // The whole minute a case counts from. It does not move while the case runs, even if the real
    // clock or a fake one does.
    std::time_t now_ = 0;
    test_support::LogCapture log_;
};

// Eleven records lie in the memory, from now_ - 10 to now_. The oldest equals DownLastTime, the
// newest is taken by the pass, and the nine between them form the gap, so ten rows are stored in
// the end.
TEST_F(GapList, MinutesMissingBeforeAStoredRecordAreEnteredAndRefilled) {
    hostsim::Host& h = lineWithLogger(10);
    for (int m = 10; m >= 0; --m) record(h, now_ - m * kMinute);
    load();
    handle(acquisition::MSG_SCAN_PASS);
    // The pass stored this minute; the nine before it went into the list
    // before DownLastTime moved past them.
    ASSERT_EQ(stored(), std::vector<std::string>{at(now_)});
    store::Result g = gapRows();
    ASSERT_EQ(g.rowCount(), 1u);
    EXPECT_EQ(g.first().text(0), at(now_ - 9 * kMinute));
    EXPECT_EQ(g.first().text(1), at(now_ - kMinute));
    EXPECT_EQ(g.first().toInt(3), 0);

    refill();
    EXPECT_EQ(stored().size(), 10u) << logText();
    g = gapRows();
    EXPECT_EQ(g.first().toInt(3), static_cast<int>(store::gaps::GapState::Refilled));
    // Received counts the records fetched for the gap, here now_ - 9 to now_ - 1, without the one
    // the pass stored itself.
    EXPECT_EQ(g.first().toInt(4), 9);
    EXPECT_EQ(loggedCount("closed: 9 records from the logger's memory"), 1) << logText();
    const std::size_t fetches = exchanges(h, hostsim::Command::GetData);
    refill();
    EXPECT_EQ(exchanges(h, hostsim::Command::GetData), fetches) << "a closed gap is not fetched again";
}

TEST_F(GapList, ARecordIsStoredOnlyWithItsGapEnteredEvenWhereTheListWasMissing) {
    hostsim::Host& h = lineWithLogger(3);
    for (int m = 3; m >= 0; --m) record(h, now_ - m * kMinute);
    load();
    // Dropped after load(), so the table vanishes while the station is already running and it is
    // the record step that has to cope with it.
    ASSERT_TRUE(db_.exec("drop table ClemvorGapTable;"));
    handle(acquisition::MSG_SCAN_PASS);
    EXPECT_EQ(stored(), std::vector<std::string>{at(now_)}) << logText();
    EXPECT_EQ(gapRows().rowCount(), 1u) << "the list is made where it is missing";
}

// The memory holds a record on either side of the gap and nothing within it. The logger answers,
// so the emptiness is a real finding and closes the gap, unlike the silence in
// ASilentLoggerKeepsItsGapOpenUntilItAnswersAgain.
TEST_F(GapList, AGapTheMemoryHoldsNothingForIsLoggedAsLostWithItsRange) {
    hostsim::Host& h = lineWithLogger(6);
    record(h, now_ - 6 * kMinute);
    record(h, now_);
    load();
    handle(acquisition::MSG_SCAN_PASS);
    refill();
    store::Result g = gapRows();
    ASSERT_EQ(g.rowCount(), 1u);
    EXPECT_EQ(g.first().toInt(3), static_cast<int>(store::gaps::GapState::Lost));
    // DownLastTime is now_ - 6, so the missing minutes run from now_ - 5 to now_ - 1, both named
    // in the log without seconds.
    const std::string range =
        at(now_ - 5 * kMinute).substr(0, 16) + " to " + at(now_ - kMinute).substr(0, 16);
    EXPECT_EQ(loggedCount("gap device 1005 " + range +
                          ": the logger's memory holds no record for these minutes; "
                          "they are lost"),
              1)
        << logText();
    // Two separate lines are expected for one loss: the line above names the stretch that is lost,
    // this one says how the whole gap was closed.
    EXPECT_EQ(loggedCount("gap device 1005 " + range + " closed: lost"), 1) << logText();
}

// A logger on a five-minute normal interval records every minute once it is
// in alarm: the minutes between its last five-minute record and its first
// alarm record were never due, and the empty memory there is no loss. A gap
// as long as the five minutes is one.
struct IntervalCase {
    // The gap between the two records is one minute shorter than this number: 5 leaves four
    // missing minutes, 2 leaves one.
    int minutesBefore;  // the last five-minute record, before the first alarm record
    store::gaps::GapState closedAs;
    bool saidLost;
};

class GapAcrossIntervals : public GapList, public testing::WithParamInterface<IntervalCase> {};

TEST_P(GapAcrossIntervals, AGapShorterThanTheNormalIntervalIsNotReportedLost) {
    const IntervalCase c = GetParam();
    state_.alarmDelay = 0;
    // Channel 1 above its upper limit of 50: the alarm interval is in force.
    hostsim::Host& h = startHost(kPort, hostConfig({logger(5, 60.0, 40.0)}));
    // Two intervals on one line are what makes the case: a read in alarm goes by one minute,
    // although the older record was written on the five-minute interval.
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 5, .recordAlarm = 1});
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = at(now_ - c.minutesBefore * kMinute)});
    ASSERT_TRUE(h.insertRecord(5, now_ - c.minutesBefore * kMinute, 21.5, 40.0));
    ASSERT_TRUE(h.insertRecord(5, now_, 60.0, 40.0));
    load();
    handle(acquisition::MSG_SCAN_PASS);
    // The gap is entered in all cases, also where nothing was due. Whether its minutes were owed
    // is decided when the refill finds the memory empty.
    ASSERT_EQ(gapRows().rowCount(), 1u) << logText();
    refill();
    store::Result g = gapRows();
    EXPECT_EQ(g.first().toInt(3), static_cast<int>(c.closedAs)) << logText();
    // The two closing texts exclude each other, so a case that expects one of them also proves
    // that the other was not logged.
    EXPECT_EQ(loggedCount("they are lost"), c.saidLost ? 1 : 0) << logText();
    EXPECT_EQ(loggedCount("closed: lost"), c.saidLost ? 1 : 0) << logText();
    EXPECT_EQ(loggedCount("closed: no record was due in these minutes"), c.saidLost ? 0 : 1) << logText();
}

// From a record at now_ - 5 the next five-minute record is due at now_, which exists, so the four
// minutes between are no loss. From now_ - 6 it was due at now_ - 1, inside the gap and not in the
// memory, so that gap is lost.
INSTANTIATE_TEST_SUITE_P(, GapAcrossIntervals,
                         testing::Values(IntervalCase{5, store::gaps::GapState::NotRecorded, false},
                                         IntervalCase{2, store::gaps::GapState::NotRecorded, false},
                                         IntervalCase{6, store::gaps::GapState::Lost, true}));

TEST_F(GapList, ASilentLoggerKeepsItsGapOpenUntilItAnswersAgain) {
    hostsim::Host& h = lineWithLogger(5);
    // The memory does hold the missing minutes. Were silence taken for an empty memory, the gap
    // would be closed as lost although its records could still be fetched.
    for (int m = 5; m >= 0; --m) record(h, now_ - m * kMinute);
    load();
    handle(acquisition::MSG_SCAN_PASS);
    ASSERT_EQ(gapRows().rowCount(), 1u);
    h.setAnswering(5, false);
    handle(acquisition::MSG_SCAN_PASS);  // the failed read marks the device
    refill();
    store::Result g = gapRows();
    EXPECT_EQ(g.first().toInt(3), 0) << "not taken for an empty memory";
    // RefillFrom is the point the refill has reached. Still equal to GapFrom, it shows that the
    // failed attempts did not skip any minute.
    EXPECT_EQ(g.first().text(2), g.first().text(0)) << "nothing fetched";
    h.setAnswering(5, true);
    handle(acquisition::MSG_SCAN_PASS);
    refill();
    EXPECT_EQ(gapRows().first().toInt(3), static_cast<int>(store::gaps::GapState::Refilled)) << logText();
    // Four minutes from the gap, now_ - 4 to now_ - 1, and the one stored by the pass. The first
    // record, at now_ - 5, is DownLastTime itself and is not fetched.
    EXPECT_EQ(stored().size(), 5u);
}

// Three devices on one line: one thirty minutes behind, one thirty days behind and one without a
// last time. They give an ordinary gap, a gap cut at seven days and no gap.
TEST_F(GapList, OverdueDevicesGetTheirGapAtStartReachingBackSevenDaysAtMost) {
    startHost(kPort, hostConfig({logger(5), logger(7)}));
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 1, .recordAlarm = 1});
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = at(now_ - 30 * kMinute)});
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 7, .deviceid = 1, .downLastTime = at(now_ - 30 * 86400)});
    test_support::insertDevice(db_, {.lineId = 1, .number = 9, .deviceid = 2});
    ASSERT_TRUE(db_.exec("update Clemvordevicetable set DownLastTime=NULL where DeviceNumber=9;"))
        << db_.lastError();
    load();
    handle(acquisition::MSG_OPEN_STARTUP_GAPS);
    store::Result g =
        db_.query("select DeviceNumber,GapFrom,GapTo from ClemvorGapTable order by DeviceNumber;");
    ASSERT_EQ(g.rowCount(), 2u) << "a device that never stored a reading has nothing to continue from";
    EXPECT_EQ(g.rows[0].text(1), at(now_ - 29 * kMinute));
    const auto to5 = store::scanDateTime(g.rows[0].text(2));
    // Compared with the real clock rather than now_, because the handler works out the end of the
    // gap when it runs and the minute may have turned since SetUp.
    ASSERT_TRUE(to5);
    // Up to the minute before the current one, which the first record step takes.
    EXPECT_EQ(platform::fromLocalTime(*to5), std::time(nullptr) / kMinute * kMinute - kMinute);
    EXPECT_EQ(g.rows[1].toInt(0), 7);
    const auto from7 = store::scanDateTime(g.rows[1].text(1));
    ASSERT_TRUE(from7);
    // The reach is counted from the moment the handler runs and not from now_, so two minutes of
    // tolerance are allowed.
    EXPECT_NEAR(static_cast<double>(platform::fromLocalTime(*from7)), static_cast<double>(now_ - 7 * 86400),
                120.0);
    // What lies before the reach is said lost, with its range.
    EXPECT_EQ(loggedCount("gap device 1007 " + at(now_ - 30 * 86400 + kMinute).substr(0, 16) + " to "), 1)
        << logText();
    EXPECT_EQ(loggedCount("older than the seven days the gap list reaches back; they are lost"), 1)
        << logText();
    // Entered again (a second start before the refill): widened, not doubled.
    handle(acquisition::MSG_OPEN_STARTUP_GAPS);
    // Two devices with a gap give two rows, also after the second call. A doubled entry would make
    // the refill fetch the same minutes twice.
    EXPECT_EQ(count("select count(*) from ClemvorGapTable;"), 2);
}

TEST_F(GapList, APortMissingAtStartIsOpenedByALaterPassAndSaidOnce) {
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 1, .recordAlarm = 1});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = at(now_)});
    // No host has been started on the port yet, so opening it at load fails and the line stays in
    // the table with portOpen 0.
    load();
    EXPECT_EQ(lineSlot(0).portOpen, 0);
    handle(acquisition::MSG_SCAN_PASS);
    handle(acquisition::MSG_SCAN_PASS);
    // Two passes have tried the port by now, and the failure is in the log once. The pass after
    // the host appears logs the opening once as well.
    EXPECT_EQ(loggedCount("line 1 COM3 could not be opened"), 1) << logText();
    startHost(kPort, hostConfig({logger(5)}));
    handle(acquisition::MSG_SCAN_PASS);
    EXPECT_EQ(lineSlot(0).portOpen, 1);
    EXPECT_EQ(loggedCount("line 1 COM3 opened"), 1) << logText();
    EXPECT_GE(slot(0, 0).goodReads, 1) << "read in the same pass";
}

TEST_F(GapList, AHostThatGivesNoRecordForThreeIntervalsIsReportedOncePerEpisode) {
    // The fake clock lets the station see minutes go by without waiting. It starts five seconds
    // into a minute, so each step of one minute lands well inside the next.
    platform::FakeClock clock(now_ + 5);
    platform::setClock(&clock);
    hostsim::Host& h = lineWithLogger(1);
    load();
    const std::string said =
        "device 1005 answers but its host has given no record for three record intervals";
    // Passes at 0:05, 1:05, 2:05, 3:05 and 4:05 after now_ with a last record at now_ - 1 go
    // beyond three one-minute intervals. The later passes find the same condition and must not log
    // it again.
    for (int i = 0; i < 5; ++i) {
        handle(acquisition::MSG_SCAN_PASS);
        clock.advance(1min);
    }
    EXPECT_EQ(loggedCount(said), 1) << logText();
    // Stamped with the real time although the station runs on the fake clock, because the library
    // asks the host by the PC clock.
    record(h, std::time(nullptr));
    handle(acquisition::MSG_SCAN_PASS);
    ASSERT_EQ(stored().size(), 1u) << logText();
    // Without this the host would go on handing out the record just stored, and the second episode
    // could not begin.
    h.clearHistory(5);
    for (int i = 0; i < 5; ++i) {
        clock.advance(1min);
        handle(acquisition::MSG_SCAN_PASS);
    }
    EXPECT_EQ(loggedCount(said), 2) << "a new episode after a stored record\n" << logText();
}

// One comparison of a host clock with the PC. A negative behindSeconds means the host is ahead,
// and set tells whether the check is expected to write the host's clock.
struct ClockCase {
    const char* name;
    int behindSeconds;
    int sync;
    const char* said;  // empty: nothing logged
    bool set;
};

class HostClocks : public GapList, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(HostClocks, ComparedWithThePcAndSetUnlessTheSettingSaysNo) {
    const ClockCase& c = GetParam();
    hostsim::Host& h = startHost(kPort, hostConfig({logger(5)}));
    h.setHostClock(hostsim::toDateTime(std::time(nullptr) - c.behindSeconds));
    test_support::insertLine(db_, {.lineId = 1, .port = kPort});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
    load();
    state_.hostClockSync.store(c.sync);
    // Compared as a difference, so clock writes made before the check do not count.
    const int writes = h.state().clockWrites;
    handle(acquisition::MSG_CHECK_HOST_CLOCKS);
    // An empty text means that the check has to stay silent, so the other branch looks for any
    // line that speaks of a host clock.
    if (*c.said) {
        EXPECT_EQ(loggedCount(c.said), 1) << logText();
    } else {
        EXPECT_EQ(loggedCount("host clock"), 0) << logText();
    }
    EXPECT_EQ(h.state().clockWrites > writes, c.set);
    const std::time_t host = hostsim::fromDateTime(h.hostClock());
    if (c.set) {
        // The host clock and the PC go on running between the write and this comparison, hence a
        // few seconds of tolerance.
        EXPECT_NEAR(static_cast<double>(host), static_cast<double>(std::time(nullptr)), 3.0);
    }
}

// The rows mark out the limits: 30 s is ignored, 59 minutes behind is still corrected, and a full
// hour behind is reported but left alone. With the setting at 0 the difference is logged and
// nothing is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostClocks,
    ::testing::Values(ClockCase{"behind_three_minutes", 180, 1, "s behind the PC; set to", true},
                      ClockCase{"behind_but_sync_off", 180, 0, "; left as it is (HostClockSync=0)", false},
                      ClockCase{"ahead_two_minutes", -120, 1, "s ahead of the PC; set to", true},
                      ClockCase{"within_a_minute", 30, 1, "", false},
                      // A wrong PC clock must not be pushed into the hosts.
                      ClockCase{"ahead_two_hours", -7200, 1, "s ahead of the PC; not set automatically",
                                false},
                      ClockCase{"behind_an_hour", 3600, 1, "s behind the PC; not set automatically", false},
                      ClockCase{"behind_59_minutes", 59 * 60, 1, "s behind the PC; set to", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The gap list's fault matrix: each case a fault an independent run found,
// each printed as a row "matrix | case | ..." whose four figures must be 0.

TEST_F(GapList, MatrixTimeSyncPassesOverNoMinuteNotStored) {
    freshMinute();
    hostsim::Host& h = lineWithLogger(1);
    record(h, now_ - kMinute);
    record(h, now_);
    storedAt(1005, now_ - kMinute);
    load();
    // The context's message function answers true without delivering anything, so no work starts
    // by itself and the pass and the refill run when the test calls them.
    admin::AdminContext ctx{table_, state_, admin::DirectBus(locks_, &libraryBus()),
                            [](platform::Message) { return true; }, "root"};
    EXPECT_EQ(admin::syncDownloadTimes(ctx), 1);
    // If the time sync moved this on to now_, the record waiting at now_ would look stored already
    // and the next pass would leave it out.
    EXPECT_EQ(slot(0, 0).lastRecordTime, now_ - kMinute) << "the newest stored record stays";
    EXPECT_EQ(count("select count(*) from ClemvorAuditLog where Action like '%时间同步%';"), 1);
    handle(acquisition::MSG_SCAN_PASS);
    refill();
    matrixRow("\"时间同步\" pressed", h, now_ - kMinute, now_);
}

TEST_F(GapList, MatrixAShortenedIntervalMakesNoEarlierMinuteDue) {
    freshMinute();
    platform::FakeClock clock(now_);
    platform::setClock(&clock);
    hostsim::Host& h = startHost(kPort, hostConfig({logger(5, 21.5, 40.0)}));
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 10, .recordAlarm = 1});
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = at(now_ - 5 * kMinute)});
    storedAt(1005, now_ - 5 * kMinute);
    record(h, now_ - 5 * kMinute);
    load();
    // This read, two and a half minutes before now_, sees the ten-minute interval. After the
    // record at now_ - 5 the next one was due at now_ + 5, so now_ - 4 to now_ - 1 were not owed.
    passAt(clock, now_ - 150);
    // The operator (or the cloud server) sets the line to one minute.
    table_.write([](acquisition::LineTableData& t) { t.lines[0].recordNormal = 1; });
    // The host's own intervals are changed along with the line table, so that the two agree when
    // the next pass reads it.
    h.setIntervals(1, 1);
    record(h, now_);
    passAt(clock, now_ + 5);
    refill();
    EXPECT_EQ(count("select count(*) from ClemvorGapTable where GapState=2;"), 0) << logText();
    matrixRow("record interval shortened 10 -> 1", h, now_ - 5 * kMinute, now_);
}

TEST_F(GapList, MatrixMinutesAHostClockSetForwardSkippedAreNotLost) {
    freshMinute();
    hostsim::Host& h = startHost(kPort, hostConfig({logger(5, 21.5, 40.0)}));
    // The host runs 180 s behind, so its newest stamp is now_ - 3 at the time the PC reads now_.
    // Once corrected it goes straight on to now_, and no record could be stamped now_ - 2 or now_
    // - 1.
    h.setHostClock(hostsim::toDateTime(std::time(nullptr) - 180));
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 1, .recordAlarm = 1});
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = at(now_ - 3 * kMinute)});
    storedAt(1005, now_ - 4 * kMinute);
    storedAt(1005, now_ - 3 * kMinute);
    // Stamped by the host clock, three minutes behind.
    record(h, now_ - 4 * kMinute);
    record(h, now_ - 3 * kMinute);
    load();
    handle(acquisition::MSG_SCAN_PASS);
    handle(acquisition::MSG_CHECK_HOST_CLOCKS);
    // Asserted, because the row below means nothing unless the check really moved the clock.
    ASSERT_EQ(loggedCount("s behind the PC; set to"), 1) << logText();
    record(h, now_);  // the first record on the corrected clock
    handle(acquisition::MSG_SCAN_PASS);
    refill();
    matrixRow("host clock set 180 s forward by the check", h, now_ - 4 * kMinute, now_);
}

TEST_F(GapList, MatrixAlarmMinutesMissingFromTheMemoryAreLost) {
    freshMinute();
    platform::FakeClock clock(now_);
    platform::setClock(&clock);
    state_.alarmDelay = 0;
    hostsim::Host& h = startHost(kPort, hostConfig({logger(5, 60.0, 40.0)}));
    // The long normal interval makes the choice visible: on ten minutes nothing would be due
    // between now_ - 6 and now_, and on the one-minute alarm interval the four missing minutes are
    // a real loss.
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 10, .recordAlarm = 1});
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = at(now_ - 6 * kMinute)});
    storedAt(1005, now_ - 6 * kMinute, 60.0);
    // One-minute alarm records; the memory lacks the four before now.
    ASSERT_TRUE(h.insertRecord(5, now_ - 6 * kMinute, 60.0, 40.0));
    ASSERT_TRUE(h.insertRecord(5, now_ - 5 * kMinute, 60.0, 40.0));
    ASSERT_TRUE(h.insertRecord(5, now_, 60.0, 40.0));
    load();
    passAt(clock, now_ - 6 * kMinute + 20);  // in alarm, watched from here on
    passAt(clock, now_ + 5);
    refill();
    const std::string range =
        at(now_ - 4 * kMinute).substr(0, 16) + " to " + at(now_ - kMinute).substr(0, 16);
    EXPECT_EQ(loggedCount("gap device 1005 " + range +
                          ": the logger's memory holds no record for these minutes; "
                          "they are lost"),
              1)
        << logText();
    // One gap with a mixed outcome: now_ - 5 comes from the memory, now_ - 4 to now_ - 1 are lost,
    // and the closing line gives both figures.
    EXPECT_EQ(loggedCount("closed: 1 records from the logger's memory, 4 minutes lost"), 1) << logText();
    // One real loss is announced although four minutes are missing, since they adjoin and share
    // one log line.
    matrixRow("device in alarm (1 of 10 min), 4 alarm minutes missing", h, now_ - 6 * kMinute, now_, 1);
}

TEST_F(GapList, MatrixTheRecordThatEndsAnExcursionIsStored) {
    freshMinute();
    platform::FakeClock clock(now_);
    platform::setClock(&clock);
    state_.alarmDelay = 0;
    hostsim::Host& h = startHost(kPort, hostConfig({logger(5, 60.0, 40.0)}));
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 5, .recordAlarm = 1});
    test_support::insertDevice(db_,
                               {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = at(now_ - kMinute)});
    storedAt(1005, now_ - kMinute, 60.0);
    ASSERT_TRUE(h.insertRecord(5, now_ - kMinute, 60.0, 40.0));
    // The value 45.0 is within the upper limit of 50, so the record itself does not show that it
    // was written on the alarm interval.
    ASSERT_TRUE(h.insertRecord(5, now_, 45.0, 40.0));  // recorded at the excursion's last seconds
    load();
    // Read while the value is 60.0, so the station knows that the one-minute interval held thirty
    // seconds before now_. After the next read alone, the five-minute interval would put the next
    // record at now_ + 4 and the one at now_ would be passed over.
    passAt(clock, now_ - 30);
    h.setValues(5, 21.5, 40.0);
    passAt(clock, now_ + 5);  // the first read of the minute is within limits
    EXPECT_EQ(stored().back(), at(now_)) << logText();
    refill();
    matrixRow("excursion ends (normal 5, alarm 1)", h, now_ - kMinute, now_);
}

TEST_F(GapList, MatrixPiecesOfALongGapAreJudgedByWhatWasDueInThem) {
    freshMinute();
    hostsim::Host& h = startHost(kPort, hostConfig({logger(5, 21.5, 40.0)}));
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 10, .recordAlarm = 10});
    // 125 minutes is just over the two-hour cut, which leaves a short last piece.
    const std::time_t last = now_ - 125 * kMinute;
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = at(last)});
    storedAt(1005, last);
    // Every ten minutes: the piece after the two-hour cut holds none.
    for (std::time_t t = last; t < now_; t += 10 * kMinute) record(h, t);
    load();
    handle(acquisition::MSG_OPEN_STARTUP_GAPS);
    handle(acquisition::MSG_SCAN_PASS);
    refill();
    EXPECT_EQ(count("select count(*) from ClemvorGapTable where GapState=1;"), 1) << logText();
    matrixRow("pieces of a 2 h gap at 10-minute records", h, last, now_);
}

TEST_F(GapList, MatrixRefilledRecordsOutOfLimitsReachTheAlarmList) {
    freshMinute();
    hostsim::Host& h = lineWithLogger(4);
    record(h, now_ - 4 * kMinute);
    // 50.3 is above the limit by three tenths. The station did not see it live, so the alarm can
    // come only from judging the record as it is refilled.
    ASSERT_TRUE(h.insertRecord(5, now_ - 3 * kMinute, 50.3, 40.0));  // upper limit 50
    record(h, now_ - 2 * kMinute);
    record(h, now_ - kMinute);
    record(h, now_);
    load();
    handle(acquisition::MSG_SCAN_PASS);
    refill();
    EXPECT_EQ(db_.queryBound("select AlarmSign from Clemvordatatable_1005 where RecordDataTime=?;",
                             {at(now_ - 3 * kMinute)})
                  .first()
                  .text(0),
              store::records::refilledAlarmSign(store::records::kChannel1High));
    // The neighbouring record is within limits and keeps the plain sign, so the mark goes by each
    // record's values and not by the gap as a whole.
    EXPECT_EQ(db_.queryBound("select AlarmSign from Clemvordatatable_1005 where RecordDataTime=?;",
                             {at(now_ - 2 * kMinute)})
                  .first()
                  .text(0),
              "0");
    std::vector<alarms::AlarmListRow> list = alarms::readAlarmList(alarms::findAlarmTarget(table_, 1, 5));
    // One entry for the one record out of limits, under the record's own time and not the time of
    // the refill. Its event text ends in a note that sets it apart from an alarm seen live.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].time, at(now_ - 3 * kMinute));
    EXPECT_EQ(list[0].event, std::string("通道一上限超标  ") + store::records::kRefilledNote);
    matrixRow("refilled record out of limits", h, now_ - 3 * kMinute, now_);
}

TEST_F(GapList, MatrixARefilledGapIsNotEnteredAgain) {
    freshMinute();
    hostsim::Host& h = lineWithLogger(30);
    storedAt(1005, now_ - 30 * kMinute);
    // Leaves out now_ - 1 and now_ on purpose: the start-up gap is entered and a pass runs before
    // the logger has anything for the current minute.
    for (int m = 30; m >= 2; --m) record(h, now_ - m * kMinute);
    load();
    handle(acquisition::MSG_OPEN_STARTUP_GAPS);
    handle(acquisition::MSG_SCAN_PASS);  // finds no record this minute
    record(h, now_ - kMinute);
    refill();
    ASSERT_EQ(count("select count(*) from ClemvorGapTable where GapState=1;"), 1) << logText();
    record(h, now_);
    // The first record since the start is stored while the minutes before it have just been
    // refilled. Measured from the old last time they would look missing, so the pass has to take
    // account of what the refill stored.
    handle(acquisition::MSG_SCAN_PASS);
    // Counted after the pass, so the comparison covers the refill alone. refill() sends nothing
    // unless a gap is open, so a gap entered again would show up here as a further fetch.
    const std::size_t fetches = exchanges(h, hostsim::Command::GetData);
    refill();
    EXPECT_EQ(exchanges(h, hostsim::Command::GetData), fetches) << "nothing fetched again\n" << logText();
    EXPECT_EQ(count("select count(*) from ClemvorGapTable;"), 1) << logText();
    matrixRow("start-up gap refilled before the first record", h, now_ - 30 * kMinute, now_);
}

TEST_F(GapList, MatrixAGapThatKeepsFailingHoldsUpNoOther) {
    freshMinute();
    hostsim::Host& h = startHost(kPort, hostConfig({logger(5, 21.5, 40.0), logger(7, 21.5, 40.0)}));
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 1, .recordAlarm = 1});
    for (int k = 0; k < 2; ++k) {
        const int number = k == 0 ? 5 : 7;
        test_support::insertDevice(
            db_, {.lineId = 1, .number = number, .deviceid = k, .downLastTime = at(now_ - 5 * kMinute)});
        ASSERT_TRUE(store::records::createRecordTable(db_, 1000 + number));
        // Table 1005 is left without rows, because an older one would break the check constraint
        // added to it below.
        if (number == 7) {
            ASSERT_TRUE(store::records::insertHistoryReading(db_, 1007, at(now_ - 5 * kMinute), 21.5, 40.0));
        }
        for (int m = 5; m >= 0; --m) ASSERT_TRUE(h.insertRecord(number, now_ - m * kMinute, 21.5, 40.0));
    }
    // Device 5's table takes no record before this minute: its gap fails at every piece.
    ASSERT_TRUE(
        db_.exec("alter table Clemvordatatable_1005 add constraint refill_blocked check (RecordDataTime>='" +
                 at(now_) + "');"))
        << db_.lastError();
    load();
    handle(acquisition::MSG_OPEN_STARTUP_GAPS);
    handle(acquisition::MSG_SCAN_PASS);
    // A fixed number of messages instead of refill(), which would use all its rounds on the gap
    // that cannot close. Device 7 has to be finished within these four, although device 5 fails
    // beside it.
    for (int i = 0; i < 4; ++i) handle(acquisition::MSG_REFILL_GAPS);
    EXPECT_GE(loggedCount("records could not be stored; the piece is fetched again later"), 1) << logText();
    EXPECT_EQ(count("select count(*) from ClemvorGapTable where DeviceNumber=5 and GapState=0;"), 1);
    EXPECT_EQ(count("select count(*) from ClemvorGapTable where DeviceNumber=7 and GapState=1;"), 1)
        << logText();
    // Judges device 7 alone. Device 5's minutes are still missing from its table, which is right
    // for a gap that stays open.
    matrixRow("one gap failing at every piece (device 7 beside it)", h, now_ - 5 * kMinute, now_, 0, 7);
}

TEST_F(GapList, MatrixRenumberingADeviceMovesItsOpenGaps) {
    freshMinute();
    hostsim::Host& h = lineWithLogger(5);
    for (int m = 5; m >= 0; --m) record(h, now_ - m * kMinute);
    load();
    handle(acquisition::MSG_SCAN_PASS);
    ASSERT_EQ(count("select count(*) from ClemvorGapTable where DeviceNumber=5 and GapState=0;"), 1);
    admin::AdminContext ctx{table_, state_, admin::DirectBus(locks_, &libraryBus()),
                            [](platform::Message) { return true; }, "root"};
    std::optional<admin::DeviceSettings> d = admin::readDeviceSettings(ctx, 100005);
    ASSERT_TRUE(d);
    // A copy of the settings under the old number, kept for the second rename, by which time no
    // device 5 exists.
    admin::DeviceSettings stale = *d;
    bool done = false;
    admin::renameDevice(ctx, *d, "八号", 8, &done);
    ASSERT_TRUE(done);
    EXPECT_EQ(count("select count(*) from ClemvorGapTable where DeviceNumber=8 and GapState=0;"), 1);
    // Along with the count for device 8 this shows that the gap was moved and not copied. A row
    // left under 5 would have the refill ask for a logger that is no longer there.
    EXPECT_EQ(count("select count(*) from ClemvorGapTable where DeviceNumber=5;"), 0);
    EXPECT_EQ(count("select count(*) from ClemvorAuditLog where NewValue like '%地址 8%';"), 1);
    // The list was changed outside the acquisition thread's own steps, so the flag has to be
    // raised for the new number to be noticed.
    EXPECT_EQ(state_.gapListChanged.load(), 1) << "the acquisition thread reads the list again";
    // A rename of a row that is no longer there changes nothing and says so.
    done = false;
    // done is reset first, so that a false afterwards shows that this call did not succeed. The
    // audit log and the gap list must also stay free of number 9.
    admin::renameDevice(ctx, stale, "五号", 9, &done);
    EXPECT_FALSE(done);
    EXPECT_EQ(count("select count(*) from ClemvorAuditLog where NewValue like '%地址 9%';"), 0);
    EXPECT_EQ(count("select count(*) from ClemvorGapTable where DeviceNumber=9;"), 0);
}

TEST_F(GapList, MatrixTheLostDataDownloadLeavesTheGapsToTheRefill) {
    freshMinute();
    hostsim::Host& h = lineWithLogger(30);
    storedAt(1005, now_ - 30 * kMinute);
    for (int m = 30; m >= 0; --m) record(h, now_ - m * kMinute);
    load();
    handle(acquisition::MSG_OPEN_STARTUP_GAPS);
    handle(acquisition::MSG_SCAN_PASS);
    state_.historyRunning.store(1);
    // The download is asked for the same span the start-up gap covers, so without coordination the
    // two would fetch its minutes twice.
    handle(platform::Message(acquisition::MSG_DOWNLOAD_ALL, 0, 0,
                             acquisition::DownloadAllRequest{now_ - 30 * kMinute, now_}));
    refill();
    // Minutes of the gap that more than one history request asked for.
    std::map<std::time_t, int> asked;
    int requests = 0;
    for (const hostsim::Exchange& e : h.exchanges()) {
        const std::size_t p = e.request.find("getdata:");
        int addr = 0, dev = 0, y = 0, mo = 0, d = 0, h1 = 0, m1 = 0, h2 = 0, m2 = 0;
        // The search result is tested before it is used as an offset. A request has to yield all
        // nine fields to count, and its single date serves both times, so one request lies within
        // one day.
        if (e.command != hostsim::Command::GetData || p == std::string::npos ||
            std::sscanf(e.request.c_str() + p + 8, "%d,%d,%d-%d-%d,%d:%d,%d:%d", &addr, &dev, &y, &mo, &d,
                        &h1, &m1, &h2, &m2) != 9)
            continue;
        ++requests;
        // Both ends belong to a request, so 10:00 to 10:02 adds one to three minutes.
        for (std::time_t t = platform::fromLocalTime({y, mo, d, h1, m1, 0});
             t <= platform::fromLocalTime({y, mo, d, h2, m2, 0}); t += kMinute)
            ++asked[t];
    }
    ASSERT_GE(requests, 2) << "the download and the refill asked the logger";
    int twice = 0;
    // Covers 28 minutes, now_ - 29 to now_ - 2. A minute nobody asked for reads as 0 and is not
    // counted, so this figure finds doubles but not omissions.
    for (std::time_t t = now_ - 29 * kMinute; t <= now_ - 2 * kMinute; t += kMinute) twice += asked[t] > 1;
    // Makes up for that with a minute from the middle of the gap: exactly 1 means it was asked
    // for, and not twice.
    EXPECT_EQ(asked[now_ - 15 * kMinute], 1) << "the gap's minutes are asked for once";
    EXPECT_EQ(twice, 0) << logText();
    EXPECT_EQ(count("select count(*) from ClemvorGapTable where GapState=1;"), 1) << logText();
    std::printf("matrix | lost-data download beside the start-up gap | minutes fetched twice %d\n", twice);
    matrixRow("lost-data download beside the start-up gap", h, now_ - 30 * kMinute, now_);
}

}  // namespace
