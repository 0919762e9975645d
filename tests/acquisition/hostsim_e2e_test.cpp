// End to end: the station core with the real libloggerbus.so talks to
// simulated line hosts on pseudo-terminals and stores into the private
// MariaDB. Scan passes are posted directly instead of waiting for timer 5.
#include "support/bus_station.h"
#include "support/fake_bus.h"
#include "support/hostsim_configs.h"
#include "support/library_bus.h"
#include "support/log_capture.h"
#include "support/qt_app.h"
#include "support/station_rows.h"
#include "support/wait.h"

#include "acquisition/library_bus.h"
#include "acquisition/messages.h"
#include "station/core/station_core.h"

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/schema.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using acquisition::DeviceStatus;
using acquisition::MSG_SCAN_PASS;

// Steps a complete station core by hand: a test starts a host with chosen loggers, inserts line
// and device rows, starts the core, then posts scan passes and drains the messages after each.
// Host and rows must be there before the start, which already reads the loggers once. Results are
// checked in the core's device slots, in the database and in the host's list of exchanges, where a
// count taken before and after a pass shows whether the station asked at all.
constexpr int kPort = 3;

using test_support::logger;

class EndToEnd : public test_support::BusStationTest {
protected:
    // The handler is set before start() so that notices sent during the start are caught too.
    // Draining lets the initial read finish before the test goes on.
    void startCore() {
        core_ = test_support::libraryBusCore();
        core_->setWindowMessageHandler([this](const platform::Message& m) { notices_.push_back(m.id); });
        core_->start();
        drain();
    }

    // Returns after the posted pass has been worked off, so slots, tables and exchanges can be
    // compared right away. A failed post ends only this helper, not the calling test.
    void pass() {
        ASSERT_TRUE(core_->post(MSG_SCAN_PASS));
        drain();
    }

    // A record in the logger's memory at the current minute.
    void recordNow(int number, double v1, double v2) {
        // Live readings come from the logger's configured values, while stored rows come from
        // records in its memory. Tests that check rows therefore give the same values in both
        // places.
        ASSERT_TRUE(host_->insertRecord(number, std::time(nullptr), v1, v2));
    }

    // Takes list positions from 0 and returns a copy, so it has to be called again after a pass to
    // see what changed.
    acquisition::DeviceSlot slot(int line, int device) { return core_->lineTable().device({line, device}); }
    store::Result records(int n) {
        return db_.query("select * from Clemvordatatable_" + std::to_string(n) + " order by RecordDataTime;");
    }
    int count(const std::string& sql) { return db_.query(sql).first().toInt(0); }
    // A negative reg counts the command for every register. For ReadInput each list position takes
    // two registers: position 0 starts at 0, position 1 at 2.
    std::size_t exchanges(hostsim::Command c, int reg = -1) {
        std::size_t n = 0;
        for (const auto& e : host_->exchanges())
            if (e.command == c && (reg < 0 || e.reg == reg)) ++n;
        return n;
    }

    // Message ids in order of arrival. Nothing clears the list, so its size is the total since the
    // core started.
    std::vector<int> notices_;
};

