// The line commands against simulated hosts: host clocks (1181, 1201),
// record intervals (1183, 1199), SMS settings (1192), the buzzer (1185), a
// logger's name (1191), phone slots (1194, 1195) and marking a new device
// (1180); each written, refused by the host, and on a closed port.
#include "acquisition/ops_test_support.h"

#include "support/log_capture.h"
#include "support/station_rows.h"

#include "acquisition/requests.h"
#include "store/tables.h"

namespace {

using namespace opstest;
using namespace acquisition;
using hostsim::Command;
namespace lc = store::line_col;

constexpr int kPortA = 3, kPortB = 4;
// Line slots in the order of the inserts below. The database ids are 1, 2, 3 and 19, so slot and
// id are not interchangeable.
constexpr int kLineA = 0, kLineB = 1, kLineClosed = 2, kLineWeb = 3;

// Fixture with two answering hosts, a line whose port stays closed and the web-service line. The
// second host shows whether a command for one line leaks to another, and it is also the one that
// is told to refuse.
class LineCommands : public Operations {
protected:
    void SetUp() override {
        Operations::SetUp();
        // The seconds are not zero, so a clock command that drops them is noticed.
        clock_.setLocal({2014, 9, 17, 10, 25, 30});
        platform::setClock(&clock_);
        // The last argument, 1 here and 2 below, returns as hostAddress in the row of the same
        // line.
        a_ = &startHost(kPortA, hostConfig({logger(5)}, 1));
        b_ = &startHost(kPortB, hostConfig({logger(6)}, 2));
        // The four lines start with normal intervals of 5, 3, 8 and 9. As they differ, an
        // unchanged row can be told from one that took a neighbour's value.
        test_support::insertLine(db_, {.lineId = 1, .port = kPortA, .hostAddress = 1, .recordNormal = 5});
        test_support::insertLine(
            db_, {.lineId = 2, .name = "二号线", .port = kPortB, .hostAddress = 2, .recordNormal = 3});
        // Wired but closed, so that a device on it stays stopped because of the port and not
        // because of the line type.
        test_support::insertLine(db_,
                                 {.lineId = 3, .name = "三号线", .port = 6, .recordNormal = 8, .wired = 1});
        test_support::insertLine(db_, {.lineId = 19, .name = "web", .port = 0, .recordNormal = 9});
        test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
        test_support::insertDevice(db_, {.lineId = 3, .number = 8, .deviceid = 0});
        load();
        // Several tests rest on this port being closed. If something answered there, they would
        // test another path.
        ASSERT_FALSE(lineSlot(kLineClosed).portOpen);
        a_->clearExchanges();
        b_->clearExchanges();
    }

    // Reads the row anew at each call and takes the database id, not the slot: kLineWeb is slot 3
    // but id 19.
    store::Row lineRow(int lineId) {
        return db_.query("select * from Clemvorlinetable where lineid=" + std::to_string(lineId) + ";")
            .first();
    }
    // Leaves one kind of command unanswered while others still work. The commands under test
    // report this as refused.
    void silence(hostsim::Host& h, Command c) {
        h.addFault({.fault = hostsim::Fault::Silence, .command = c, .count = -1});
    }

