// Scan pass, initial read and the record and alarm steps against the private
// MariaDB, on a scripted bus so every sequence is exact and quick.
#include "acquisition/acquisition_thread.h"

#include "support/database.h"
#include "support/fake_bus.h"
#include "support/log_capture.h"

#include "acquisition/messages.h"

#include "platform/clock.h"
#include "store/records.h"
#include "store/schema.h"
#include "store/tables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace {

using acquisition::DeviceStatus;
using acquisition::MSG_INITIAL_READ;
using acquisition::MSG_SCAN_PASS;
using platform::LocalTime;

// Also the first number in the bus call texts, as in "read 3 1 0" or "close 3".
constexpr int kPort = 3;

// Runs the passes on the test's own thread by calling handle() directly, so a pass has finished
// when the call returns and its results can be checked at once. The clock, the bus and the line
// table are all in the test's hands; the database is real.
class ScanPass : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::freshDatabase(db_);
        ASSERT_TRUE(store::schema::runAll(db_, store::schema::configurationLoadStatements()));
        // The account is global to the process, so TearDown clears it again and a test can swap it
        // to make the database unreachable.
        store::setAccount(test_support::testAccount());
        clock_.setLocal({2014, 9, 17, 10, 25, 30});
        platform::setClock(&clock_);
        bus_.allowPort(kPort);
        bus_.openCom(kPort);
        // Opening the port is itself written to the call list, so the list is emptied for tests
        // that compare it exactly.
        bus_.clearCalls();
        table_.write([](acquisition::LineTableData& t) {
            t.lineCount = 1;
            auto& l = t.lines[0];
            l.lineId = 1;
            l.lineName = "一号线";
            l.port = kPort;
            l.hostAddress = 1;
            l.portOpen = 1;
            // Minutes between stored records: 5 in normal state and 2 while the device is in
            // alarm. Many of the times in the tests are chosen around these two numbers.
            l.recordNormal = 5;
            l.recordAlarm = 2;
            l.groupCount = 1;
            // The last number, 101, is the one addDevice puts into groupId. Through it an alarm
            // row gets the room name of this group.
            l.groups[0] = {"冷库", 1, 0, 101};
        });
        thread_ =
            std::make_unique<acquisition::CMyThread>(table_, state_, locks_, bus_, [this](const auto& m) {
                // In the test that starts the thread the callback can run on that thread, so the
                // list is guarded here and in windowMessages().
                std::lock_guard lock(mutex_);
                windowMessages_.push_back(m.id);
            });
    }
    void TearDown() override {
        // The thread object goes first, since it uses the clock and a callback into this fixture.
        // The clock pointer is reset next because clock_ dies with the fixture.
        thread_.reset();
        platform::setClock(nullptr);
        store::clearAccount();
    }

    // Device slot j with number n at list position j; a row in the device table.
    void addDevice(int j, int number, test_support::FakeBus::Logger logger, float lower1 = 0,
                   float upper1 = 50) {
        // Position and number are different things: the bus reads a logger by its position j,
        // while downloads, record tables and messages go by its number.
        table_.write([&](acquisition::LineTableData& t) {
            auto& d = t.lines[0].devices[static_cast<std::size_t>(j)];
            d.number = static_cast<std::uint16_t>(number);
            d.deviceid = j;
            d.deviceLineId = 1;
            d.deviceName = "设备" + std::to_string(number);
            d.enable1 = 1;
            d.lower1 = lower1;
            d.upper1 = upper1;
            // Channel 2 is switched off, so the fixed 40.0 in it raises no alarm and every alarm
            // in these tests comes from channel 1.
            d.enable2 = 0;
            d.groupId = 101;
            d.viewKey = j + 1;
            t.lines[0].deviceCount = std::max(t.lines[0].deviceCount, j + 1);
        });
        bus_.setLogger(kPort, j, number, logger);
        // The row starts with a DownLastTime of 08:00, which makes it visible whether a pass has
        // moved it. The slot's lastRecordTime is left alone, so the first pass finds a record due
        // at once.
        ASSERT_TRUE(
            db_.exec("insert into Clemvordevicetable (DeviceEraseSign,deviceid,LineID,DeviceName,"
                     "DeviceNumber,AlarmGetSign,DownLastTime) values (0," +
                     std::to_string(j) + ",1,'d'," + std::to_string(number) + ",0,'2014-09-17 08:00:00');"))
            << db_.lastError();
    }

    void pass() { thread_->handle(platform::Message(MSG_SCAN_PASS)); }

    acquisition::DeviceSlot slot(int j) { return table_.device({0, j}); }

    store::Result records(int n) {
        return db_.query("select * from Clemvordatatable_" + std::to_string(n) + " order by RecordDataTime;");
    }
    store::Row deviceRow(int number) {
        store::Result r =
            db_.query("select * from Clemvordevicetable where DeviceNumber=" + std::to_string(number));
        return r.first();
    }
    int count(const std::string& sql) { return db_.query(sql).first().toInt(0); }
    // Counts the notices since the start of the test; nothing empties the list between passes.
    int windowMessages() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(windowMessages_.size());
    }

    store::Session db_;
    platform::FakeClock clock_;
    test_support::FakeBus bus_;
    acquisition::LineTable table_;
    acquisition::AcquisitionState state_;
    acquisition::BusLocks locks_;
    std::unique_ptr<acquisition::CMyThread> thread_;
    std::mutex mutex_;
    std::vector<int> windowMessages_;
};

