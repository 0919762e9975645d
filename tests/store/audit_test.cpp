// The audit trail: rows appended with the station clock's time, read back by
// span, written as GBK CSV, and "TORLAX --export audit" on top.
#include "support/database.h"

#include "platform/clock.h"
#include "platform/gbk.h"
#include "store/audit.h"
#include "store/audit_export.h"
#include "store/sql_text.h"

#include <gtest/gtest.h>

namespace {

// Checks the audit trail at two levels: the CSV text built from rows in memory, and rows that go
// through a real database. The fixture gives the database tests a fresh database, and the test
// there drives a fake clock by hand, so each row's time is known and exact spans can be read back.
TEST(AuditCsv, FieldsWithCommasQuotesOrLineBreaksAreQuoted) {
    EXPECT_EQ(store::csvField("冷库"), "冷库");
    EXPECT_EQ(store::csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(store::csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(store::csvField("x\ny"), "\"x\ny\"");
    std::string csv =
        store::auditCsv({{"2014-09-17 10:25:00", {"root", "删除设备", "设备 1:5 a,b", "a,b", ""}}});
    EXPECT_EQ(
        csv,
        "时间,用户,操作,对象,原值,新值\r\n2014-09-17 10:25:00,root,删除设备,\"设备 1:5 a,b\",\"a,b\",\r\n");
}

class AuditStore : public ::testing::Test {
protected:
    // The session is left connected to an emptied database, so row counts are exact.
    void SetUp() override { test_support::freshDatabase(s_); }
    // The test installs the address of its own local clock; the global pointer must be dropped
    // before other code asks for the time.
    void TearDown() override { platform::setClock(nullptr); }
    store::Session s_;
};

TEST_F(AuditStore, AppendStampsTheClockAndReadSelectsTheSpanOldestFirst) {
    platform::FakeClock clock;
    platform::setClock(&clock);
    // The three rows land at t0, t0 + 3600 and t0 + 7200.
    const std::time_t t0 = clock.now();
    ASSERT_TRUE(store::appendAudit(s_, {"root", store::audit::kAddLine, "线路 1 一号线", "", "COM3"}));
    clock.advance(std::chrono::hours(1));
    std::string longName(300, 'x');
    ASSERT_TRUE(store::appendAudit(s_, {"李四", store::audit::kLimits, "设备 1:5", "0.0..50.0", longName}));
    clock.advance(std::chrono::hours(1));
    ASSERT_TRUE(store::appendAudit(s_, {"root", store::audit::kDeleteLine, "线路 1 一号线", "COM3", ""}));

    store::AuditRows all = store::readAudit(s_, t0, t0 + 7200);
    ASSERT_TRUE(all.ok);
    ASSERT_EQ(all.rows.size(), 3u);
    EXPECT_EQ(all.rows[0].time, store::formatDateTime(platform::toLocalTime(t0)));
    EXPECT_EQ(all.rows[1].entry.user, "李四");
    EXPECT_EQ(all.rows[1].entry.newValue.size(), 255u) << "cut to the column";
    EXPECT_EQ(all.rows[2].entry.action, "删除线路");
    // Both ends of a span are inclusive: starting one second after t0 leaves out the first row,
    // and ending exactly at t0 + 3600 keeps the second.
    store::AuditRows middle = store::readAudit(s_, t0 + 1, t0 + 3600);
    ASSERT_EQ(middle.rows.size(), 1u);
    EXPECT_EQ(middle.rows[0].entry.action, "报警设置");
}

}  // namespace
