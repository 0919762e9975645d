// 1182 and 1200, a logger's limits from the device alarm page and from the
// station link, against a simulated host: written, refused, port closed,
// and the web-service line that has no host.
#include "support/station_rows.h"

#include "acquisition/ops_test_support.h"

#include "acquisition/requests.h"
#include "store/tables.h"

namespace {

using namespace opstest;
using acquisition::DeviceStatus;
using hostsim::Command;
namespace dc = store::device_col;

constexpr int kPort = 3;

// Fixture with three lines that take different paths: slot 0 (id 1) has a host, slot 1 (id 2) a
// port that does not open, and slot 2 (id 19) is the web-service line. Commands address a line by
// slot and database rows go by id, so helpers that touch both take both.
class LimitCommands : public Operations {
protected:
    void SetUp() override {
        Operations::SetUp();
        // The 35.0 is chosen to lie below the stored upper limit of 50 and above the new one of
        // 30.0.
        host_ = &startHost(kPort, hostConfig({logger(5, 35.0, 60.0)}));
        test_support::insertLine(db_, {.lineId = 1, .port = kPort});
        test_support::insertLine(db_, {.lineId = 2, .name = "二号线", .port = 6});  // no device at COM6
        test_support::insertLine(db_, {.lineId = 19, .name = "web", .port = 0});
        // The upper limit of 50 is the old value that the tests look for when a command must leave
        // the row alone.
        test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .upper1 = 50});
        // Device number 5 again, on another line: an update that matched by number alone would
        // change this row too.
        test_support::insertDevice(db_, {.lineId = 2, .number = 5, .deviceid = 0, .upper1 = 50});
        test_support::insertDevice(db_, {.lineId = 19, .number = 7, .deviceid = 0, .upper1 = 50});
        load();
        // A device in alarm, reading 35.0 on channel 1.
        table_.write([](acquisition::LineTableData& t) {
            // No scan runs here, so the alarm is put into the slots by hand. Without it, the
            // change to AlarmCleared could not be seen.
            for (auto& l : t.lines) {
                l.devices[0].status = DeviceStatus::Alarm;
                l.devices[0].value1 = 35.0f;
            }
        });
        // Exchanges from before the command would otherwise be counted as its own.
        host_->clearExchanges();
    }

    // Carries the limits twice, as tenths and as plain values, and the two must agree: -50 tenths
    // is -5.0. The host's limits are compared in tenths, the slot and the row in plain values.
    static acquisition::LimitsRequest request(int line, int lineId) {
        acquisition::LimitsRequest r;
        r.line = line;
        r.device = 0;
        r.lineId = lineId;
        r.enable1 = 1;
        r.enable2 = 0;
        r.upper1Tenths = 300;
        r.lower1Tenths = -50;
        r.upper2Tenths = 800;
        r.lower2Tenths = 200;
        r.upper1 = 30.0f;
        r.lower1 = -5.0f;
        r.upper2 = 80.0f;
        r.lower2 = 20.0f;
        r.type1 = "温度";
        r.unit1 = "℃";
        r.type2 = "湿度";
        // The quote would end a string literal if the text were pasted into the statement. The
        // first 16 characters end with the space after "table".
        r.unit2 = "%'); drop table x; -- and more than sixteen";
        return r;
    }

    void post1182(const acquisition::LimitsRequest& r) {
        // Cleared first, so that a result left by an earlier post cannot pass for this one.
        state_.limitSetResult = 0;
        handle(platform::Message(acquisition::MSG_SET_CHANNEL_SETTINGS, 0, 0, r));
    }

    // Checks the slot and the row together. The device number is derived from the slot, 5 for slot
    // 0 and 7 otherwise, which fits slots 0 and 2 but not a changed fixture.
    void expectStored(int line, int lineId) {
        acquisition::DeviceSlot s = slot(line, 0);
        EXPECT_EQ(s.enable1, 1);
        EXPECT_FLOAT_EQ(s.upper1, 30.0f);
        EXPECT_FLOAT_EQ(s.lower1, -5.0f);
        EXPECT_FLOAT_EQ(s.lower2, 20.0f);
        // The old alarm ends when new limits are set, even though 35.0 exceeds 30.0.
        EXPECT_EQ(s.status, DeviceStatus::AlarmCleared) << "35.0 is still above the new upper limit";
        store::Row r = deviceRow(lineId, line == 0 ? 5 : 7);
        EXPECT_DOUBLE_EQ(r.toDouble(dc::CHL1Upper), 30.0);
        EXPECT_DOUBLE_EQ(r.toDouble(dc::CHL1Lower), -5.0);
        EXPECT_DOUBLE_EQ(r.toDouble(dc::CHL2Upper), 80.0);
        EXPECT_EQ(r.toInt(dc::CHL2Enable), 0);
        EXPECT_EQ(r.text(dc::CHL1Unit), "℃");
        EXPECT_EQ(r.text(dc::CHL2Unit), "%'); drop table ") << "bound, and cut to the column's 16 characters";
        EXPECT_EQ(r.toInt(dc::AlarmSoundEnable), 0);
        EXPECT_EQ(r.toInt(dc::AlarmSoundMonitorInter), 0);
    }

    hostsim::Host* host_ = nullptr;
};

