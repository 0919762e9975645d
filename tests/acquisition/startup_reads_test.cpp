// The start-up reads against a simulated host: 1177 reads limits and
// intervals of loggers whose rows were never read, 1196 and 1193 a host's
// intervals, SMS settings and phone list; each sets SqlRecord and does not
// read a second time.
#include "support/station_rows.h"

#include "acquisition/ops_test_support.h"

#include "store/tables.h"

namespace {

using namespace opstest;
using acquisition::MSG_READ_ALL_LINE_SETTINGS;
using acquisition::MSG_READ_DEVICE_SETTINGS;
using acquisition::MSG_READ_LINE_SETTINGS;
using hostsim::Command;
namespace dc = store::device_col;
namespace lc = store::line_col;

constexpr int kPort = 3;

using StartupReads = Operations;

// Three loggers cover the three cases: 5 has a row already read, 7 an unread row and a logger that
// answers, 9 an unread row and a silent logger. The limits in the host are tenths, in the order
// upper and lower of channel 1, then of channel 2, so 400 and -100 become 40.0 and -10.0 in the
// row.
TEST_F(StartupReads, LoggerSettingsAreReadOnceIntoRowsNeverRead) {
    hostsim::HostConfig c = hostConfig({logger(5), logger(7), logger(9)});
    c.normalInterval = 6;
    c.alarmInterval = 3;
    c.loggers[0].limits = {true, false, 355, -205, 900, 100};  // read before: must not be asked
    c.loggers[1].limits = {true, true, 400, -100, 900, 100};
    c.loggers[2].answering = false;
    hostsim::Host& host = startHost(kPort, c);
    test_support::insertLine(db_, {.lineId = 1, .port = kPort});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .upper1 = 50, .sqlRecord = 1});
    test_support::insertDevice(db_, {.lineId = 1, .number = 7, .deviceid = 1, .sqlRecord = 0});
    test_support::insertDevice(db_, {.lineId = 1, .number = 9, .deviceid = 2, .sqlRecord = 0});
    // An erased row with the same list position keeps what it had.
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 8, .deviceid = 1, .upper1 = 77, .sqlRecord = 0, .erased = 1});
    load();
    // Drops whatever the host has seen so far, so that the counts below belong to the handler
    // alone.
    host.clearExchanges();

    handle(MSG_READ_DEVICE_SETTINGS);
    EXPECT_EQ(state_.busyCode.load(), 0);
    store::Row r7 = deviceRow(1, 7);
    EXPECT_EQ(r7.toInt(dc::SqlRecord), 1);
    EXPECT_EQ(r7.toInt(dc::CHL1Enable), 1);
    EXPECT_EQ(r7.toInt(dc::CHL2Enable), 1);
    EXPECT_DOUBLE_EQ(r7.toDouble(dc::CHL1Upper), 40.0);
    EXPECT_DOUBLE_EQ(r7.toDouble(dc::CHL1Lower), -10.0);
    EXPECT_DOUBLE_EQ(r7.toDouble(dc::CHL2Upper), 90.0);
    EXPECT_DOUBLE_EQ(r7.toDouble(dc::CHL2Lower), 10.0);
    EXPECT_EQ(r7.toInt(dc::RecordInter), 6);
    // The host's alarm interval of 3 lands in the AlarmSoundDuration column, while the slot holds
    // it as alarmInterval.
    EXPECT_EQ(r7.toInt(dc::AlarmSoundDuration), 3);
    // Slot indexes start at 0, so this is the second device of the first line, the one with
    // deviceid 1.
    acquisition::DeviceSlot s7 = slot(0, 1);
    EXPECT_EQ(s7.settingsRead, 1);
    EXPECT_FLOAT_EQ(s7.lower1, -10.0f);
    EXPECT_FLOAT_EQ(s7.upper2, 90.0f);
    EXPECT_EQ(s7.enable2, 1);
    EXPECT_EQ(s7.recordInterval, 6);
    EXPECT_EQ(s7.alarmInterval, 3);
    EXPECT_EQ(s7.status, acquisition::DeviceStatus::Normal);
    EXPECT_FLOAT_EQ(s7.batteryVoltage, 5.0f);
    EXPECT_EQ(s7.batteryState, acquisition::BatteryState::External);

    // Had logger 5 been asked, its 355 would have made this 35.5.
    EXPECT_DOUBLE_EQ(deviceRow(1, 5).toDouble(dc::CHL1Upper), 50.0) << "a row read before is left alone";
    EXPECT_DOUBLE_EQ(deviceRow(1, 8).toDouble(dc::CHL1Upper), 77.0) << "only the row in use is updated";
    EXPECT_EQ(deviceRow(1, 9).toInt(dc::SqlRecord), 0) << "a silent logger is tried again later";
    EXPECT_EQ(slot(0, 2).settingsRead, 0);
    EXPECT_EQ(exchanges(host, Command::ReadInput), 2u) << "the liveness reads of devices 7 and 9";

    host.clearExchanges();
    handle(MSG_READ_DEVICE_SETTINGS);
    // Logger 9 is still unread, so the pass has work left; it is silent, and no write to register
    // 11 goes out for it either.
    EXPECT_EQ(exchanges(host, Command::WriteRegister, 11), 0u) << "device 7 is not asked again";
    EXPECT_EQ(deviceRow(1, 9).toInt(dc::SqlRecord), 0);

    // A reload takes settingsRead from SqlRecord: nothing new to read.
    host.setAnswering(9, true);
    reload();
    EXPECT_EQ(slot(0, 1).settingsRead, 1);
    handle(MSG_READ_DEVICE_SETTINGS);
    EXPECT_EQ(deviceRow(1, 9).toInt(dc::SqlRecord), 1) << "now that it answers";
}