TEST_F(EndToEnd, APassStoresARecordPerDeviceAtItsIntervalWithItsAlarmSign) {
    startHost({logger(5, 25.0, 60.0), logger(7, 50.0, 60.0)});
    test_support::insertLine(
        db_, {.lineId = 1, .name = "一号线", .port = kPort, .recordNormal = 5, .recordAlarm = 2});
    test_support::insertGroup(db_, 1, 101, "冷库");
    // A last record from 2014 is far older than the 5-minute interval, so the first pass must
    // fetch.
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = "2014-09-17 10:00:00"});
    // Channel 1 of number 7 reads exactly its upper limit.
    test_support::insertDevice(db_, {.lineId = 1,
                                     .number = 7,
                                     .deviceid = 1,
                                     .name = "冷库二",
                                     .upper1 = 50,
                                     .downLastTime = "2014-09-17 10:00:00",
                                     .roomId = 101});
    recordNow(5, 25.0, 60.0);
    recordNow(7, 50.0, 60.0);
    startCore();
    EXPECT_EQ(slot(0, 0).status, DeviceStatus::Normal) << "the initial read";

    pass();
    store::Result r5 = records(1005), r7 = records(1007);
    ASSERT_EQ(r5.rowCount(), 1u);
    ASSERT_EQ(r7.rowCount(), 1u);
    EXPECT_EQ(r5.first().text(store::record_col::AlarmSign), "0");
    EXPECT_DOUBLE_EQ(r5.first().toDouble(store::record_col::CHL1), 25.0);
    // A reading equal to the limit already counts as over it: 50.0 against upper1 = 50. Device 5
    // at 25.0 keeps sign 0.
    EXPECT_EQ(r7.first().text(store::record_col::AlarmSign), "2");
    std::string recordTime = r5.first().text(store::record_col::RecordDataTime);
    store::Result dev =
        db_.query("select DownLastTime,AlarmGetSign from Clemvordevicetable order by DeviceNumber;");
    EXPECT_EQ(dev.rows[0].text(0), recordTime) << "DownLastTime advances to the stored record";
    EXPECT_EQ(dev.rows[0].toInt(1), 0);
    EXPECT_EQ(dev.rows[1].toInt(1), 1) << "AlarmGetSign while the alarm is confirmed";
    // The slot in memory must agree with the database, so the stored text is turned back into a
    // time_t and compared.
    EXPECT_EQ(slot(0, 0).lastRecordTime, platform::fromLocalTime(*store::scanDateTime(recordTime)));
    EXPECT_EQ(slot(0, 1).status, DeviceStatus::Alarm);

    store::Result alarms = db_.query("select Event,Channel,RoomName,DeviceNumber from Clemvoralarmtable;");
    ASSERT_EQ(alarms.rowCount(), 1u);
    EXPECT_EQ(alarms.first().text(0), "上限超标");
    // The room name comes from group 101, which the device row refers to by roomId.
    EXPECT_EQ(alarms.first().text(2), "冷库");
    EXPECT_EQ(alarms.first().toInt(3), 7);
    EXPECT_EQ(notices_, std::vector<int>{acquisition::MSG_ALARM_SOUND_PLAY});

    // The week before, from the old DownLastTime, went into the gap list;
    // its refill runs between passes. Once it is through:
    for (int i = 0; i < 600 && count("select count(*) from ClemvorGapTable where GapState=0;") != 0; ++i)
        drain();
    ASSERT_EQ(count("select count(*) from ClemvorGapTable where GapState=0;"), 0);
    // The next pass comes before either interval has passed: no fetch.
    std::size_t fetches = exchanges(hostsim::Command::GetData);
    pass();
    EXPECT_EQ(exchanges(hostsim::Command::GetData), fetches);
    EXPECT_EQ(records(1005).rowCount(), 1u);
    // Alarm rows come with stored records: none without a fetch.
    EXPECT_EQ(count("select count(*) from Clemvoralarmtable;"), 1);
    // Two passes give two notices, although there is still just one alarm row.
    EXPECT_EQ(notices_.size(), 2u) << "the notice repeats in every pass";
}

TEST_F(EndToEnd, AlarmDelayOfMinutesOnTheFakeClockAndBothValuesZero) {
    // Starts at the real time because recordNow stamps its record with std::time, and it is in
    // place before the core starts. From here on, delay minutes pass only through advance().
    platform::FakeClock clock(std::time(nullptr));
    platform::setClock(&clock);
    // Written before startCore so that the core starts with a delay of two minutes.
    platform::ProfileFile(platform::settingsFilePath()).writeInt("config", "AlarmDelay", 2);
    startHost({logger(5, -3.0, 40.0), logger(9, 0.0, 0.0)});
    test_support::insertLine(db_, {.lineId = 1, .port = kPort});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
    // With lower1 = 10 a reading of 0.0 is below the limit, so only the rule for two zero values
    // keeps this device out of alarm.
    test_support::insertDevice(db_, {.lineId = 1, .number = 9, .deviceid = 1, .lower1 = 10});
    // The logger's record: the alarm row comes with it once the alarm is confirmed.
    recordNow(5, -3.0, 40.0);
    startCore();
    pass();
    // The first pass at minute 0 only begins the delay. Minute 1 is still too early, and the pass
    // at minute 2 confirms the alarm.
    EXPECT_NE(slot(0, 0).status, DeviceStatus::Alarm);
    EXPECT_EQ(count("select count(*) from Clemvoralarmtable;"), 0);
    clock.advance(std::chrono::minutes(1));
    pass();
    EXPECT_NE(slot(0, 0).status, DeviceStatus::Alarm);
    clock.advance(std::chrono::minutes(1));
    pass();
    EXPECT_EQ(slot(0, 0).status, DeviceStatus::Alarm);
    EXPECT_EQ(db_.query("select Event from Clemvoralarmtable where DeviceNumber=5;").first().text(0),
              "下限超标");
    EXPECT_NE(slot(0, 1).status, DeviceStatus::Alarm) << "both values 0 never confirm";
    EXPECT_EQ(count("select count(*) from Clemvoralarmtable where DeviceNumber=9;"), 0);
}