TEST_F(LimitCommands, PageLimitsAreWrittenToTheHostTheSlotAndTheRow) {
    post1182(request(0, 1));
    EXPECT_EQ(state_.limitSetResult.load(), acquisition::kResultDone);
    // The order is enable 1, enable 2, upper 1, lower 1, upper 2, lower 2, with the limits in
    // tenths.
    EXPECT_EQ(host_->logger(5)->limits, (hostsim::Limits{true, false, 300, -50, 800, 200}));
    expectStored(0, 1);
    EXPECT_DOUBLE_EQ(deviceRow(2, 5).toDouble(dc::CHL1Upper), 50.0) << "the same number on another line";
}

TEST_F(LimitCommands, LimitsOfTheWebServiceLineAreStoredWithoutAHost) {
    // Keeps this case apart from the closed port, which gives another result and stores nothing.
    ASSERT_TRUE(lineSlot(2).portOpen) << "the web-service line counts as open with an address";
    post1182(request(2, 19));
    EXPECT_EQ(state_.limitSetResult.load(), acquisition::kResultDone);
    EXPECT_EQ(host_->exchangeCount(), 0u);
    expectStored(2, 19);
}

TEST_F(LimitCommands, RefusedAndClosedPortResultsChangeNothing) {
    // A host that does not answer the write counts as a refusal, and neither the slot nor the row
    // may then run ahead of it.
    host_->addFault({.fault = hostsim::Fault::Silence, .command = Command::WriteRegister, .count = -1});
    post1182(request(0, 1));
    EXPECT_EQ(state_.limitSetResult.load(), acquisition::kResultRefused);
    EXPECT_FLOAT_EQ(slot(0, 0).upper1, 50.0f);
    EXPECT_EQ(slot(0, 0).status, DeviceStatus::Alarm);
    EXPECT_DOUBLE_EQ(deviceRow(1, 5).toDouble(dc::CHL1Upper), 50.0);

    // The fault sits on the host of slot 0, so the result for slot 1 has to come from its closed
    // port.
    ASSERT_FALSE(lineSlot(1).portOpen);
    host_->clearExchanges();
    post1182(request(1, 2));
    EXPECT_EQ(state_.limitSetResult.load(), acquisition::kLimitResultPortClosed);
    EXPECT_DOUBLE_EQ(deviceRow(2, 5).toDouble(dc::CHL1Upper), 50.0);
}