// The live value and the recorded value are set apart because the pass uses them for different
// things: the live one decides the status, the recorded one goes into the record table.
test_support::FakeBus::Logger logger(float v1, const char* recordTime, float r1) {
    test_support::FakeBus::Logger l;
    l.value1 = v1;
    l.value2 = 40.0f;
    l.recordTime = recordTime;
    l.record1 = r1;
    l.record2 = 40.0f;
    return l;
}

TEST_F(ScanPass, StoresARecordPerDeviceAtItsInterval) {
    addDevice(0, 5, logger(21.3f, "2014-09-17 10:25", 21.3f));
    addDevice(1, 7, logger(22.0f, "2014-09-17 10:24", 22.0f));
    pass();
    auto r5 = records(1005);
    ASSERT_EQ(r5.rowCount(), 1u);
    // The row bears the logger's own record minute, not the PC time of the pass, which is
    // 10:25:30.
    EXPECT_EQ(r5.first().text(store::record_col::RecordDataTime), "2014-09-17 10:25:00");
    EXPECT_EQ(r5.first().text(store::record_col::CHL1), "21.3");
    EXPECT_EQ(r5.first().text(store::record_col::AlarmSign), "0");
    EXPECT_EQ(records(1007).rowCount(), 1u);
    EXPECT_EQ(deviceRow(5).text(store::device_col::DownLastTime), "2014-09-17 10:25:00");
    EXPECT_EQ(slot(0).lastRecordTime, platform::fromLocalTime({2014, 9, 17, 10, 25, 0}));
    EXPECT_EQ(slot(0).status, DeviceStatus::Normal);
    EXPECT_EQ(slot(0).goodReads, 1);
    EXPECT_EQ(state_.lastUpdatedDevice.load(), 2);
    EXPECT_EQ(state_.busyCode.load(), 0);
    EXPECT_TRUE(locks_.a.isFree());

    // 10:29:59 is 4 whole minutes after the 10:25 record: not yet due.
    bus_.changeLogger(kPort, 0, [](auto& l) { l.recordTime = "2014-09-17 10:30"; });
    clock_.setLocal({2014, 9, 17, 10, 29, 59});
    // Without this the download of the first pass would still be in the list and fail the check
    // below.
    bus_.clearCalls();
    pass();
    // A find from position 0 that must not return 0 means that no call begins with this text. The
    // live read of the device is still allowed; just the download for number 5 must be missing.
    for (const auto& c : bus_.calls()) EXPECT_NE(c.rfind("download 3 1 5", 0), 0u) << c;
    clock_.setLocal({2014, 9, 17, 10, 30, 0});
    pass();
    EXPECT_EQ(records(1005).rowCount(), 2u);
    EXPECT_EQ(deviceRow(5).text(store::device_col::DownLastTime), "2014-09-17 10:30:00");

    // The time begins at byte 4 with the year, which is 34 for 2014 here and not 14 as in the
    // upload start bytes. Month, day, hour and minute follow as plain numbers.
    auto latest = acquisition::latestReadingBytes(state_.latestReadings.get(5));
    EXPECT_EQ(std::vector<int>(latest.begin() + 4, latest.begin() + 9),
              (std::vector<int>{34, 9, 17, 10, 30}));
}

