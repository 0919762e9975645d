// The configuration load and reload against the private MariaDB.
#include "support/station_rows.h"

#include "station/core/configuration_load.h"

#include "alarms/alarm_keys.h"
#include "maintenance/staging_setting.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/schema.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace station::core;
using acquisition::LineTableData;
using alarms::readAlarmSettings;
using maintenance::readStagingEnabled;
using platform::settingsFilePath;

class Configuration : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::freshDatabase(db_);
        store::setAccount(test_support::testAccount());
        platform::setMessageBoxes(&boxes_);
        std::filesystem::remove(settingsFilePath());
    }
    void TearDown() override {
        platform::setMessageBoxes(nullptr);
        store::clearAccount();
    }
    void tables() { ASSERT_TRUE(store::schema::runAll(db_, store::schema::configurationLoadStatements())); }
    std::time_t at(int day, int hour, int minute) {
        return platform::fromLocalTime({2014, 9, day, hour, minute, 0});
    }

    // The load is not handed this session, so a test can change the stored account to make the
    // load fail.
    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    acquisition::LineTable table_;
};

TEST_F(Configuration, FirstLoadCreatesTheTablesAndDefaultRows) {
    ReloadResult r = reloadConfiguration(table_, at(17, 10, 30));
    EXPECT_TRUE(r.load.opened);
    EXPECT_EQ(r.load.lines, 0);
    for (const char* t :
         {"Clemvorlinetable", "Clemvorroomtable", "Clemvordevicetable", "Clemvoralarmtable",
          "Clemvorsystrmtable", "Clemvoralarmdevicetable", "Clemvorphonenumtable", "ClemvorMachinecodetable"})
        EXPECT_TRUE(db_.query(std::string("select * from ") + t + " limit 1").ok) << t;
    EXPECT_EQ(r.system.systemName, "系统");
    EXPECT_EQ(db_.query("select count(*) from Clemvorsystrmtable").first().toInt(0), 1);
    EXPECT_EQ(db_.query("select count(*) from Clemvoralarmdevicetable").first().toInt(0), 1);
    reloadConfiguration(table_, at(17, 10, 31));
    EXPECT_EQ(db_.query("select count(*) from Clemvorsystrmtable").first().toInt(0), 1)
        << "one system row only";
    EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(Configuration, LinesGroupsAndDevicesFillTheSlots) {
    tables();
    test_support::insertLine(db_, {.lineId = 1,
                                   .name = "一号线",
                                   .port = 3,
                                   .hostAddress = 7,
                                   .recordNormal = 5,
                                   .recordAlarm = 2,
                                   .updateInterval = 4,
                                   .wired = 2,
                                   .sqlRecord = 1});
    test_support::insertLine(db_,
                             {.lineId = 2, .name = "二号线", .port = 4, .updateInterval = 0, .sqlRecord = 0});
    test_support::insertGroup(db_, 1, 101, "冷库");
    test_support::insertGroup(db_, 1, 102, "已删", 1);
    test_support::insertDevice(db_, {.lineId = 1,
                                     .number = 5,
                                     .deviceid = 0,
                                     .name = "冷库一",
                                     .probeType = 1,
                                     .alarmGetSign = 1,
                                     .enable1 = 1,
                                     .enable2 = 1,
                                     .lower1 = -20.5,
                                     .upper1 = 8,
                                     .lower2 = 10,
                                     .upper2 = 90,
                                     .recordInter = 5,
                                     .alarmDuration = 2,
                                     .downLastTime = "2014-09-17 10:25:00",
                                     .downTime3Hour = "2014-09-17 10:27:00",
                                     .roomId = 101,
                                     .sqlRecord = 1});
    test_support::insertDevice(db_, {.lineId = 1, .number = 9, .deviceid = 1, .erased = 1});
    test_support::insertDevice(db_, {.lineId = 2, .number = 200, .deviceid = 0, .roomId = 0, .sqlRecord = 0});

    // Runtime fields the load leaves alone; the state the device learnt
    // follows the device (line id and number), not its slot: device 5 of
    // line 1 sat in slot 2 before, slot 0 held a device gone since.
    table_.write([](LineTableData& t) {
        t.lineCount = 1;
        t.lines[0].deviceCount = 3;
        t.lines[0].devices[0].number = 8;
        t.lines[0].devices[0].deviceLineId = 1;
        t.lines[0].devices[0].lastReadTime = 99;
        t.lines[0].devices[2].number = 5;
        t.lines[0].devices[2].deviceLineId = 1;
        t.lines[0].devices[2].status = acquisition::DeviceStatus::Alarm;
        t.lines[0].devices[2].lastReadTime = 1234;
        t.lines[0].devices[2].value1 = 12.5f;
        t.lines[0].portOpen = 1;
        t.lines[0].devices[0].status = acquisition::DeviceStatus::NoAnswer;
        t.lines[0].devices[0].viewKey = 3;
        t.lines[0].devices[0].noAnswerCount = 2;
        t.lines[0].devices[0].alarmRaised = 1;
    });
    LoadReport report = reloadConfiguration(table_, at(17, 10, 30)).load;
    EXPECT_EQ(report.lines, 2);
    EXPECT_EQ(report.devices, 2);

    table_.read([&](const LineTableData& t) {
        EXPECT_EQ(t.lineCount, 2);
        EXPECT_EQ(t.totalDeviceCount, 2);
        EXPECT_EQ(t.databaseUpdateInterval, 3) << "the last line's 0 becomes 3";
        const auto& l = t.lines[0];
        EXPECT_EQ(l.lineName, "一号线");
        EXPECT_EQ(l.lineId, 1);
        EXPECT_EQ(l.port, 3);
        EXPECT_EQ(l.hostAddress, 7);
        EXPECT_EQ(l.wired, 2);
        EXPECT_EQ(l.recordNormal, 5);
        EXPECT_EQ(l.recordAlarm, 2);
        EXPECT_EQ(l.lineSettingsRead, 1);
        EXPECT_EQ(l.portOpen, 1);
        EXPECT_EQ(l.groupCount, 1);
        EXPECT_EQ(l.groups[0].name, "冷库");
        EXPECT_EQ(l.groups[0].groupId, 101);
        EXPECT_EQ(l.deviceCount, 1);
        const auto& d = l.devices[0];
        EXPECT_EQ(d.number, 5);
        EXPECT_EQ(d.devicePort, 3);
        EXPECT_EQ(d.deviceName, "冷库一");
        EXPECT_EQ(d.deviceLineId, 1);
        EXPECT_EQ(d.deviceid, 0);
        EXPECT_EQ(d.groupId, 101);
        EXPECT_EQ(d.probeType, 1);
        EXPECT_EQ(d.alarmGetSign, 1);
        EXPECT_EQ(d.enable1, 1);
        EXPECT_EQ(d.enable2, 1);
        EXPECT_FLOAT_EQ(d.lower1, -20.5f);
        EXPECT_FLOAT_EQ(d.upper1, 8.0f);
        EXPECT_FLOAT_EQ(d.upper2, 90.0f);
        EXPECT_EQ(d.recordInterval, 5);
        EXPECT_EQ(d.alarmInterval, 2);
        EXPECT_EQ(d.settingsRead, 1);
        EXPECT_EQ(d.lastRecordTime, at(17, 10, 25));
        EXPECT_EQ(d.nextAlarmRowTime, at(17, 10, 27));
        EXPECT_EQ(d.batteryState, acquisition::BatteryState::Unknown);
        EXPECT_EQ(d.noAnswerCount, 0);
        EXPECT_EQ(d.alarmRaised, 0);
        EXPECT_EQ(d.status, acquisition::DeviceStatus::Alarm) << "not loaded: the device's own";
        EXPECT_EQ(d.lastReadTime, 1234);
        EXPECT_FLOAT_EQ(d.value1, 12.5f);
        EXPECT_EQ(t.lines[1].devices[0].status, acquisition::DeviceStatus::Stopped)
            << "new to the slots: unread";
        EXPECT_EQ(t.lines[1].devices[0].lastReadTime, 0);
        EXPECT_EQ(d.viewKey, 3);
        EXPECT_EQ(t.lines[1].devices[0].number, 200);
        EXPECT_EQ(t.lines[1].lineSettingsRead, 0);
        EXPECT_EQ(t.lines[1].devices[0].settingsRead, 0);
    });

    std::uint64_t generation = table_.generation();
    reloadConfiguration(table_, at(17, 10, 31));
    EXPECT_EQ(table_.read([](const LineTableData& t) { return t.totalDeviceCount; }), 2) << "counted afresh";
    EXPECT_EQ(table_.generation(), generation + 1);
}

TEST_F(Configuration, WebServiceDevicesTakeTheirAddressFields) {
    tables();
    test_support::insertLine(db_, {.lineId = 19, .name = "packed", .port = 0});
    test_support::insertDevice(db_,
                               {.lineId = 19, .number = 7, .phone3Enable = 4321, .phone3Number = "A-77"});
    reloadConfiguration(table_, at(17, 10, 30));
    auto d = table_.device({0, 0});
    EXPECT_EQ(d.devicePort, 4321);
    EXPECT_EQ(d.serviceCode, "A-77");
}

TEST_F(Configuration, LostDataCheckFindsTheOldestOverdueDeviceOfAllSerialLines) {
    tables();
    test_support::insertLine(db_, {.lineId = 1, .port = 3});
    test_support::insertLine(db_, {.lineId = 2, .port = 4});
    test_support::insertLine(db_, {.lineId = 19, .port = 0});
    // At 10:30: number 5 is 5 minutes old with a 5-minute interval (overdue),
    // 6 is 4 minutes old (not), 7 on line 2 is overdue but younger than 5,
    // 8 on the web-service line is older but not checked.
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 5, .recordInter = 5, .downLastTime = "2014-09-17 08:00:00"});
    test_support::insertDevice(
        db_,
        {.lineId = 1, .number = 6, .deviceid = 1, .recordInter = 5, .downLastTime = "2014-09-17 10:26:00"});
    test_support::insertDevice(
        db_, {.lineId = 2, .number = 7, .recordInter = 5, .downLastTime = "2014-09-17 09:00:00"});
    test_support::insertDevice(
        db_, {.lineId = 19, .number = 8, .recordInter = 5, .downLastTime = "2014-09-16 00:00:00"});
    reloadConfiguration(table_, at(17, 10, 30));
    table_.read([&](const LineTableData& t) {
        EXPECT_TRUE(t.lostData);
        EXPECT_EQ(t.oldestOverdue, at(17, 8, 0));
    });

    ASSERT_TRUE(db_.exec("update Clemvordevicetable set DownLastTime='2014-09-17 10:29:00'"));
    reloadConfiguration(table_, at(17, 10, 30));
    EXPECT_FALSE(table_.read([](const LineTableData& t) { return t.lostData; }));
}

