// The indexes the station's statements need: new tables come with them, the
// schema step adds them to tables made without, and the alarm queries of a
// record table read its alarm index (EXPLAIN names it) with the right rows.
#include "support/database.h"

#include "store/records.h"
#include "store/schema.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>

namespace {

namespace schema = store::schema;
namespace records = store::records;

// The parameter is unsigned char because tolower is undefined for negative values. Names are
// compared in lower case so that the case the server reports does not matter.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The record table columns without any index besides the time stamp, as
// tables made before the alarm index have them.
std::string olderRecordTable(int n) {
    // The nine columns must keep this order, because fillDays inserts by position into these
    // tables and into those made by createRecordTable.
    return "Create Table if not exists " + store::recordTableName(n) +
           " (RecordDataTime datetime not null primary key, CHL1 float, CHL2 float, CHL3 float, CHL4 float, "
           "AlarmSign VARCHAR(8), checksign int(1), user_name char(16), checkevent char(120))";
}

class Indexes : public ::testing::Test {
protected:
    void SetUp() override { test_support::freshDatabase(s_); }

    // Every table of schema::indexes(), created.
    void createAll() {
        // The configuration statements do not create the user, device-code and staging tables, so
        // those three are made separately.
        ASSERT_TRUE(schema::runAll(s_, schema::configurationLoadStatements())) << s_.lastError();
        for (const std::string& sql :
             {schema::createUserTable(), schema::createDeviceCodeTable(), schema::createStagingTable()})
            ASSERT_TRUE(s_.exec(sql)) << s_.lastError();
    }

    // Column 2 of SHOW INDEX is the key name. An index over several columns gives one row for
    // each, which the set folds into one name.
    std::set<std::string> keysOf(const std::string& table) {
        std::set<std::string> out;
        for (const auto& row : s_.query("show index from " + table).rows) out.insert(lower(row.text(2)));
        return out;
    }

    // type/key of EXPLAIN's (first) row, "ALL/" for a full scan.
    std::string access(const std::string& sql) {
        store::Result r = s_.query("explain " + sql);
        EXPECT_TRUE(r.ok) << s_.lastError() << "\n" << sql;
        // Counts on the EXPLAIN layout id, select_type, table, type, possible_keys, key; a layout
        // with a partitions column before type would shift both positions.
        const store::Row& row = r.first();
        return lower(row.text(3)) + "/" + lower(row.text(5));
    }

