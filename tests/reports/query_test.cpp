/*
 * Checks the reading side of the reports against a real database: the summary of a device's table,
 * the readings and alarm records of a time range, and the device's own row. Each test starts from
 * a fresh database, inserts rows as text and compares what comes back. Summaries are asked for by
 * table number alone, while the other queries run on the fixture's session. Both kinds of record
 * come back newest first.
 */
#include "reports_test_support.h"

#include "reports/device_report_info.h"
#include "reports/record_query.h"

#include <gtest/gtest.h>

namespace {

using reports_test::insertRow;
constexpr int kTable = 2007;

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override { reports_test::freshDatabase(s_); }
    store::Session s_;
};

TEST_F(QueryTest, SummaryOfAMissingTableCreatesItAndSaysNone) {
    auto sum = reports::summarizeDevice(kTable);
    ASSERT_TRUE(sum.connected);
    EXPECT_EQ(sum.rowCount, 0u);
    EXPECT_EQ(reports::summaryStartText(sum), "数据库开始时间：无");
    EXPECT_EQ(reports::summaryEndText(sum), "数据库结束时间：无");
    EXPECT_EQ(reports::rowCountText(sum.rowCount), "数据总数:0条");
    EXPECT_FALSE(sum.unacknowledgedAlarms);
    // The select would fail on a missing table, so this shows that the summary created it.
    EXPECT_TRUE(s_.query("select * from Clemvordatatable_2007").ok);
}

// Four rows go in and three are counted: the one at exactly 1978-01-01 00:00:00 is left out, while
// the one a second later stays and becomes the start time.
TEST_F(QueryTest, SummaryOfAFilledTableDropsUnsetClockRows) {
    insertRow(s_, kTable, "1978-01-01 00:00:00", "1.0", "2.0");
    insertRow(s_, kTable, "1978-01-01 00:00:01", "1.0", "2.0");
    insertRow(s_, kTable, "2014-09-17 10:25:00", "1.0", "2.0");
    insertRow(s_, kTable, "2014-09-18 08:05:00", "1.0", "2.0", "2", 1);
    auto sum = reports::summarizeDevice(kTable);
    EXPECT_EQ(sum.rowCount, 3u);
    EXPECT_EQ(reports::summaryStartText(sum), "数据库开始时间：1978-01-01 00:00:01\n");
    EXPECT_EQ(reports::summaryEndText(sum), "数据库结束时间：2014-09-18 08:05:00\n");
    EXPECT_EQ(reports::rowCountText(sum.rowCount), "数据总数:3条");
    EXPECT_FALSE(sum.unacknowledgedAlarms);  // the only alarm record is acknowledged
    // An unacknowledged row alone is not enough: the sign "A" is no alarm, whereas "16" below is
    // one.
    insertRow(s_, kTable, "2014-09-18 08:06:00", "1.0", "2.0", "A");
    EXPECT_FALSE(reports::summarizeDevice(kTable).unacknowledgedAlarms);
    insertRow(s_, kTable, "2014-09-18 08:07:00", "1.0", "2.0", "16");
    EXPECT_TRUE(reports::summarizeDevice(kTable).unacknowledgedAlarms);
}

TEST_F(QueryTest, ReadingsOfTheRangeNewestFirstWithProgress) {
    // One row a minute from 08:00 to 12:09, with the minute count in the value. The row at 08:10
    // therefore holds 10.5, which identifies it below.
    for (int m = 0; m < 250; ++m) {
        char t[32];
        std::snprintf(t, sizeof t, "2014-09-17 %02d:%02d:00", 8 + m / 60, m % 60);
        insertRow(s_, kTable, t, m == 3 ? "1000.0" : std::to_string(m) + ".5", "50");
    }
    std::vector<std::pair<std::uint64_t, double>> steps;
    reports::TimeRange range{{2014, 9, 17, 8, 10, 0}, {2014, 9, 17, 11, 0, 0}};
    auto rows = reports::fetchReadings(s_, kTable, range, [&](auto done, auto total) {
        steps.push_back({done, total});
    });
    ASSERT_TRUE(rows);
    // Both ends are included: 170 minutes hold 171 rows.
    ASSERT_EQ(rows->size(), 171u);  // 08:10 .. 11:00
    EXPECT_EQ(reports::timeText(rows->front().time), "2014-09-17 11:00:00");
    EXPECT_EQ(reports::timeText(rows->back().time), "2014-09-17 08:10:00");
    EXPECT_DOUBLE_EQ(rows->back().channel1, 10.5);
    ASSERT_GE(steps.size(), 3u);
    using Step = std::pair<std::uint64_t, double>;
    // Progress is reported once before any row has been read, and once at the end with the full
    // count and 1.0.
    EXPECT_EQ(steps.front(), Step(0, 0.0));
    // Row 101 is 10:20, 100 of the range's 170 minutes back from 11:00.
    EXPECT_EQ(steps[1].first, 101u);
    // The fraction is measured in time, not rows: 100 of 170 minutes is 0.588, whereas 101 of 171
    // rows would be 0.591.
    EXPECT_DOUBLE_EQ(steps[1].second, 100.0 / 170);
    EXPECT_EQ(steps.back(), Step(171, 1.0));
    // Measured from the table's first row when the range reaches back beyond it.
    steps.clear();
    reports::fetchReadings(
        s_, kTable, {{2014, 9, 1, 0, 0, 0}, {2014, 9, 17, 11, 0, 0}},
        [&](auto done, auto fraction) {
            // The start passed as the last argument, 08:10, makes the span 170 minutes again.
            // Measured from September 1 it would be 23700 minutes, and the same step would show
            // only 0.004.
            steps.push_back({done, fraction});
        },
        nullptr, 101, *reports::parseTime("2014-09-17 08:10:00"));
    ASSERT_GE(steps.size(), 2u);
    EXPECT_DOUBLE_EQ(steps[1].second, 100.0 / 170);
}