TEST_F(ScanPass, TheSameRecordFetchedTwiceLeavesOneRow) {
    addDevice(0, 5, logger(21.0f, "2014-09-17 10:25", 21.0f));
    pass();
    // Forgetting the last record time makes a record due again, so the second pass fetches the
    // same 10:25 record and the table has to absorb it.
    table_.write([](auto& t) { t.lines[0].devices[0].lastRecordTime = 0; });
    pass();
    EXPECT_EQ(records(1005).rowCount(), 1u);
}

TEST_F(ScanPass, ConfirmedAlarmSignsRecordsWritesRowsAndNotifies) {
    // With no delay the first reading out of limits confirms the alarm within the same pass.
    state_.alarmDelay = 0;
    // Channel 1 equal to its upper limit counts as out of limits.
    addDevice(0, 5, logger(50.0f, "2014-09-17 10:25", 50.0f));
    pass();
    EXPECT_EQ(slot(0).status, DeviceStatus::Alarm);
    EXPECT_EQ(slot(0).alarmRaised, 1);
    auto r = records(1005);
    ASSERT_EQ(r.rowCount(), 1u);
    // The sign tells the direction: "2" for above the upper limit, "1" for below the lower one and
    // "0" for no alarm.
    EXPECT_EQ(r.first().text(store::record_col::AlarmSign), "2");
    // The alarm is also kept in the device row, so it is known outside the slot in memory.
    EXPECT_EQ(deviceRow(5).toInt(store::device_col::AlarmGetSign), 1);
    store::Result alarms = db_.query("select * from Clemvoralarmtable;");
    ASSERT_EQ(alarms.rowCount(), 1u);
    const store::Row& a = alarms.first();
    EXPECT_EQ(a.text(store::alarm_col::RecordTime), "2014-09-17 10:25:00");
    EXPECT_EQ(a.text(store::alarm_col::Event), "上限超标");
    EXPECT_EQ(a.text(store::alarm_col::RoomName), "冷库");
    EXPECT_EQ(a.text(store::alarm_col::LineName), "一号线");
    EXPECT_EQ(a.toInt(store::alarm_col::Channel), 1);
    // One notice comes per pass that finds the alarm, independent of whether a row is written, as
    // the second pass shows.
    EXPECT_EQ(windowMessages(), 1);

    // Passes within the same minute: no further alarm row, but the notice repeats.
    clock_.setLocal({2014, 9, 17, 10, 25, 50});
    pass();
    EXPECT_EQ(count("select count(*) from Clemvoralarmtable;"), 1);
    EXPECT_EQ(windowMessages(), 2);
    // Rows come with stored records: the alarm interval (2) has not passed
    // at 10:26, so no record and no row.
    clock_.setLocal({2014, 9, 17, 10, 26, 5});
    bus_.changeLogger(kPort, 0, [](auto& l) { l.recordTime = "2014-09-17 10:26"; });
    pass();
    EXPECT_EQ(count("select count(*) from Clemvoralarmtable;"), 1);
    // The logger records every minute (interval below 2): a row a minute.
    table_.write([](auto& t) { t.lines[0].recordAlarm = 1; });
    // With an interval of 1 the 10:26 record is due one minute after 10:25, so the pass stores it
    // and adds the second alarm row.
    clock_.setLocal({2014, 9, 17, 10, 26, 10});
    pass();
    EXPECT_EQ(count("select count(*) from Clemvoralarmtable;"), 2);
    // With a longer logger interval, every 2 minutes of record time.
    table_.write([](auto& t) { t.lines[0].devices[0].recordInterval = 5; });
    // All three minutes bring a record, but alarm rows appear for 10:27 and 10:29 and not for
    // 10:28. The row for 10:27 comes although 10:26 already has one, so the two minutes are not
    // counted from the 10:26 row.
    for (int minute : {27, 28, 29}) {
        clock_.setLocal({2014, 9, 17, 10, minute, 10});
        bus_.changeLogger(kPort, 0,
                          [minute](auto& l) { l.recordTime = "2014-09-17 10:" + std::to_string(minute); });
        pass();
    }
    store::Result rows = db_.query("select RecordTime,Value from Clemvoralarmtable order by RecordTime;");
    ASSERT_EQ(rows.rowCount(), 4u);
    EXPECT_EQ(rows.rows[2].text(0), "2014-09-17 10:27:00");
    EXPECT_EQ(rows.rows[3].text(0), "2014-09-17 10:29:00");
}

