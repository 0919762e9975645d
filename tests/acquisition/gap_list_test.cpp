// The gap list on the acquisition thread, one handler at a time, over the
// real libloggerbus.so and a simulated host: a record step that finds
// minutes missing enters them, the refill fetches them from the logger's
// memory or logs them as lost, a silent logger keeps its gap open; ports
// that could not be opened are tried again; host clocks are compared with
// the PC; a logger whose host hands out no record is reported once.
#include "acquisition/ops_test_support.h"

#include "platform/log.h"
#include "store/gaps.h"
#include "store/sql_text.h"

#include <mutex>

namespace {

using namespace opstest;
using namespace std::chrono_literals;

constexpr int kPort = 3;
constexpr std::time_t kMinute = 60;

class GapList : public Operations {
protected:
    void SetUp() override {
        Operations::SetUp();
        platform::setLogSink([this](const std::string& l) {
            std::lock_guard lock(logMutex_);
            logged_.push_back(l);
        });
        now_ = std::time(nullptr) / kMinute * kMinute;
    }
    void TearDown() override {
        platform::setLogSink(nullptr);
        Operations::TearDown();
    }
    int loggedCount(const std::string& text) {
        std::lock_guard lock(logMutex_);
        int n = 0;
        for (const auto& l : logged_)
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }
    std::string logText() {
        std::lock_guard lock(logMutex_);
        std::string s;
        for (const auto& l : logged_) s += l + "\n";
        return s;
    }
    static std::string at(std::time_t t) { return store::formatDateTime(platform::toLocalTime(t)); }

    // Line 1 on kPort, one-minute intervals; logger 5 stored its last
    // reading `minutesAgo` minutes ago.
    hostsim::Host& lineWithLogger(int minutesAgo) {
        hostsim::Host& h = startHost(kPort, hostConfig({logger(5, 21.5, 40.0)}));
        core_test::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 1, .recordAlarm = 1});
        core_test::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0,
                                      .downLastTime = at(now_ - minutesAgo * kMinute)});
        return h;
    }
    void record(hostsim::Host& h, std::time_t t) { ASSERT_TRUE(h.insertRecord(5, t, 21.5, 40.0)); }
    // Refill messages until the list has no open gap the refill can serve.
    void refill(int rounds = 20) {
        for (int i = 0; i < rounds && !store::gaps::openGaps(db_).empty(); ++i) handle(acquisition::MSG_REFILL_GAPS);
    }
    std::vector<std::string> stored() {
        std::vector<std::string> out;
        for (const auto& r : db_.query("select RecordDataTime from Clemvordatatable_1005 order by RecordDataTime;").rows)
            out.push_back(r.text(0));
        return out;
    }
    store::Result gapRows() {
        return db_.query("select GapFrom,GapTo,RefillFrom,GapState,Received from ClemvorGapTable order by GapID;");
    }

    std::time_t now_ = 0;
    std::mutex logMutex_;
    std::vector<std::string> logged_;
};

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
    ASSERT_TRUE(db_.exec("drop table ClemvorGapTable;"));
    handle(acquisition::MSG_SCAN_PASS);
    EXPECT_EQ(stored(), std::vector<std::string>{at(now_)}) << logText();
    EXPECT_EQ(gapRows().rowCount(), 1u) << "the list is made where it is missing";
}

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
    const std::string range = at(now_ - 5 * kMinute).substr(0, 16) + " to " + at(now_ - kMinute).substr(0, 16);
    EXPECT_EQ(loggedCount("gap device 1005 " + range + ": the logger's memory holds no record for these minutes; "
                          "they are lost"),
              1)
        << logText();
    EXPECT_EQ(loggedCount("gap device 1005 " + range + " closed: lost"), 1) << logText();
}