TEST_F(QueryTest, CancelledFetchGivesNothing) {
    for (int m = 0; m < 300; ++m) {
        char t[32];
        std::snprintf(t, sizeof t, "2014-09-17 %02d:%02d:00", 8 + m / 60, m % 60);
        insertRow(s_, kTable, t, "1", "2");
    }
    std::atomic<bool> cancel{false};
    auto rows = reports::fetchReadings(
        s_, kTable, {{2014, 1, 1, 0, 0, 0}, {2015, 1, 1, 0, 0, 0}},
        [&](auto done, double) {
            // Raised from inside the progress callback, so the fetch is stopped partway through
            // the 300 rows. The result is then empty as a whole, not a list of the rows read so
            // far.
            if (done >= 101) cancel = true;
        },
        &cancel);
    EXPECT_FALSE(rows);
    // The session is usable afterwards: the rest of the rows were drained.
    EXPECT_EQ(s_.query("select count(*) from Clemvordatatable_2007").first().toInt(0), 300);
}

TEST_F(QueryTest, AlarmRecordsKeepTheMissingValueAndTheAcknowledgement) {
    // Missing channel 1 value, sign 32 and already acknowledged: it must still be listed, with its
    // 1000.0, user and note unchanged.
    insertRow(s_, kTable, "2014-09-17 10:25:00", "1000.0", "85.0", "32", 1, "admin", "开窗通风");
    insertRow(s_, kTable, "2014-09-17 10:26:00", "1.0", "2.0", "0");
    insertRow(s_, kTable, "2014-09-17 10:27:00", "1.0", "2.0", "A");
    insertRow(s_, kTable, "2014-09-17 10:28:00", "1.0", "2.0", "");
    insertRow(s_, kTable, "2014-09-17 10:29:00", "-5.0", "2.0", "17");
    auto alarms = reports::fetchAlarmRecords(s_, kTable, {{2014, 9, 17, 0, 0, 0}, {2014, 9, 18, 0, 0, 0}});
    ASSERT_TRUE(alarms);
    // Only the signs "32" and "17" count as alarms; "0", "A" and an empty sign are passed over.
    ASSERT_EQ(alarms->size(), 2u);
    EXPECT_EQ((*alarms)[0].time, "2014-09-17 10:29:00");
    EXPECT_FALSE((*alarms)[0].acknowledged);
    EXPECT_EQ((*alarms)[0].alarmBits, 17);
    EXPECT_DOUBLE_EQ((*alarms)[1].channel1, 1000.0);
    EXPECT_TRUE((*alarms)[1].acknowledged);
    EXPECT_EQ((*alarms)[1].userName, "admin");
    EXPECT_EQ((*alarms)[1].note, "开窗通风");
}

TEST_F(QueryTest, ReportInfoOfTheDeviceRow) {
    reports_test::Device d;
    d.probeType = 2;
    reports_test::insertDevice(s_, d);
    reports::DeviceReportInfo info;
    // Line and device number are the search key and must be set by the caller; the remaining
    // fields are filled from the row.
    info.lineId = 2;
    info.deviceNumber = 7;
    EXPECT_EQ(reports::loadReportInfo(s_, info), reports::InfoOutcome::Read);
    EXPECT_EQ(info.probeType, 2);
    EXPECT_DOUBLE_EQ(info.upper1, 30.5);
    EXPECT_EQ(info.enable2, 1);
    info.deviceNumber = 8;
    EXPECT_EQ(reports::loadReportInfo(s_, info), reports::InfoOutcome::NoRow);
    EXPECT_STREQ(reports::infoOutcomeText(reports::InfoOutcome::NoRow), "无设备信息");
    // Closing the session tells a failed query apart from a device that isn't there. It has to
    // come last, since the checks above need the connection.
    s_.close();
    EXPECT_EQ(reports::loadReportInfo(s_, info), reports::InfoOutcome::QueryFailed);
}

}  // namespace