// An alarm row is the record that raised it: the live reading of 10:25:40
// is out of limits, but the logger's 10:25 record (taken before the value
// rose) is not, so no row says 10:25; the 10:26 record bears the value and
// gives the row with its own time and value, as the readings show them.
TEST_F(ScanPass, AnAlarmRowHasTheTimeAndValueOfTheRecordThatRaisedIt) {
    state_.alarmDelay = 0;
    table_.write([](auto& t) { t.lines[0].recordAlarm = 1; });
    clock_.setLocal({2014, 9, 17, 10, 25, 40});
    // The upper limit is 20: the live 23.8 is above it and the recorded 16.5 is not, so status and
    // record disagree in this pass.
    addDevice(0, 5, logger(23.8f, "2014-09-17 10:25", 16.5f), 0, 20);
    // A logger interval below 2 allows an alarm row every minute, so the 10:26 record is not held
    // back by the two-minute spacing.
    table_.write([](auto& t) { t.lines[0].devices[0].recordInterval = 1; });
    pass();
    EXPECT_EQ(slot(0).status, DeviceStatus::Alarm) << "the live reading confirms the alarm";
    // The sign follows the record's own value and not the device status, which is already Alarm at
    // this point.
    EXPECT_EQ(records(1005).first().text(store::record_col::AlarmSign), "0");
    EXPECT_EQ(count("select count(*) from Clemvoralarmtable;"), 0);

    clock_.setLocal({2014, 9, 17, 10, 26, 5});
    bus_.changeLogger(kPort, 0, [](auto& l) {
        l.recordTime = "2014-09-17 10:26";
        l.record1 = 23.8f;
    });
    pass();
    store::Result alarms = db_.query("select RecordTime,Value,Event from Clemvoralarmtable;");
    ASSERT_EQ(alarms.rowCount(), 1u);
    EXPECT_EQ(alarms.first().text(0), "2014-09-17 10:26:00");
    EXPECT_DOUBLE_EQ(alarms.first().toDouble(1), 23.8);
    EXPECT_EQ(alarms.first().text(2), "上限超标");
    // Every alarm row is a record with an alarm sign, at the same minute and value.
    EXPECT_EQ(count("select count(*) from Clemvoralarmtable a join Clemvordatatable_1005 r on "
                    "r.RecordDataTime=a.RecordTime and r.CHL1=a.Value and r.AlarmSign='2';"),
              1);
}

TEST_F(ScanPass, AlarmDelayOfMinutesOnTheFakeClock) {
    // The delay is counted in clock minutes, not in elapsed seconds. The value is first out of
    // limits at 10:25:30 and the alarm is confirmed at 10:28:00, since 28 - 25 = 3, although just
    // two and a half minutes have passed.
    state_.alarmDelay = 3;
    addDevice(0, 5, logger(-1.0f, "2014-09-17 10:25", -1.0f));
    pass();
    EXPECT_EQ(slot(0).status, DeviceStatus::Stopped) << "pending: the status stays as it was";
    EXPECT_EQ(records(1005).first().text(store::record_col::AlarmSign), "0") << "not yet an alarm";
    EXPECT_EQ(count("select count(*) from Clemvoralarmtable;"), 0);
    // The last second before the minute changes: 27 - 25 = 2 is still below the delay of 3.
    clock_.setLocal({2014, 9, 17, 10, 27, 59});
    pass();
    EXPECT_EQ(slot(0).status, DeviceStatus::Stopped);
    EXPECT_EQ(count("select count(*) from Clemvoralarmtable;"), 0);
    clock_.setLocal({2014, 9, 17, 10, 28, 0});
    bus_.changeLogger(kPort, 0, [](auto& l) { l.recordTime = "2014-09-17 10:28"; });
    pass();
    EXPECT_EQ(slot(0).status, DeviceStatus::Alarm);
    EXPECT_EQ(db_.query("select Event from Clemvoralarmtable;").first().text(0), "下限超标");
    // The alarm record interval (2) now applies: the 10:28 record was due.
    store::Result r = records(1005);
    ASSERT_EQ(r.rowCount(), 2u);
    // The 10:28 record comes three minutes after 10:25, too early for the normal interval of 5 but
    // late enough for the alarm interval of 2. The status must therefore change before the pass
    // decides whether a record is due.
    EXPECT_EQ(r.rows[1].text(store::record_col::AlarmSign), "1");
}