TEST_F(LimitCommands, StationLinkLimitsTakeRawRegisterValuesAsSignedTenths) {
    acquisition::RemoteLimitsRequest r;
    r.line = 0;
    r.device = 0;
    r.port = kPort;
    r.hostAddress = 1;
    r.deviceNumber = 5;
    r.enable1 = 1;
    r.upper1 = 0x012C;  // 30.0
    // Read as a signed 16-bit number, 0xFF38 is 65336 - 65536 = -200 tenths. Taken as unsigned it
    // would become 6533.6.
    r.lower1 = 0xFF38;  // -20.0
    r.enable2 = 1;
    r.upper2 = 0x0320;
    r.lower2 = 0x00C8;
    r.actor = "cloud:192.0.2.7";
    handle(platform::Message(acquisition::MSG_SET_LIMITS, 0, 0, r));
    // The audit trail names the link, with the old and the new limits.
    store::Result audit = db_.query("select UserName,Action,Object,OldValue,NewValue from ClemvorAuditLog;");
    ASSERT_EQ(audit.rows.size(), 1u);
    EXPECT_EQ(audit.rows[0].text(0), "cloud:192.0.2.7");
    EXPECT_EQ(audit.rows[0].text(1), "报警设置");
    // rfind with position 0 is a starts-with test, so text may follow the device number.
    EXPECT_EQ(audit.rows[0].text(2).rfind("设备 1:5", 0), 0u) << audit.rows[0].text(2);
    EXPECT_NE(audit.rows[0].text(3).find("50.0"), std::string::npos) << audit.rows[0].text(3);
    EXPECT_EQ(audit.rows[0].text(4), "开 -20.0..30.0 / 开 20.0..80.0");

    // Assigned at each write to register 14, so the last such write decides.
    bool wrote = false;
    for (const auto& e : host_->exchanges())
        if (e.command == Command::WriteRegister && e.reg == 14) wrote = e.value == 0xFF38;
    EXPECT_TRUE(wrote) << "register 14 gets 0xFF38";
    EXPECT_EQ(host_->logger(5)->limits, (hostsim::Limits{true, true, 300, -200, 800, 200}));
    acquisition::DeviceSlot s = slot(0, 0);
    EXPECT_FLOAT_EQ(s.lower1, -20.0f);
    EXPECT_FLOAT_EQ(s.upper1, 30.0f);
    EXPECT_EQ(s.enable2, 1);
    store::Row row = deviceRow(1, 5);
    EXPECT_DOUBLE_EQ(row.toDouble(dc::CHL1Lower), -20.0);
    EXPECT_DOUBLE_EQ(row.toDouble(dc::CHL2Lower), 20.0);
    EXPECT_EQ(row.toInt(dc::CHL2Enable), 1);
    EXPECT_EQ(state_.limitSetResult.load(), 0) << "no result variable for the station link";

    // Refused by the host: nothing changes. Without a record: nothing is sent.
    host_->addFault({.fault = hostsim::Fault::Silence, .command = Command::WriteRegister, .count = -1});
    // Differs from the stored -20.0, so a value that slipped through would show.
    r.lower1 = 0xFF9C;  // -10.0
    handle(platform::Message(acquisition::MSG_SET_LIMITS, 0, 0, r));
    EXPECT_FLOAT_EQ(slot(0, 0).lower1, -20.0f);
    EXPECT_DOUBLE_EQ(deviceRow(1, 5).toDouble(dc::CHL1Lower), -20.0);
    // With the fault gone, an exchange count of 0 means that nothing was sent, not that the host
    // kept silent.
    host_->clearFaults();
    host_->clearExchanges();
    handle(acquisition::MSG_SET_LIMITS);
    EXPECT_EQ(host_->exchangeCount(), 0u);
}

TEST_F(LimitCommands, LimitsTheDatabaseDoesNotStoreReportFailure) {
    // The wrong account is in force just while the command runs. The right one must be back before
    // the steps below.
    store::setAccount(test_support::wrongAccount());
    post1182(request(0, 1));
    store::setAccount(test_support::testAccount());
    // Failed, not refused: the host and the database now disagree, and the caller has to learn
    // that.
    EXPECT_EQ(state_.limitSetResult.load(), acquisition::kResultFailed);
    EXPECT_EQ(host_->logger(5)->limits, (hostsim::Limits{true, false, 300, -50, 800, 200}))
        << "the host took them";
    EXPECT_DOUBLE_EQ(deviceRow(1, 5).toDouble(dc::CHL1Upper), 50.0);

    // Now the login works and the update itself breaks on the missing column, a second way to fail
    // after the host has accepted.
    ASSERT_TRUE(db_.exec("alter table Clemvordevicetable drop column CHL2Unit"));
    post1182(request(0, 1));
    EXPECT_EQ(state_.limitSetResult.load(), acquisition::kResultFailed) << "the statement failed";
}

}  // namespace