// A logger on a five-minute normal interval records every minute once it is
// in alarm: the minutes between its last five-minute record and its first
// alarm record were never due, and the empty memory there is no loss. A gap
// as long as the five minutes is one.
struct IntervalCase {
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
    core_test::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 5, .recordAlarm = 1});
    core_test::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0,
                                  .downLastTime = at(now_ - c.minutesBefore * kMinute)});
    ASSERT_TRUE(h.insertRecord(5, now_ - c.minutesBefore * kMinute, 21.5, 40.0));
    ASSERT_TRUE(h.insertRecord(5, now_, 60.0, 40.0));
    load();
    handle(acquisition::MSG_SCAN_PASS);
    ASSERT_EQ(gapRows().rowCount(), 1u) << logText();
    refill();
    store::Result g = gapRows();
    EXPECT_EQ(g.first().toInt(3), static_cast<int>(c.closedAs)) << logText();
    EXPECT_EQ(loggedCount("they are lost"), c.saidLost ? 1 : 0) << logText();
    EXPECT_EQ(loggedCount("closed: lost"), c.saidLost ? 1 : 0) << logText();
    EXPECT_EQ(loggedCount("closed: the logger records every 5 min at most and recorded nothing"), c.saidLost ? 0 : 1)
        << logText();
}

INSTANTIATE_TEST_SUITE_P(, GapAcrossIntervals,
                         testing::Values(IntervalCase{5, store::gaps::GapState::NotRecorded, false},
                                         IntervalCase{2, store::gaps::GapState::NotRecorded, false},
                                         IntervalCase{6, store::gaps::GapState::Lost, true}));

TEST_F(GapList, ASilentLoggerKeepsItsGapOpenUntilItAnswersAgain) {
    hostsim::Host& h = lineWithLogger(5);
    for (int m = 5; m >= 0; --m) record(h, now_ - m * kMinute);
    load();
    handle(acquisition::MSG_SCAN_PASS);
    ASSERT_EQ(gapRows().rowCount(), 1u);
    h.setAnswering(5, false);
    handle(acquisition::MSG_SCAN_PASS);  // the failed read marks the device
    refill();
    store::Result g = gapRows();
    EXPECT_EQ(g.first().toInt(3), 0) << "not taken for an empty memory";
    EXPECT_EQ(g.first().text(2), g.first().text(0)) << "nothing fetched";
    h.setAnswering(5, true);
    handle(acquisition::MSG_SCAN_PASS);
    refill();
    EXPECT_EQ(gapRows().first().toInt(3), static_cast<int>(store::gaps::GapState::Refilled)) << logText();
    EXPECT_EQ(stored().size(), 5u);
}

TEST_F(GapList, OverdueDevicesGetTheirGapAtStartReachingBackSevenDaysAtMost) {
    startHost(kPort, hostConfig({logger(5), logger(7)}));
    core_test::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 1, .recordAlarm = 1});
    core_test::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = at(now_ - 30 * kMinute)});
    core_test::insertDevice(db_, {.lineId = 1, .number = 7, .deviceid = 1, .downLastTime = at(now_ - 30 * 86400)});
    core_test::insertDevice(db_, {.lineId = 1, .number = 9, .deviceid = 2});
    ASSERT_TRUE(db_.exec("update Clemvordevicetable set DownLastTime=NULL where DeviceNumber=9;")) << db_.lastError();
    load();
    handle(acquisition::MSG_OPEN_STARTUP_GAPS);
    store::Result g = db_.query("select DeviceNumber,GapFrom,GapTo from ClemvorGapTable order by DeviceNumber;");
    ASSERT_EQ(g.rowCount(), 2u) << "a device that never stored a reading has nothing to continue from";
    EXPECT_EQ(g.rows[0].text(1), at(now_ - 29 * kMinute));
    const auto to5 = store::scanDateTime(g.rows[0].text(2));
    ASSERT_TRUE(to5);
    EXPECT_NEAR(static_cast<double>(platform::fromLocalTime(*to5)), static_cast<double>(std::time(nullptr)), 61.0);
    EXPECT_EQ(g.rows[1].toInt(0), 7);
    const auto from7 = store::scanDateTime(g.rows[1].text(1));
    ASSERT_TRUE(from7);
    EXPECT_NEAR(static_cast<double>(platform::fromLocalTime(*from7)), static_cast<double>(now_ - 7 * 86400), 120.0);
    // Entered again (a second start before the refill): widened, not doubled.
    handle(acquisition::MSG_OPEN_STARTUP_GAPS);
    EXPECT_EQ(count("select count(*) from ClemvorGapTable;"), 2);
}