    store::Session s_;
};

TEST_F(Indexes, NewTablesComeWithTheirIndexes) {
    createAll();
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(schema::indexes().empty());
    for (const auto& index : schema::indexes())
        EXPECT_TRUE(keysOf(index.table).count(lower(index.name))) << index.table << " " << index.name;
    // The alarm index of record tables is checked apart, since each of those tables is created by
    // number and brings the index along.
    ASSERT_TRUE(records::createRecordTable(s_, 1001));
    EXPECT_TRUE(keysOf("Clemvordatatable_1001").count(lower(schema::kRecordAlarmIndex)));
}

TEST_F(Indexes, TheSchemaStepAddsThemToTablesMadeWithout) {
    createAll();
    // A database of the older layout: the same tables without the indexes,
    // with rows in them.
    for (const auto& index : schema::indexes())
        ASSERT_TRUE(s_.exec(std::string("alter table ") + index.table + " drop index " + index.name))
            << s_.lastError();
    ASSERT_TRUE(
        s_.exec("insert into Clemvordevicetable (DeviceEraseSign,deviceid,LineID,DeviceNumber) "
                "values (0,0,1,5),(0,1,1,6),(1,0,2,5)"));
    // Makes sure the indexes are really gone, or the step below would have nothing to prove.
    for (const auto& index : schema::indexes()) ASSERT_FALSE(keysOf(index.table).count(lower(index.name)));

    ASSERT_TRUE(schema::prepareConfiguration(s_)) << s_.lastError();
    for (const auto& index : schema::indexes())
        EXPECT_TRUE(keysOf(index.table).count(lower(index.name))) << index.table << " " << index.name;
    EXPECT_EQ(s_.query("select count(*) from Clemvordevicetable").first().toInt(0), 3) << "rows kept";

    // Once there, the step changes nothing and fails nowhere.
    std::size_t keys = s_.query("show index from Clemvordevicetable").rows.size();
    EXPECT_TRUE(schema::addMissingIndexes(s_)) << s_.lastError();
    // Comparing the number of index rows also catches a second index over the same columns under
    // another name.
    EXPECT_EQ(s_.query("show index from Clemvordevicetable").rows.size(), keys);
}

TEST_F(Indexes, TablesNotCreatedYetAreLeftToTheirCreation) {
    ASSERT_TRUE(schema::runAll(s_, schema::configurationLoadStatements()));
    // No user, device-code or staging table exists here.
    EXPECT_TRUE(schema::addMissingIndexes(s_)) << s_.lastError();
    // The step skips a missing table without failing, and does not create it either.
    EXPECT_TRUE(s_.query("show tables like 'XqvDeviceCode'").empty());
}

TEST_F(Indexes, OlderRecordTablesGetTheAlarmIndexOneByOne) {
    ASSERT_TRUE(s_.exec(olderRecordTable(1001)));
    ASSERT_TRUE(s_.exec(olderRecordTable(18999)));
    // This table is created with the index and so must not turn up in the list of missing ones.
    ASSERT_TRUE(records::createRecordTable(s_, 2005));
    ASSERT_TRUE(records::replaceLiveReading(s_, 1001, {2014, 9, 17, 10, 0, 0}, 21.5, 50, 2));
    // Not record tables, though their names come close.
    ASSERT_TRUE(s_.exec("create table Clemvordatatable_x (a int)"));
    ASSERT_TRUE(s_.exec("create table Clemvordatatable1 (a int)"));

    auto missing = schema::recordTablesWithoutAlarmIndex(s_);
    // A missing value means the lookup failed, while an empty list means each record table has its
    // index.
    ASSERT_TRUE(missing.has_value()) << s_.lastError();
    EXPECT_EQ(*missing, (std::vector<int>{1001, 18999}));

    // The callback is asked before each table, and false ends the work, so nothing is done here.
    EXPECT_EQ(schema::addMissingRecordIndexes(s_, [] { return false; }), 0);
    // The first question sees 1 and allows table 1001, the second sees 0 and stops, which leaves
    // 18999 for the next call.
    int allowed = 1;
    EXPECT_EQ(schema::addMissingRecordIndexes(s_, [&] { return allowed-- > 0; }), 1);
    EXPECT_EQ(*schema::recordTablesWithoutAlarmIndex(s_), std::vector<int>{18999});
    EXPECT_EQ(schema::addMissingRecordIndexes(s_, [] { return true; }), 1);
    EXPECT_TRUE(schema::recordTablesWithoutAlarmIndex(s_)->empty());
    EXPECT_TRUE(keysOf("Clemvordatatable_1001").count(lower(schema::kRecordAlarmIndex)));
    EXPECT_EQ(records::unacknowledgedAlarms(s_, 1001).rowCount(), 1u) << "rows kept";
}

// Three days of minute readings, every 100th an alarm; the alarms of the
// first two days acknowledged.
void fillDays(store::Session& s, int n) {
    const std::time_t start = platform::fromLocalTime({2014, 9, 15, 0, 0, 0});
    std::string sql;
    // Gives 4320 rows with alarms at minutes 0, 100 up to 4300, 44 in all. They go in as one
    // statement, which is much faster than single inserts.
    for (int i = 0; i < 3 * 1440; ++i) {
        sql += sql.empty() ? "insert into " + store::recordTableName(n) + " values " : ",";
        bool alarm = i % 100 == 0;
        // Alarms alternate between the signs 2 and 18. The other rows mix 'A', an empty text and
        // '0', none of which may count as an alarm.
        const char* sign = alarm         ? (i % 200 == 0 ? "'2'" : "'18'")
                           : i % 7 == 0  ? "'A'"
                           : i % 11 == 0 ? "''"
                                         : "'0'";
        sql += "('" + store::formatDateTime(platform::toLocalTime(start + i * 60)) + "',21.5,50,0,0," + sign +
               "," + (alarm && i < 2 * 1440 ? "1" : "0") + ",'','')";
    }
    ASSERT_TRUE(s.exec(sql)) << s.lastError();
    // Refreshes the table statistics, on which the server bases its choice between index and full
    // scan.
    ASSERT_TRUE(s.exec("analyze table " + store::recordTableName(n)));
}

TEST_F(Indexes, AlarmQueriesReadTheAlarmIndex) {
    ASSERT_TRUE(records::createRecordTable(s_, 1001));
    ASSERT_TRUE(s_.exec(olderRecordTable(1002)));
    fillDays(s_, 1001);
    fillDays(s_, 1002);
    const platform::LocalTime from{2014, 9, 16, 0, 0, 0}, to{2014, 9, 17, 23, 59, 0};

    const std::string key = lower(schema::kRecordAlarmIndex);
    EXPECT_EQ(access(records::unacknowledgedAlarmsStatement(1001)), "range/" + key);
    EXPECT_EQ(access(records::alarmsInRangeStatement(1001, from, to)), "range/" + key);
    // The same statement on a table without the index must give another plan, which shows that the
    // check can fail.
    EXPECT_NE(access(records::unacknowledgedAlarmsStatement(1002)), "range/" + key)
        << "the control has no index";

    // Same rows either way, newest first.
    for (int n : {1001, 1002}) {
        store::Result open = records::unacknowledgedAlarms(s_, n);
        // Open alarms are minutes 2900 to 4300, so 15 rows; 2900 is 20 minutes into the third day,
        // which gives 00:20.
        ASSERT_EQ(open.rowCount(), 15u) << n;
        EXPECT_EQ(open.rows.front().text(0), "2014-09-17 23:40:00");
        EXPECT_EQ(open.rows.back().text(0), "2014-09-17 00:20:00");
        store::Result range = records::alarmsInRange(s_, n, from, to);
        // The range starts at minute 1440 and includes acknowledged alarms: 1500 to 4300 gives 29
        // rows, the oldest at 01:00 on the second day.
        ASSERT_EQ(range.rowCount(), 29u) << n;
        EXPECT_EQ(range.rows.front().text(0), "2014-09-17 23:40:00");
        EXPECT_EQ(range.rows.back().text(0), "2014-09-16 01:00:00");
    }
}

TEST_F(Indexes, AcknowledgementReadsOnlyTheAlarmRecords) {
    ASSERT_TRUE(records::createRecordTable(s_, 1001));
    ASSERT_TRUE(s_.exec(olderRecordTable(1002)));
    fillDays(s_, 1001);
    fillDays(s_, 1002);
    // Measures the rows read in table order as the growth of a session counter, so the counter and
    // the update must use the same connection.
    auto scanned = [&](int n) {
        auto counter = [&] {
            return s_.query("show session status like 'Handler_read_rnd_next'").first().toInt(1);
        };
        int before = counter();
        EXPECT_EQ(records::acknowledgeAlarms(s_, n, "root", "已处理"), 15u) << n;
        return counter() - before;
    };
    // The limit leaves room for a few incidental reads and is still far below the 4320 of a full
    // scan.
    EXPECT_LT(scanned(1001), 100) << "rows read in table order with the alarm index";
    EXPECT_GT(scanned(1002), 3 * 1440 - 1) << "the control reads every row";
    EXPECT_TRUE(records::unacknowledgedAlarms(s_, 1001).empty());
}

TEST_F(Indexes, SummaryCountsTheRowsAndNamesTheEnds) {
    ASSERT_TRUE(records::createRecordTable(s_, 1001));
    auto empty = records::recordSummary(s_, 1001);
    ASSERT_TRUE(empty.has_value()) << s_.lastError();
    // An empty table gives a summary with no first or last time, while a missing table, at the end
    // of this test, gives no summary at all.
    EXPECT_EQ(empty->rows, 0u);
    EXPECT_FALSE(empty->first.has_value());
    EXPECT_FALSE(empty->last.has_value());

    fillDays(s_, 1001);
    auto full = records::recordSummary(s_, 1001);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->rows, 3u * 1440);
    ASSERT_TRUE(full->first && full->last);
    EXPECT_EQ(store::formatDateTime(*full->first), "2014-09-15 00:00:00");
    EXPECT_EQ(store::formatDateTime(*full->last), "2014-09-17 23:59:00");
    EXPECT_FALSE(records::recordSummary(s_, 1009).has_value()) << "no such table";
}

}  // namespace