TEST_F(ScanPass, BothValuesZeroNeverConfirm) {
    state_.alarmDelay = 0;
    test_support::FakeBus::Logger l = logger(0.0f, "2014-09-17 10:25", 0.0f);
    // Both channels have to be zero for this case. The lower limit is 10, so channel 1 alone would
    // be out of limits and, with a delay of 0, confirmed at once.
    l.value2 = 0.0f;
    addDevice(0, 5, l, 10.0f, 50.0f);
    pass();
    EXPECT_EQ(slot(0).status, DeviceStatus::Stopped) << "the status stays as it was";
    EXPECT_EQ(slot(0).alarmPendingSince[0], 14) << "but the pending minute is set";
    EXPECT_EQ(count("select count(*) from Clemvoralarmtable;"), 0);
    EXPECT_EQ(windowMessages(), 0);
}

TEST_F(ScanPass, SilentLoggerBecomesNoAnswerAndItsLineIsReopened) {
    addDevice(0, 5, logger(21.0f, "2014-09-17 10:25", 21.0f));
    // The second logger keeps answering, which shows that one silent device is enough to have the
    // whole line closed and opened again.
    addDevice(1, 7, logger(22.0f, "", 0));
    bus_.changeLogger(kPort, 0, [](auto& l) { l.answering = false; });
    // Three failed passes just count up and leave the device alone. The fourth sets NoAnswer,
    // starts the count again at 0 and asks for the line to be reopened.
    for (int i = 1; i <= 3; ++i) {
        pass();
        EXPECT_EQ(slot(0).noAnswerCount, i);
    }
    pass();
    EXPECT_EQ(slot(0).status, DeviceStatus::NoAnswer);
    EXPECT_EQ(slot(0).noAnswerCount, 0);
    EXPECT_EQ(slot(0).reopenRequest, 1);

    // Next pass: the line is marked disconnected and left before any read.
    bus_.clearCalls();
    pass();
    EXPECT_TRUE(bus_.calls().empty());
    EXPECT_EQ(state_.lineDisconnected[0].disconnected.load(), 1);
    // The port is kept beside the flag, so the pass that reopens the line knows which one to close
    // and open.
    EXPECT_EQ(state_.lineDisconnected[0].port.load(), kPort);
    // The pass after closes and reopens the port and leaves the line again.
    bus_.changeLogger(kPort, 0, [](auto& l) { l.answering = true; });
    pass();
    // The exact list matters: a read in this pass would show up as a third entry.
    EXPECT_EQ(bus_.calls(), (std::vector<std::string>{"close 3", "open 3"}));
    EXPECT_EQ(state_.lineDisconnected[0].disconnected.load(), 0);
    // Then the line is read as usual.
    bus_.clearCalls();
    pass();
    EXPECT_EQ(bus_.calls().front(), "read 3 1 0");
    EXPECT_EQ(slot(0).status, DeviceStatus::Normal);
}

TEST_F(ScanPass, APortThatCannotBeReopenedStaysDisconnected) {
    addDevice(0, 5, logger(21.0f, "", 0));
    // Sets the state that a silent logger would lead to after several passes, so the test can
    // begin at the reopening.
    state_.lineDisconnected[0].port = kPort;
    state_.lineDisconnected[0].disconnected = 1;
    bus_.forbidPort(kPort);
    pass();
    pass();
    EXPECT_EQ(state_.lineDisconnected[0].disconnected.load(), 1);
    // Each pass tries a full close and open again. The flag stays at 1 after a failure, and that
    // is what brings the next attempt.
    EXPECT_EQ(bus_.calls(), (std::vector<std::string>{"close 3", "open 3", "close 3", "open 3"}));
}

TEST_F(ScanPass, WebServiceLineAndClosedLinesAreNeverRead) {
    addDevice(0, 5, logger(21.0f, "", 0));
    table_.write([](acquisition::LineTableData& t) {
        t.lineCount = 3;
        t.lines[1] = t.lines[0];
        t.lines[1].lineId = acquisition::kWebServiceLineId;
        t.lines[1].port = 4;
        t.lines[2] = t.lines[0];
        t.lines[2].lineId = 2;
        t.lines[2].port = 6;
        t.lines[2].portOpen = 0;
        t.lines[0].portOpen = 0;
    });
    bus_.allowPort(4);
    bus_.openCom(4);
    bus_.clearCalls();
    pass();
    thread_->handle(platform::Message(MSG_INITIAL_READ));
    EXPECT_TRUE(bus_.calls().empty());
}