TEST_F(Configuration, RowsBeyondTheSlotsAreLeftOut) {
    tables();
    for (int i = 1; i <= 21; ++i) test_support::insertLine(db_, {.lineId = i, .port = i});
    LoadReport r = reloadConfiguration(table_, at(17, 10, 30)).load;
    EXPECT_EQ(r.lines, 20);
    EXPECT_EQ(r.droppedLines, 1);
    EXPECT_EQ(table_.lineCount(), 20);
}

TEST_F(Configuration, RowsOfAllLinesInOnePassLandInTheirLinesInRowOrder) {
    tables();
    test_support::insertLine(db_, {.lineId = 2, .name = "二号线", .port = 4});
    test_support::insertLine(db_, {.lineId = 1, .name = "一号线", .port = 3});
    test_support::insertGroup(db_, 1, 101, "甲");
    test_support::insertGroup(db_, 2, 201, "乙");
    test_support::insertGroup(db_, 1, 102, "丙");
    // Rows of both lines in turn, one of a line that is not loaded, times
    // over several hours and days.
    test_support::insertDevice(db_, {.lineId = 2, .number = 7, .downLastTime = "2014-09-17 10:25:00"});
    test_support::insertDevice(db_, {.lineId = 1, .number = 9, .downLastTime = "2014-09-17 10:59:59"});
    test_support::insertDevice(db_, {.lineId = 5, .number = 4});
    test_support::insertDevice(db_, {.lineId = 1, .number = 3, .downLastTime = "2014-09-17 11:00:00"});
    test_support::insertDevice(db_, {.lineId = 2, .number = 1, .downLastTime = "2014-09-16 10:25:00"});
    test_support::insertDevice(db_, {.lineId = 1, .number = 2, .erased = 1});
    test_support::insertDevice(db_, {.lineId = 1, .number = 8, .downLastTime = "2014-09-17 10:00:30"});
    LoadReport r = reloadConfiguration(table_, at(17, 12, 0)).load;
    EXPECT_EQ(r.lines, 2);
    EXPECT_EQ(r.devices, 5);
    table_.read([&](const LineTableData& t) {
        ASSERT_EQ(t.lines[0].lineId, 2);
        ASSERT_EQ(t.lines[0].deviceCount, 2);
        EXPECT_EQ(t.lines[0].devices[0].number, 7);
        EXPECT_EQ(t.lines[0].devices[1].number, 1);
        EXPECT_EQ(t.lines[0].devices[0].devicePort, 4);
        EXPECT_EQ(t.lines[0].devices[0].lastRecordTime, at(17, 10, 25));
        EXPECT_EQ(t.lines[0].devices[1].lastRecordTime, at(16, 10, 25));
        ASSERT_EQ(t.lines[0].groupCount, 1);
        EXPECT_EQ(t.lines[0].groups[0].name, "乙");
        ASSERT_EQ(t.lines[1].deviceCount, 3);
        EXPECT_EQ(t.lines[1].devices[0].number, 9);
        EXPECT_EQ(t.lines[1].devices[1].number, 3);
        EXPECT_EQ(t.lines[1].devices[2].number, 8);
        EXPECT_EQ(t.lines[1].devices[0].devicePort, 3);
        EXPECT_EQ(t.lines[1].devices[0].lastRecordTime, at(17, 10, 59) + 59);
        EXPECT_EQ(t.lines[1].devices[1].lastRecordTime, at(17, 11, 0));
        EXPECT_EQ(t.lines[1].devices[2].lastRecordTime, at(17, 10, 0) + 30);
        ASSERT_EQ(t.lines[1].groupCount, 2);
        EXPECT_EQ(t.lines[1].groups[0].groupId, 101);
        EXPECT_EQ(t.lines[1].groups[1].groupId, 102);
        EXPECT_EQ(t.oldestOverdue, at(16, 10, 25));
    });
}