    platform::FakeClock clock_;
    // Borrowed from startHost(), so the fixture must not delete them.
    hostsim::Host* a_ = nullptr;
    hostsim::Host* b_ = nullptr;
};

TEST_F(LineCommands, HostClockSetRefusedAndPortClosed) {
    state_.clockSetResult = 0;
    handle(platform::Message(MSG_SET_HOST_CLOCK, 0, 0, ClockRequest{kLineA}));
    EXPECT_EQ(state_.clockSetResult.load(), kResultDone);
    hostsim::DateTime c = a_->hostClock();
    // Compared to the minute. The second is checked apart and just for a lower bound, as a running
    // clock may have moved on from 30.
    EXPECT_EQ((std::array<int, 5>{c.year, c.month, c.day, c.hour, c.minute}),
              (std::array<int, 5>{2014, 9, 17, 10, 25}));
    EXPECT_GE(c.second, 30) << "the PC time of the station clock";
    // The command names one line, so the other host must not see a clock write.
    EXPECT_EQ(b_->state().clockWrites, 0);

    silence(*b_, Command::WriteRegister);
    handle(platform::Message(MSG_SET_HOST_CLOCK, 0, 0, ClockRequest{kLineB}));
    EXPECT_EQ(state_.clockSetResult.load(), kResultRefused);
    // The clock command has its own result for a closed port, whereas the interval and SMS
    // commands below answer refused for it.
    handle(platform::Message(MSG_SET_HOST_CLOCK, 0, 0, ClockRequest{kLineClosed}));
    EXPECT_EQ(state_.clockSetResult.load(), kClockResultPortClosed);
}

TEST_F(LineCommands, AllHostClocksAreSetToOneTime) {
    // Sent without a record, so no line is named and both hosts have to be set.
    handle(MSG_SYNC_HOST_CLOCKS);
    EXPECT_EQ(a_->hostClock().year, 2014);
    EXPECT_EQ(b_->hostClock().year, 2014);
    EXPECT_EQ(b_->hostClock().minute, 25);
}

TEST_F(LineCommands, RecordIntervalsOfOneLine) {
    state_.lineSetResult = 0;
    // The slot, then the normal and the alarm interval. Host, slot and row must all end up with 10
    // and 4.
    handle(platform::Message(MSG_SET_LINE_INTERVALS, 0, 0, IntervalsRequest{kLineA, 10, 4}));
    EXPECT_EQ(state_.lineSetResult.load(), kResultDone);
    EXPECT_EQ(a_->state().normalInterval, 10);
    EXPECT_EQ(a_->state().alarmInterval, 4);
    EXPECT_EQ(lineSlot(kLineA).recordNormal, 10);
    EXPECT_EQ(lineRow(1).toInt(lc::RecordNormal), 10);
    EXPECT_EQ(lineRow(1).toInt(lc::RecordAlarm), 4);
    EXPECT_EQ(state_.uploadInterval.load(), 3) << "the shortest normal interval of the open lines";

    handle(platform::Message(MSG_SET_LINE_INTERVALS, 0, 0, IntervalsRequest{kLineWeb, 12, 6}));
    EXPECT_EQ(state_.lineSetResult.load(), kResultDone) << "the web-service line has no host to ask";
    EXPECT_EQ(lineRow(19).toInt(lc::RecordNormal), 12);
    EXPECT_EQ(lineSlot(kLineWeb).recordAlarm, 6);

    silence(*b_, Command::WriteRegister);
    handle(platform::Message(MSG_SET_LINE_INTERVALS, 0, 0, IntervalsRequest{kLineB, 10, 4}));
    EXPECT_EQ(state_.lineSetResult.load(), kResultRefused);
    EXPECT_EQ(lineRow(2).toInt(lc::RecordNormal), 3);
    // The step before left the very result expected next, so without this reset a command that did
    // nothing would pass.
    state_.lineSetResult = 0;
    handle(platform::Message(MSG_SET_LINE_INTERVALS, 0, 0, IntervalsRequest{kLineClosed, 10, 4}));
    EXPECT_EQ(state_.lineSetResult.load(), kResultRefused);
    EXPECT_EQ(lineRow(3).toInt(lc::RecordNormal), 8);
}

TEST_F(LineCommands, RecordIntervalsOfAllOpenLines) {
    // Here the two intervals travel as plain message parameters, normal first, and no line is
    // named.
    handle(MSG_SET_RECORD_INTERVALS, 7, 2);
    EXPECT_EQ(a_->state().normalInterval, 7);
    EXPECT_EQ(b_->state().alarmInterval, 2);
    EXPECT_EQ(lineRow(1).toInt(lc::RecordNormal), 7);
    EXPECT_EQ(lineRow(2).toInt(lc::RecordAlarm), 2);
    EXPECT_EQ(lineRow(3).toInt(lc::RecordNormal), 8) << "a closed line keeps its intervals";
    // The web-service line keeps its 9 as well, unlike when it is named in a request of its own.
    EXPECT_EQ(lineRow(19).toInt(lc::RecordNormal), 9);
    EXPECT_EQ(state_.uploadInterval.load(), 7);
}

TEST_F(LineCommands, SmsSettingsWrittenRefusedAndPortClosed) {
    // The request holds the port and the line slot side by side, and the two must belong to the
    // same line.
    handle(platform::Message(MSG_SET_SMS_SETTINGS, 0, 0, SmsRequest{kPortA, kLineA, 15, 1, 1}));
    EXPECT_EQ(state_.lineSetResult.load(), kResultDone);
    EXPECT_EQ(a_->state().smsInterval, 15);
    EXPECT_TRUE(a_->state().smsEnabled);
    EXPECT_EQ(lineRow(1).toInt(lc::GSMEnable), 1);
    EXPECT_EQ(lineRow(1).toInt(lc::GSMInter), 15);

    silence(*b_, Command::WriteRegister);
    handle(platform::Message(MSG_SET_SMS_SETTINGS, 0, 0, SmsRequest{kPortB, kLineB, 15, 1, 2}));
    EXPECT_EQ(state_.lineSetResult.load(), kResultRefused);
    EXPECT_EQ(lineRow(2).toInt(lc::GSMInter), 0);
    // Refused is both the last result and the next one expected, hence the reset.
    state_.lineSetResult = 0;
    handle(platform::Message(MSG_SET_SMS_SETTINGS, 0, 0, SmsRequest{6, kLineClosed, 15, 1, 1}));
    EXPECT_EQ(state_.lineSetResult.load(), kResultRefused);
}

TEST_F(LineCommands, BuzzerNameAndPhoneSlots) {
    // The buzzer message carries no line. The handler takes it from this variable, so it must be
    // set before the message is handled.
    state_.lineCommandSlot = kLineA;
    handle(MSG_ALARM_OUTPUT_OFF);
    EXPECT_EQ(a_->state().buzzerWrites, 1);
    EXPECT_FALSE(a_->state().buzzer);

    // The device is given by its slot, 0, and the host files the name under the logger's number,
    // 5.
    handle(platform::Message(MSG_SET_DEVICE_NAME, 0, 0, NameRequest{"冷库三", kLineA, 0}));
    EXPECT_EQ(a_->nameUtf8(5), "冷库三");

    // The line slot travels as a message parameter and not in the record, which holds the phone
    // slot and the number.
    handle(platform::Message(MSG_SET_PHONE_NUMBER, 0, kLineA, PhoneRequest{2, "13812345678"}));
    EXPECT_EQ(a_->phone(2), "13812345678");
    // Written straight to the host, so that there is a number to delete. An empty slot 3 would
    // pass the check without any command.
    ASSERT_TRUE(a_->setPhone(3, "13900000003"));
    handle(platform::Message(MSG_DELETE_PHONE_NUMBER, 0, kLineA, PhoneRequest{3, ""}));
    EXPECT_EQ(a_->phone(3), "");
    EXPECT_EQ(a_->phone(2), "13812345678");
    // Success shows no box, so the single box counted below must come from the closed port.
    EXPECT_TRUE(boxes_.texts().empty());

    handle(platform::Message(MSG_SET_PHONE_NUMBER, 0, kLineClosed, PhoneRequest{2, "13812345678"}));
    std::vector<platform::BoxRequest> shown = boxes_.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "串口未打开");
    EXPECT_EQ(shown[0].caption, "");
}