TEST_F(StartupReads, LineSettingsAndPhoneListAreReadOnceForNewLines) {
    hostsim::HostConfig c = hostConfig({logger(5)});
    c.normalInterval = 7;
    c.alarmInterval = 3;
    c.smsEnabled = true;
    c.smsInterval = 0;  // read back as 255: stored as 0
    c.phones[0] = "13900000001";
    c.phones[4] = "13900000005";
    hostsim::Host& host = startHost(kPort, c);
    hostsim::Host& read = startHost(4, hostConfig({}));
    test_support::insertLine(
        db_, {.lineId = 1, .port = kPort, .recordNormal = 5, .recordAlarm = 2, .sqlRecord = 0});
    test_support::insertLine(db_, {.lineId = 2, .port = 4, .recordNormal = 9, .sqlRecord = 1});
    load();

    handle(MSG_READ_ALL_LINE_SETTINGS);
    EXPECT_EQ(state_.busyCode.load(), 0);
    store::Row line = db_.query("select * from Clemvorlinetable where lineid=1;").first();
    EXPECT_EQ(line.toInt(lc::RecordNormal), 7);
    EXPECT_EQ(line.toInt(lc::RecordAlarm), 3);
    EXPECT_EQ(line.toInt(lc::GSMEnable), 1);
    EXPECT_EQ(line.toInt(lc::GSMInter), 0);
    EXPECT_EQ(line.toInt(lc::SqlRecord), 1);
    // The row and the line table have to agree, since a reload rebuilds the second from the first.
    EXPECT_EQ(lineSlot(0).lineSettingsRead, 1);
    EXPECT_EQ(lineSlot(0).recordNormal, 7);
    store::Result phones =
        db_.query("select PhoneNum,PhoneID from Clemvorphonenumtable where LineID=1 order by PhoneID;");
    // All ten phone slots get a row, the unset ones with an empty text. PhoneID counts from 1
    // while the array counts from 0, so phones[4] is the row with PhoneID 5.
    ASSERT_EQ(phones.rowCount(), 10u);
    EXPECT_EQ(phones.rows[0].text(0), "13900000001");
    EXPECT_EQ(phones.rows[4].text(0), "13900000005");
    EXPECT_EQ(phones.rows[1].text(0), "");
    EXPECT_EQ(phones.rows[9].toInt(1), 10);
    EXPECT_EQ(read.exchangeCount(), 0u) << "a line read before is not asked";
    EXPECT_EQ(db_.query("select RecordNormal from Clemvorlinetable where lineid=2;").first().toInt(0), 9);

    host.clearExchanges();
    handle(MSG_READ_ALL_LINE_SETTINGS);
    EXPECT_EQ(host.exchangeCount(), 0u);
    EXPECT_EQ(count("select count(*) from Clemvorphonenumtable;"), 10) << "no second set of phone rows";

    // A row marked unread again (a database restored from before the read)
    // is read anew: the host's list replaces the line's rows.
    ASSERT_TRUE(host.setPhone(2, "13900000099"));
    // The mark alone changes the row. The reload that follows carries it into the line table.
    ASSERT_TRUE(db_.exec("update Clemvorlinetable set SqlRecord=0 where lineid=1;"));
    reload();
    // MSG_READ_LINE_SETTINGS takes its line from lineCommandSlot, so the slot has to be set before
    // the message is handled.
    state_.lineCommandSlot = 0;
    handle(MSG_READ_LINE_SETTINGS);
    phones = db_.query("select PhoneNum,PhoneID from Clemvorphonenumtable where LineID=1 order by PhoneID;");
    ASSERT_EQ(phones.rowCount(), 10u) << "one row per slot";
    EXPECT_EQ(phones.rows[0].text(0), "13900000001");
    EXPECT_EQ(phones.rows[1].text(0), "13900000099");
}

// Register 31 is the first read of an attempt, so the number of reads of it equals the number of
// attempts.
TEST_F(StartupReads, OneLineIsTriedUpToFourTimes) {
    hostsim::HostConfig c = hostConfig({});
    c.normalInterval = 4;
    hostsim::Host& host = startHost(kPort, c);
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .sqlRecord = 0});
    load();
    // The first attempt ends at its first read.
    host.addFault({.fault = hostsim::Fault::Silence, .command = Command::ReadHolding, .reg = 31, .count = 1});
    host.clearExchanges();
    state_.lineCommandSlot = 0;
    handle(MSG_READ_LINE_SETTINGS);
    EXPECT_EQ(lineSlot(0).lineSettingsRead, 1);
    // One silent read and one good one make two attempts. The failed one broke off before the
    // phone list, hence a single GetPhone.
    EXPECT_EQ(exchanges(host, Command::ReadHolding, 31), 2u) << "two attempts";
    EXPECT_EQ(exchanges(host, Command::GetPhone), 1u);
    EXPECT_EQ(db_.query("select RecordNormal,SqlRecord from Clemvorlinetable;").first().toInt(1), 1);

    // A host that never answers: four attempts, then it stays unread.
    test_support::insertLine(db_, {.lineId = 2, .port = 5, .sqlRecord = 0});
    hostsim::Host& silent = startHost(5, hostConfig({}));
    reload();
    handle(acquisition::MSG_OPEN_LINE_PORT, 1);
    // A count of -1 keeps the fault in place for all the attempts, where the count of 1 above used
    // it up at once.
    silent.addFault({.fault = hostsim::Fault::Silence, .command = Command::Any, .count = -1});
    silent.clearExchanges();
    state_.lineCommandSlot = 1;
    handle(MSG_READ_LINE_SETTINGS);
    EXPECT_EQ(lineSlot(1).lineSettingsRead, 0);
    EXPECT_EQ(exchanges(silent, Command::ReadHolding, 31), 4u);
}

}  // namespace