TEST_F(Configuration, DevicesBeyondALinesSlotsAreCountedAndLeftOut) {
    tables();
    test_support::insertLine(db_, {.lineId = 1});
    test_support::insertLine(db_, {.lineId = 2});
    std::string sql = "insert into Clemvordevicetable (DeviceEraseSign,deviceid,LineID,DeviceNumber) values ";
    for (int n = 1; n <= 1001; ++n)
        sql += (n > 1 ? "," : "") + std::string("(0,0,1,") + std::to_string(n) + ")";
    ASSERT_TRUE(db_.exec(sql + ",(0,0,2,1)")) << db_.lastError();
    LoadReport r = reloadConfiguration(table_, at(17, 10, 30)).load;
    EXPECT_EQ(r.droppedDevices, 2);
    EXPECT_EQ(r.devices, 1000);
    table_.read([&](const LineTableData& t) {
        EXPECT_EQ(t.lines[0].deviceCount, 999);
        EXPECT_EQ(t.lines[0].devices[998].number, 999);
        EXPECT_EQ(t.lines[1].deviceCount, 1);
    });
}

TEST_F(Configuration, TheLoadAddsTheIndexesAnOlderDatabaseLacks) {
    tables();
    ASSERT_TRUE(db_.exec("alter table Clemvordevicetable drop index ByLineNumber"));
    // Shows that the index is really gone, so finding it after the load proves that the load made
    // it.
    ASSERT_TRUE(db_.query("show index from Clemvordevicetable where Key_name='ByLineNumber'").empty());
    reloadConfiguration(table_, at(17, 10, 30));
    EXPECT_FALSE(db_.query("show index from Clemvordevicetable where Key_name='ByLineNumber'").empty());
}