TEST_F(LineCommands, ANewDeviceCountsAsAnsweringOnAnOpenWiredLine) {
    // The two view keys tell which device was marked last, and the 9 good reads make the reset to
    // 0 visible.
    table_.write([](LineTableData& t) {
        t.lines[kLineA].devices[0].viewKey = 42;
        t.lines[kLineA].devices[0].goodReads = 9;
        t.lines[kLineClosed].devices[0].viewKey = 43;
    });
    handle(platform::Message(MSG_DEVICE_ADDED, 0, 0, DeviceAddedRequest{kLineA, 0}));
    DeviceSlot s = slot(kLineA, 0);
    EXPECT_EQ(s.status, DeviceStatus::Normal);
    EXPECT_FLOAT_EQ(s.batteryReference, 5.0f);
    EXPECT_EQ(s.batteryState, BatteryState::External);
    EXPECT_EQ(s.goodReads, 0);
    EXPECT_EQ(state_.lastUpdatedDevice.load(), 42);
    EXPECT_EQ(state_.busyCode.load(), 0);

    // This line is wired, so the closed port alone keeps its device stopped.
    handle(platform::Message(MSG_DEVICE_ADDED, 0, 0, DeviceAddedRequest{kLineClosed, 0}));
    EXPECT_EQ(slot(kLineClosed, 0).status, DeviceStatus::Stopped);
    table_.write([](LineTableData& t) { t.lines[kLineB].wired = 0; });
    handle(platform::Message(MSG_DEVICE_ADDED, 0, 0, DeviceAddedRequest{kLineB, 0}));
    EXPECT_EQ(slot(kLineB, 0).status, DeviceStatus::Stopped) << "open but wireless";
    // Still the first device's key. A device that stays stopped, such as the one with key 43, is
    // not announced as updated.
    EXPECT_EQ(state_.lastUpdatedDevice.load(), 42);
}