TEST_F(GapList, APortMissingAtStartIsOpenedByALaterPassAndSaidOnce) {
    core_test::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 1, .recordAlarm = 1});
    core_test::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = at(now_)});
    load();
    EXPECT_EQ(lineSlot(0).portOpen, 0);
    handle(acquisition::MSG_SCAN_PASS);
    handle(acquisition::MSG_SCAN_PASS);
    EXPECT_EQ(loggedCount("line 1 COM3 could not be opened"), 1) << logText();
    startHost(kPort, hostConfig({logger(5)}));
    handle(acquisition::MSG_SCAN_PASS);
    EXPECT_EQ(lineSlot(0).portOpen, 1);
    EXPECT_EQ(loggedCount("line 1 COM3 opened"), 1) << logText();
    EXPECT_GE(slot(0, 0).goodReads, 1) << "read in the same pass";
}

TEST_F(GapList, AHostThatGivesNoRecordForThreeIntervalsIsReportedOncePerEpisode) {
    platform::FakeClock clock(now_ + 5);
    platform::setClock(&clock);
    hostsim::Host& h = lineWithLogger(1);
    load();
    const std::string said = "device 1005 answers but its host has given no record for three record intervals";
    for (int i = 0; i < 5; ++i) {
        handle(acquisition::MSG_SCAN_PASS);
        clock.advance(1min);
    }
    EXPECT_EQ(loggedCount(said), 1) << logText();
    record(h, std::time(nullptr));
    handle(acquisition::MSG_SCAN_PASS);
    ASSERT_EQ(stored().size(), 1u) << logText();
    h.clearHistory(5);
    for (int i = 0; i < 5; ++i) {
        clock.advance(1min);
        handle(acquisition::MSG_SCAN_PASS);
    }
    EXPECT_EQ(loggedCount(said), 2) << "a new episode after a stored record\n" << logText();
}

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
    core_test::insertLine(db_, {.lineId = 1, .port = kPort});
    core_test::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
    load();
    state_.hostClockSync.store(c.sync);
    const int writes = h.state().clockWrites;
    handle(acquisition::MSG_CHECK_HOST_CLOCKS);
    if (*c.said) {
        EXPECT_EQ(loggedCount(c.said), 1) << logText();
    } else {
        EXPECT_EQ(loggedCount("host clock"), 0) << logText();
    }
    EXPECT_EQ(h.state().clockWrites > writes, c.set);
    const std::time_t host = hostsim::fromDateTime(h.hostClock());
    if (c.set) {
        EXPECT_NEAR(static_cast<double>(host), static_cast<double>(std::time(nullptr)), 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostClocks,
    ::testing::Values(ClockCase{"behind_three_minutes", 180, 1, "s behind the PC; set to", true},
                      ClockCase{"behind_but_sync_off", 180, 0, "; left as it is (HostClockSync=0)", false},
                      ClockCase{"ahead_two_minutes", -120, 1, "s ahead of the PC; set to", true},
                      ClockCase{"within_a_minute", 30, 1, "", false},
                      // A wrong PC clock must not be pushed into the hosts.
                      ClockCase{"ahead_two_hours", -7200, 1, "s ahead of the PC; not set automatically", false},
                      ClockCase{"behind_an_hour", 3600, 1, "s behind the PC; not set automatically", false},
                      ClockCase{"behind_59_minutes", 59 * 60, 1, "s behind the PC; set to", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