TEST_F(Configuration, NoDatabaseShowsTheNoticeAndKeepsTheSlots) {
    tables();
    test_support::insertLine(db_, {.lineId = 1});
    reloadConfiguration(table_, at(17, 10, 30));
    store::setAccount(test_support::wrongAccount());
    ReloadResult r = reloadConfiguration(table_, at(17, 10, 31));
    EXPECT_FALSE(r.load.opened);
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"无法打开数据库"});
    EXPECT_EQ(boxes_.shown()[0].caption, "提示");
    EXPECT_EQ(table_.lineCount(), 1);
}

TEST_F(Configuration, AlarmSettingsComeFromTheSettingsFile) {
    platform::ProfileFile file(settingsFilePath());
    ASSERT_TRUE(file.writeInt("Config", "AlarmDelay", 3));
    ASSERT_TRUE(file.writeInt("Config", "ASOpen", 1));
    ASSERT_TRUE(file.writeString("Config", "ASound", "/usr/share/sounds/报警.wav"));
    ASSERT_TRUE(file.writeInt("Config", "XQV", 1));
    ReloadResult r = reloadConfiguration(table_, at(17, 10, 30));
    EXPECT_EQ(r.alarm.alarmDelay, 3u);
    EXPECT_EQ(r.alarm.soundOn, 1);
    EXPECT_EQ(r.alarm.soundPath, "/usr/share/sounds/报警.wav");
    EXPECT_EQ(readStagingEnabled(), 1);
    // As a 32-bit unsigned number, -5 would become 4294967291, a delay no alarm would outlast; the
    // reader gives 0 instead.
    ASSERT_TRUE(file.writeInt("Config", "AlarmDelay", -5));
    // The settings are read from the file at each call, so the write above counts without a
    // reload.
    EXPECT_EQ(readAlarmSettings().alarmDelay, 0u) << "a negative delay must not disable alarms";
    ASSERT_TRUE(file.writeInt("Config", "ASOpen", 0));
    EXPECT_EQ(readAlarmSettings().soundOn, 0);
    // Without the file the sound is on, while a written 0 just before turned it off: a missing
    // value must not be read as 0.
    std::filesystem::remove(settingsFilePath());
    EXPECT_EQ(readAlarmSettings().soundOn, 1) << "an unconfigured station sounds its alarms";
}

TEST(ScanPeriod, GrowsWithTheDeviceCount) {
    // The four results fit 30000 * (count / 10 + 1) in whole numbers: 35 / 10 is 3, and 4 * 30000
    // is 120000.
    EXPECT_EQ(scanPeriodForDevices(35), 120000);
    EXPECT_EQ(scanPeriodForDevices(1), 30000);
    EXPECT_EQ(scanPeriodForDevices(9), 30000);
    // The step lies between 9 and 10 devices, so both sides of it are checked.
    EXPECT_EQ(scanPeriodForDevices(10), 60000);
}

}  // namespace