// The host took the new settings, but the line table cannot be written: the
// next load would bring back the old values, so the page must hear "failed".
TEST_F(LineCommands, SettingsTheDatabaseDoesNotStoreReportFailure) {
    // Holds complete messages, so that the different commands can run through one loop with the
    // same checks.
    const struct {
        const char* what;
        platform::Message message;
    } cases[] = {
        {"intervals of a host line",
         platform::Message(MSG_SET_LINE_INTERVALS, 0, 0, IntervalsRequest{kLineA, 10, 4})},
        {"intervals of the web-service line",
         platform::Message(MSG_SET_LINE_INTERVALS, 0, 0, IntervalsRequest{kLineWeb, 12, 6})},
        {"SMS settings", platform::Message(MSG_SET_SMS_SETTINGS, 0, 0, SmsRequest{kPortA, kLineA, 15, 1, 1})},
    };
    // With the table away, the session still opens and the statement fails, which brings the
    // server's own reason into the log.
    ASSERT_TRUE(db_.exec("rename table Clemvorlinetable to Clemvorlinetable_away"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, since the text logged by an earlier one would satisfy the
        // checks.
        test_support::LogCapture log;
        state_.lineSetResult = 1;
        handle(c.message);
        EXPECT_EQ(state_.lineSetResult.load(), kResultFailed);
        EXPECT_TRUE(log.contains("not stored in the database")) << "with the reason";
        EXPECT_TRUE(log.contains("doesn't exist")) << "the server's reason";
    }
    EXPECT_EQ(a_->state().normalInterval, 10) << "the host did take them";

    // The session itself failing is no better.
    ASSERT_TRUE(db_.exec("rename table Clemvorlinetable_away to Clemvorlinetable"));
    // The table is back, so the login is now the only thing that can fail.
    store::setAccount(test_support::wrongAccount());
    state_.lineSetResult = 1;
    handle(platform::Message(MSG_SET_LINE_INTERVALS, 0, 0, IntervalsRequest{kLineA, 11, 4}));
    EXPECT_EQ(state_.lineSetResult.load(), kResultFailed);
    store::setAccount(test_support::testAccount());
    // The same request again with the right account, to show that a failed store does not block a
    // later one. The 11 differs from the 5 in the row and the 10 tried above.
    handle(platform::Message(MSG_SET_LINE_INTERVALS, 0, 0, IntervalsRequest{kLineA, 11, 4}));
    EXPECT_EQ(state_.lineSetResult.load(), kResultDone);
    EXPECT_EQ(lineRow(1).toInt(lc::RecordNormal), 11);
}

TEST_F(LineCommands, IntervalsOfAllLinesCountOnlyTheLinesStored) {
    ASSERT_TRUE(db_.exec("rename table Clemvorlinetable to Clemvorlinetable_away"));
    test_support::LogCapture log;
    // Both hosts accept and neither row can be written, hence 0 lines set and 2 in the log.
    handle(MSG_SET_RECORD_INTERVALS, 7, 2);
    ASSERT_TRUE(db_.exec("rename table Clemvorlinetable_away to Clemvorlinetable"));
    EXPECT_EQ(a_->state().normalInterval, 7);
    EXPECT_TRUE(log.contains("min set on 0 lines; 2 more took them but could not store them")) << [&] {
        // Evaluated when the check fails, to print the whole captured log.
        std::string all;
        for (const auto& l : log.lines()) all += l + "\n";
        return all;
    }();
}

}  // namespace