TEST_F(ScanPass, DatabaseDownReadsNothingAndReleasesLockAndBusyCode) {
    addDevice(0, 5, logger(21.0f, "2014-09-17 10:25", 21.0f));
    // Replaces the account after the device row has been written through db_, which is already
    // connected and still works.
    store::setAccount(test_support::wrongAccount());
    // The one test here that runs the real thread. Joining it before the checks means that nothing
    // is still changing the state while it is compared.
    thread_->start();
    thread_->post(MSG_SCAN_PASS);
    thread_->post(MSG_INITIAL_READ);
    thread_->quit();
    thread_->join();
    EXPECT_TRUE(bus_.calls().empty());
    EXPECT_EQ(state_.busyCode.load(), 0);
    EXPECT_TRUE(locks_.a.isFree());
    EXPECT_EQ(slot(0).goodReads, 0);
    // The logger would have answered, so a zero here shows that the pass gave up before the bus
    // and not because of it.
    EXPECT_EQ(slot(0).lastReadTime, 0);
    EXPECT_NE(state_.databaseDownSince.load(), 0) << "the outage is kept with the time it began";
}

// A server that stops answering mid-pass (here: a table another session
// holds locked) ends the pass's statements after the time limit, is logged,
// and the next pass stores again.
TEST_F(ScanPass, AServerThatHangsEndsThePassInTimeAndTheNextPassStores) {
    addDevice(0, 5, logger(21.0f, "2014-09-17 10:25", 21.0f));
    pass();
    ASSERT_EQ(records(1005).rowCount(), 1u);
    // Set after the first good pass, so the short limit applies to the blocked one. It is global
    // to the process and has to be put back below, or later tests would run with one second.
    store::setStatementTimeout(1);
    test_support::LogCapture log;
    store::Session locker;
    ASSERT_TRUE(locker.open(test_support::testAccount()));
    // Write locks on the device table and the record table hold up both reading and writing them
    // from other sessions, which to the pass looks like a server that does not answer.
    ASSERT_TRUE(locker.exec("lock tables Clemvordevicetable write, Clemvordatatable_1005 write"))
        << locker.lastError();

    bus_.changeLogger(kPort, 0, [](auto& l) { l.recordTime = "2014-09-17 10:30"; });
    clock_.setLocal({2014, 9, 17, 10, 30, 0});
    // Measured on the steady clock because the fixture's clock stands still during the pass. The
    // bound of 10 s leaves room for several statements that each run into the 1 s limit.
    const auto start = std::chrono::steady_clock::now();
    pass();
    const auto took = std::chrono::steady_clock::now() - start;
    // Released before anything is checked, since the queries below read the locked tables and
    // would hang as well.
    ASSERT_TRUE(locker.exec("unlock tables"));
    store::setStatementTimeout(store::kDefaultStatementTimeoutSeconds);
    EXPECT_LT(took, std::chrono::seconds(10)) << "the pass waited beyond the time limit";
    EXPECT_TRUE(log.contains("no answer within 1 s")) << "the timeout is logged";
    EXPECT_EQ(state_.busyCode.load(), 0);
    EXPECT_TRUE(locks_.a.isFree());

    // The next pass tries again and stores the record.
    clock_.setLocal({2014, 9, 17, 10, 35, 0});
    bus_.changeLogger(kPort, 0, [](auto& l) { l.recordTime = "2014-09-17 10:35"; });
    pass();
    bool stored = false;
    // Looks for the 10:35 row instead of counting rows, so the result does not depend on whether
    // the 10:30 record got in after all.
    for (const auto& r : records(1005).rows)
        stored = stored || r.text(store::record_col::RecordDataTime) == "2014-09-17 10:35:00";
    EXPECT_TRUE(stored);
    EXPECT_EQ(deviceRow(5).text(store::device_col::DownLastTime), "2014-09-17 10:35:00");
}

TEST_F(ScanPass, StagingRowsOnlyWhenEnabledAndOncePerMinute) {
    addDevice(0, 5, logger(21.3f, "2014-09-17 10:25", 21.3f));
    ASSERT_TRUE(db_.exec(store::schema::createDeviceCodeTable()));
    ASSERT_TRUE(db_.exec("insert into XqvDeviceCode (DeviceID,Device_Code) values (5,'WH-0005');"));
    ASSERT_TRUE(db_.exec(store::schema::createStagingTable()));
    pass();
    EXPECT_EQ(count("select count(*) from UPLOADTEMPHUMIDITYTEM;"), 0) << "stagingEnabled is 0";

    // The first pass has shown that nothing is written while this is 0. The last record time is
    // then reset before each of the two following passes, so the same 10:25 record is handled
    // twice with staging on and must leave one row.
    state_.stagingEnabled = 1;
    table_.write([](auto& t) { t.lines[0].devices[0].lastRecordTime = 0; });
    pass();
    table_.write([](auto& t) { t.lines[0].devices[0].lastRecordTime = 0; });
    pass();
    store::Result rows =
        db_.query("select DEVICE_CODE,RECORD_DATE,RECORD_TIME,TEMPERATURE,NOTE from UPLOADTEMPHUMIDITYTEM;");
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(rows.first().text(0), "WH-0005");
    EXPECT_EQ(rows.first().text(1), "2014-09-17");
    EXPECT_EQ(rows.first().text(2), "10:25:00");
    // The reading is a float, and 21.3f is not exactly 21.3, so the comparison needs a small
    // tolerance.
    EXPECT_NEAR(rows.first().toDouble(3), 21.3, 1e-4);
    EXPECT_EQ(rows.first().text(4), "设备5");
}