// Follows one line through seven passes: three only count missed answers, the fourth marks the
// device, the fifth reports the line disconnected, the sixth reopens it and the seventh reads
// again. Neither the fifth nor the sixth sends a read.
TEST_F(EndToEnd, ALoggerThatStopsAnsweringGetsItsLineClosedAndReopened) {
    // Created before the core starts, so the capture covers its whole run.
    test_support::LogCapture log;
    startHost({logger(5, 25.0, 60.0)});
    test_support::insertLine(db_, {.lineId = 1, .port = kPort});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
    startCore();
    host_->setAnswering(5, false);
    for (int i = 1; i <= 3; ++i) {
        pass();
        EXPECT_EQ(slot(0, 0).noAnswerCount, i);
    }
    // The count has reached 3, and one more silent pass turns it into the NoAnswer status.
    pass();
    EXPECT_EQ(slot(0, 0).status, DeviceStatus::NoAnswer);
    // Taken after the last unanswered read, so the next two passes can be shown to add none.
    std::size_t reads = exchanges(hostsim::Command::ReadInput);
    pass();
    // Index 0 is the line's list position; the port is kept beside the flag.
    EXPECT_EQ(core_->state().lineDisconnected[0].disconnected.load(), 1);
    EXPECT_EQ(core_->state().lineDisconnected[0].port.load(), kPort);
    EXPECT_EQ(exchanges(hostsim::Command::ReadInput), reads) << "the line is left without a read";
    // The logger answers again before the reopening pass, yet that pass still sends no read. The
    // reading waits for the pass after it.
    host_->setAnswering(5, true);
    pass();
    EXPECT_EQ(core_->state().lineDisconnected[0].disconnected.load(), 0) << "closed and reopened";
    EXPECT_EQ(exchanges(hostsim::Command::ReadInput), reads);
    pass();
    EXPECT_EQ(exchanges(hostsim::Command::ReadInput), reads + 1) << "the reopened port works";
    EXPECT_EQ(slot(0, 0).status, DeviceStatus::Normal);
    // Shut down before the lines are copied, so that the core adds nothing to the log afterwards.
    core_->shutdown();
    const std::vector<std::string> logged = log.lines();
    // One line each in the station's log.
    auto has = [&](const std::string& text) {
        return std::find(logged.begin(), logged.end(), text) != logged.end();
    };
    EXPECT_TRUE(has("device 1005 does not answer"));
    EXPECT_TRUE(has("line 1 COM3 disconnected"));
    EXPECT_TRUE(has("line 1 COM3 reopened"));
}

TEST_F(EndToEnd, TheWebServiceLineIsNeverRead) {
    // Logger 7 exists and would answer, so the missing reads at the end are the station's choice
    // and not a silent device.
    startHost({logger(5, 25.0, 60.0), logger(7, 25.0, 60.0)});
    test_support::insertLine(db_, {.lineId = 1, .port = kPort});
    // The web-service line names the same port; its switch (ModularAddr) is on.
    test_support::insertLine(db_, {.lineId = 19, .port = kPort, .hostAddress = 1});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
    test_support::insertDevice(db_, {.lineId = 19, .number = 7, .deviceid = 1});
    startCore();
    // The web-service line is marked open, so a closed port cannot be the reason that it is left
    // out.
    EXPECT_EQ(core_->lineTable().read([](const auto& t) { return int(t.lines[1].portOpen); }), 1);
    pass();
    pass();
    // Shows that the passes did read the ordinary line; without this the zero count below would
    // prove little.
    EXPECT_GT(exchanges(hostsim::Command::ReadInput, 0), 0u);
    EXPECT_EQ(exchanges(hostsim::Command::ReadInput, 2), 0u) << "list position 1 is the web-service device's";
}