TEST_F(ScanPass, RecordTimeThatIsNoDateStoresNothing) {
    addDevice(0, 5, logger(21.0f, "0000-00-00 00:00", 21.0f));
    pass();
    EXPECT_EQ(records(1005).rowCount(), 0u);
    // The time from the fixture's insert is still there: a record time that cannot be read must
    // not replace a good one, neither here nor in the slot.
    EXPECT_EQ(deviceRow(5).text(store::device_col::DownLastTime), "2014-09-17 08:00:00");
    EXPECT_EQ(slot(0).lastRecordTime, 0);
    // Number 0 means that the entry for device 5 was never filled.
    EXPECT_EQ(state_.latestReadings.get(5).number, 0);
}

TEST_F(ScanPass, InitialReadSetsStatusFromAlarmGetSign) {
    addDevice(0, 5, logger(21.0f, "", 0));
    addDevice(1, 7, logger(22.0f, "", 0));
    addDevice(2, 9, logger(23.0f, "", 0));
    addDevice(3, 11, logger(40.0f, "", 0));
    bus_.changeLogger(kPort, 2, [](auto& l) { l.answering = false; });
    // Any value other than 0 will do; it stands for an outage that a successful initial read has
    // to end.
    state_.databaseDownSince.store(77);
    table_.write([](auto& t) {
        // Still in alarm when a reload re-reads it: not "报警已恢复".
        t.lines[0].devices[3].alarmGetSign = 1;
        t.lines[0].devices[3].status = DeviceStatus::Alarm;
        t.lines[0].devices[1].alarmGetSign = 1;
        // A count left over from before, so the 0 expected below shows that the initial read
        // resets it.
        t.lines[0].devices[0].goodReads = 7;
        t.lines[0].devices[2].status = DeviceStatus::Stopped;
    });
    thread_->handle(platform::Message(MSG_INITIAL_READ));
    EXPECT_EQ(slot(0).status, DeviceStatus::Normal);
    EXPECT_EQ(slot(0).goodReads, 0);
    EXPECT_EQ(slot(0).batteryVoltage, 5.0f);
    EXPECT_EQ(slot(0).batteryState, acquisition::BatteryState::External);
    // Device 7 has the alarm sign but its slot is not in Alarm, so it becomes AlarmCleared. Device
    // 11 has the same sign with its status still Alarm and keeps it, although 40.0 lies within its
    // limits of 0 to 50.
    EXPECT_EQ(slot(1).status, DeviceStatus::AlarmCleared);
    EXPECT_EQ(slot(1).value1, 22.0f);
    EXPECT_EQ(slot(2).status, DeviceStatus::Stopped) << "a failed read leaves the slot";
    EXPECT_EQ(slot(2).batteryState, acquisition::BatteryState::Unknown);
    EXPECT_EQ(slot(2).lastReadTime, 0) << "nothing read yet";
    EXPECT_EQ(slot(0).lastReadTime, platform::clock().now());
    EXPECT_EQ(slot(3).status, DeviceStatus::Alarm);
    EXPECT_EQ(state_.databaseDownSince.load(), 0) << "the database answered";
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1005;"), 0) << "the initial read stores nothing";
}

}  // namespace

namespace {

// The PC clock decides which records are true: a record stamped after it is
// kept out, a newest-record time after it does not stall the records, and a
// jump of it between passes is logged.
class ScanPassClocks : public ScanPass {
protected:
    // Moves the PC clock within the hour from 10:00 on the fixture's day; going back is allowed
    // and is used by the jump test.
    void at(int minute, int second) { clock_.setLocal({2014, 9, 17, 10, minute, second}); }
    // Changes the stamp of the logger at position 0 and leaves its values as they are, so a test
    // can let the logger's clock and the PC clock drift apart.
    void recordAt(const char* time) {
        bus_.changeLogger(kPort, 0, [&](auto& l) { l.recordTime = time; });
    }
    std::time_t minute(int m) { return platform::fromLocalTime({2014, 9, 17, 10, m, 0}); }
    test_support::LogCapture log_;
};

}  // namespace

TEST_F(ScanPassClocks, ARecordStampedAfterThePcClockIsNotStoredAndTheGapStartsAtTheLastRealMinute) {
    addDevice(0, 5, logger(21.0f, "2014-09-17 10:25", 21.0f));
    pass();
    ASSERT_EQ(records(1005).rowCount(), 1u);
    // The host was set 12 minutes ahead.
    recordAt("2014-09-17 10:42");
    // Five minutes after the 10:25 record, so a new one is due and fetched. Its stamp of 10:42 is
    // still ahead of 10:30:10.
    at(30, 10);
    pass();
    EXPECT_EQ(records(1005).rowCount(), 1u) << "the future record is not stored";
    EXPECT_TRUE(
        log_.contains("record device 1005 2014-09-17 10:42:00 is stamped after the PC clock "
                      "2014-09-17 10:30:10; not stored"));
    EXPECT_EQ(deviceRow(5).text(store::device_col::DownLastTime), "2014-09-17 10:25:00");
    // The newest time must not move with a refused record. At 10:42 it would make the real record
    // of 10:36 look older than the last one and hide the gap.
    EXPECT_EQ(slot(0).lastRecordTime, minute(25));
    // Its clock set right again: the next real record enters the gap from
    // the last real minute.
    recordAt("2014-09-17 10:36");
    at(36, 5);
    pass();
    EXPECT_EQ(records(1005).rowCount(), 2u);
    // The gap takes in both ends: with records at 10:25 and 10:36 the missing minutes are 10:26 to
    // 10:35.
    EXPECT_EQ(
        count("select count(*) from ClemvorGapTable where DeviceNumber=5 and GapFrom='2014-09-17 10:26:00' "
              "and GapTo='2014-09-17 10:35:00';"),
        1);
}

TEST_F(ScanPassClocks, ANewestRecordTimeLaterThanThePcClockDoesNotStallTheRecords) {
    // The PC clock went back 12 minutes after the hosts and the last record
    // had followed it.
    addDevice(0, 5, logger(21.0f, "2014-09-17 10:25", 21.0f));
    ASSERT_TRUE(
        db_.exec("update Clemvordevicetable set DownLastTime='2014-09-17 10:37:00' where DeviceNumber=5;"));
    // The slot gets the same time as the database row, 10:37 against a PC clock of 10:25:30.
    // Counted plainly, the last record would be minus 12 minutes old and the next one due at
    // 10:42.
    table_.write([&](auto& t) { t.lines[0].devices[0].lastRecordTime = minute(37); });
    pass();
    ASSERT_EQ(records(1005).rowCount(), 1u) << "a record is due at once";
    EXPECT_EQ(records(1005).first().text(store::record_col::RecordDataTime), "2014-09-17 10:25:00");
    EXPECT_EQ(deviceRow(5).text(store::device_col::DownLastTime), "2014-09-17 10:25:00");
    // The newest time is moved back to the stored record, so the following intervals are counted
    // from 10:25.
    EXPECT_EQ(slot(0).lastRecordTime, minute(25));
    EXPECT_TRUE(
        log_.contains("device 1005: its newest record time 2014-09-17 10:37:00 is later than the PC clock"));
    EXPECT_EQ(count("select count(*) from ClemvorGapTable;"), 0) << "nothing was missed";
}

TEST_F(ScanPassClocks, AJumpOfThePcClockBetweenPassesIsLogged) {
    addDevice(0, 5, logger(21.0f, "2014-09-17 10:25", 21.0f));
    pass();
    at(25, 50);
    pass();
    EXPECT_FALSE(log_.contains("the PC clock jumped")) << "20 s between passes is no jump";
    // From 10:25:50 to 10:37:50 is 12 minutes, the 720 s in the message. Going back to 10:25:50
    // gives the same number with the other direction.
    at(37, 50);
    pass();
    EXPECT_TRUE(log_.contains("scan pass: the PC clock jumped forward by 720 s since the last pass"));
    at(25, 50);
    pass();
    EXPECT_TRUE(log_.contains("scan pass: the PC clock jumped back by 720 s since the last pass"));
}