TEST_F(EndToEnd, ADatabaseThatIsDownMakesThePassReadNothing) {
    startHost({logger(5, 25.0, 60.0)});
    test_support::insertLine(db_, {.lineId = 1, .port = kPort});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
    startCore();
    // Changed only after the start, so the core has its lines and devices loaded and just the pass
    // meets the failure.
    store::setAccount(test_support::wrongAccount());
    std::size_t before = host_->exchangeCount();
    pass();
    EXPECT_EQ(host_->exchangeCount(), before);
    // A pass that gives up early must still clear the busy code and release the bus lock, or the
    // next pass could not run.
    EXPECT_EQ(core_->state().busyCode.load(), 0);
    EXPECT_TRUE(core_->busLocks().a.isFree());
    store::setAccount(test_support::testAccount());
    pass();
    EXPECT_GT(host_->exchangeCount(), before) << "the next pass with the database back reads again";
}

TEST_F(EndToEnd, StagingRowsWhenEnabled) {
    startHost({logger(5, 21.5, 55.0)});
    test_support::insertLine(db_, {.lineId = 1, .port = kPort});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .name = "冷库一"});
    ASSERT_TRUE(db_.exec(store::schema::createDeviceCodeTable()));
    // Links device number 5 to the code that the staging row must carry.
    ASSERT_TRUE(db_.exec("insert into XqvDeviceCode (DeviceID,Device_Code) values (5,'WH-0005');"));
    recordNow(5, 21.5, 55.0);
    startCore();
    // Switched on in the running core, before the first pass stores its record.
    core_->state().stagingEnabled = 1;
    pass();
    store::Result rows = db_.query("select DEVICE_CODE,TEMPERATURE,HUMIDTY,NOTE from UPLOADTEMPHUMIDITYTEM;");
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(rows.first().text(0), "WH-0005");
    EXPECT_NEAR(rows.first().toDouble(1), 21.5, 1e-4);
    EXPECT_NEAR(rows.first().toDouble(2), 55.0, 1e-4);
    EXPECT_EQ(rows.first().text(3), "冷库一");
    // Looked up by device number. Values are whole tenths: 21.5 becomes 215 and 55.0 becomes 550.
    auto latest = core_->state().latestReadings.get(5);
    EXPECT_EQ(latest.number, 5);
    EXPECT_EQ(latest.tenths1, 215);
    EXPECT_EQ(latest.tenths2, 550);
}

TEST_F(EndToEnd, ReadingsAtTheEdgesOfTheWireRangeAndMissingReadingsAreStoredAsTheyCame) {
    // Live values are signed tenths of 16 bits; the record's text field holds
    // four characters, so the host's memory keeps 3276 and -999 of them.
    startHost({logger(5, 3276.7, -3276.8), logger(7, 1000.0, 1000.0)});
    test_support::insertLine(db_, {.lineId = 1, .port = kPort});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .enable2 = 1});
    test_support::insertDevice(db_, {.lineId = 1, .number = 7, .deviceid = 1});
    recordNow(5, 3276.7, -3276.8);
    recordNow(7, 1000.0, 1000.0);
    startCore();
    pass();
    // The slot holds the live reading, so it keeps the full 3276.7 that the four-character record
    // cannot.
    EXPECT_FLOAT_EQ(slot(0, 0).value1, 3276.7f);
    EXPECT_FLOAT_EQ(slot(0, 0).value2, -3276.8f);
    EXPECT_FLOAT_EQ(slot(0, 1).value1, 1000.0f) << "the missing reading stays recognisable";

    store::Result r5 = records(1005), r7 = records(1007);
    ASSERT_EQ(r5.rowCount(), 1u);
    ASSERT_EQ(r7.rowCount(), 1u);
    // The stored row follows the record text: 3276.7 loses its decimal, and -3276.8 becomes -999,
    // the lowest number that fits four characters.
    EXPECT_DOUBLE_EQ(r5.first().toDouble(store::record_col::CHL1), 3276.0);
    EXPECT_DOUBLE_EQ(r5.first().toDouble(store::record_col::CHL2), -999.0);
    EXPECT_DOUBLE_EQ(r7.first().toDouble(store::record_col::CHL1), 1000.0);
    EXPECT_DOUBLE_EQ(r7.first().toDouble(store::record_col::CHL2), 1000.0);
    EXPECT_EQ(slot(0, 0).status, DeviceStatus::Alarm) << "far over the upper limit";

    // And the station goes on: the next pass reads both again.
    std::size_t reads = exchanges(hostsim::Command::ReadInput);
    pass();
    // One read for each of the two loggers is the least expected; further reads would not fail the
    // test.
    EXPECT_GE(exchanges(hostsim::Command::ReadInput), reads + 2);
}

}  // namespace
