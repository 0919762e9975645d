/*
 * Checks what is written to and read from a device's record table, and the alarm log kept beside
 * it. Each test starts on a fresh database with an empty record table 2007 and an alarm table.
 * Rows come in as live, web or downloaded readings, each with its own rule for a minute that is
 * already stored, or are planted directly with SQL where a test needs a sign or time of its own.
 * Reading, acknowledging, cleaning up and deleting are then judged by the rows left in the tables.
 */
#include "support/database.h"

#include "store/records.h"
#include "store/schema.h"
#include "store/tables.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

namespace records = store::records;
using platform::LocalTime;
namespace col = store::record_col;

// The SQL texts below spell out the table name with this number, so they must change together with
// it.
constexpr int kTable = 2007;  // device 7 on line 2

class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::freshDatabase(s_);
        ASSERT_TRUE(records::createRecordTable(s_, kTable)) << s_.lastError();
        ASSERT_TRUE(s_.exec(store::schema::createAlarmTable()));
    }

    // Reads one row by its exact time. Selecting all columns keeps them in table order, which the
    // record_col positions rely on. A missing row is reported without ending the test.
    store::Row row(const std::string& time) {
        auto r = s_.queryBound("select * from Clemvordatatable_2007 where RecordDataTime=?", {time});
        EXPECT_EQ(r.rowCount(), 1u) << time;
        return r.first();
    }

    // Keeps the order of the result, so comparing the list also checks how the rows are sorted.
    std::vector<std::string> times(const store::Result& r) {
        std::vector<std::string> out;
        for (const auto& row : r.rows) out.push_back(row.text(col::RecordDataTime));
        return out;
    }

    // Plants a row past the records functions, so any sign and any time can be stored. The texts
    // go into the statement unescaped and must not contain quotes.
    void rawRow(const std::string& time, const std::string& sign, int checksign = 0) {
        ASSERT_TRUE(s_.exec("replace into Clemvordatatable_2007 values('" + time + "','1.0','2.0',0,0,'" +
                            sign + "'," + std::to_string(checksign) + ",'','');"));
    }

    store::Session s_;
};

TEST_F(RecordsTest, LiveReadingsAreStoredWithOneDecimal) {
    ASSERT_TRUE(records::replaceLiveReading(s_, kTable, {2014, 9, 17, 10, 25, 0}, 21.54, -3.25, 0));
    auto r = row("2014-09-17 10:25:00");
    EXPECT_EQ(r.text(col::CHL1), "21.5");
    // -3.25 lies exactly between two one-decimal values and is stored as -3.2, not -3.3.
    EXPECT_EQ(r.text(col::CHL2), "-3.2");
    EXPECT_EQ(r.toInt(col::CHL3), 0);
    EXPECT_EQ(r.text(col::AlarmSign), "0");
    EXPECT_EQ(r.toInt(col::checksign), 0);
    ASSERT_TRUE(
        records::replaceLiveReading(s_, kTable, {2014, 9, 17, 10, 26, 0}, records::kMissingReading, 50, 18));
    auto missing = row("2014-09-17 10:26:00");
    // The marker for a missing reading comes back unchanged through the one-decimal form, and the
    // row keeps its alarm sign.
    EXPECT_DOUBLE_EQ(missing.toDouble(col::CHL1), records::kMissingReading);
    EXPECT_EQ(missing.text(col::AlarmSign), "18");
}

// The first date exists in the calendar and is refused all the same, because its year is too
// early; the second has month 0. Neither may leave a row.
TEST_F(RecordsTest, LiveReadingsWithAnUnsetDateAreNotStored) {
    EXPECT_FALSE(records::replaceLiveReading(s_, kTable, {1999, 12, 31, 23, 59, 0}, 1, 2, 0));
    EXPECT_FALSE(records::replaceLiveReading(s_, kTable, {2014, 0, 1, 0, 0, 0}, 1, 2, 0));
    EXPECT_TRUE(s_.query("select * from Clemvordatatable_2007").empty());
}

TEST_F(RecordsTest, LiveReadingFetchedAgainKeepsTheAcknowledgement) {
    // An acknowledged alarm minute fetched a second time: with the same
    // values, with other values, and a first store that had no alarm sign yet.
    struct Case {
        // first1 and firstSign go into the first store, again1 and againSign into the second.
        // channel1 and sign are the texts expected in the row after both.
        const char* name;
        double first1;
        int firstSign;
        double again1;
        int againSign;
        const char* channel1;
        const char* sign;
    };
    const auto high = records::kChannel1High;
    // The cases keep pointers into this string, so it has to outlive them.
    const std::string highText = std::to_string(high);
    const Case cases[] = {
        {"same values", 40.5, high, 40.5, high, "40.5", highText.c_str()},
        {"same values, not confirmed on the second read", 40.5, high, 40.5, 0, "40.5", highText.c_str()},
        {"same values, confirmed only on the second read", 40.5, 0, 40.5, high, "40.5", highText.c_str()},
        {"other values take their own sign", 40.5, high, 21.0, 0, "21", "0"},
    };
    // Each case gets a minute of its own, so the cases do not disturb each other and four rows
    // must remain at the end.
    int minute = 0;
    for (const Case& c : cases) {
        const LocalTime t{2014, 9, 17, 10, minute, 0};
        char text[32];
        std::snprintf(text, sizeof text, "2014-09-17 10:%02d:00", minute++);
        ASSERT_TRUE(records::replaceLiveReading(s_, kTable, t, c.first1, 50.0, c.firstSign)) << c.name;
        // Sets the acknowledgement by plain SQL, because acknowledgeAlarms would pass over the
        // third case, whose first store has no alarm sign.
        ASSERT_TRUE(s_.exec(std::string("update Clemvordatatable_2007 set checksign=1,user_name='admin',"
                                        "checkevent='已通风' where RecordDataTime='") +
                            text + "';"));

        // With equal values a sign from either store survives: high then 0, and 0 then high, both
        // end as high. With other values the new sign replaces the old one, so 40.5 with an alarm
        // becomes 21 with 0. The acknowledgement stays in all four cases.
        ASSERT_TRUE(records::replaceLiveReading(s_, kTable, t, c.again1, 50.0, c.againSign)) << c.name;
        auto r = row(text);
        EXPECT_EQ(r.text(col::CHL1), c.channel1) << c.name;
        EXPECT_EQ(r.text(col::AlarmSign), c.sign) << c.name;
        EXPECT_EQ(r.toInt(col::checksign), 1) << c.name;
        EXPECT_EQ(r.text(col::user_name), "admin") << c.name;
        EXPECT_EQ(r.text(col::checkevent), "已通风") << c.name;
    }
    EXPECT_EQ(s_.query("select count(*) from Clemvordatatable_2007").first().toInt(0), 4);
}

// The call takes no sign, so even a reading of 99.9 is stored with 0.
TEST_F(RecordsTest, WebReadingsNeverCarryAnAlarmSign) {
    ASSERT_TRUE(records::createRecordTable(s_, 19007));
    ASSERT_TRUE(records::replaceWebReading(s_, 19007, {2014, 9, 17, 10, 25, 0}, 99.9, 1.0));
    auto r = s_.query("select * from Clemvordatatable_19007");
    ASSERT_EQ(r.rowCount(), 1u);
    EXPECT_EQ(r.first().text(col::AlarmSign), "0");
    EXPECT_EQ(r.first().text(col::CHL1), "99.9");
}

TEST_F(RecordsTest, DownloadedHistoryNeverOverwrites) {
    const LocalTime t{2014, 9, 17, 10, 25, 0};
    ASSERT_TRUE(records::replaceLiveReading(s_, kTable, t, 40.0, 50.0, records::kChannel1High));
    ASSERT_TRUE(records::acknowledgeAlarms(s_, kTable, "admin", "note"));

    // The result has two levels: no value means the insert failed, and false means it worked but
    // the minute was already there and was left alone.
    auto again = records::insertHistoryReading(s_, kTable, "2014-09-17 10:25:00", 1.0, 2.0);
    ASSERT_TRUE(again) << s_.lastError();
    EXPECT_FALSE(*again);
    auto kept = row("2014-09-17 10:25:00");
    EXPECT_EQ(kept.text(col::CHL1), "40");
    EXPECT_EQ(kept.text(col::AlarmSign), "2");
    EXPECT_EQ(kept.toInt(col::checksign), 1);
    EXPECT_EQ(kept.text(col::user_name), "admin");
    EXPECT_EQ(kept.text(col::checkevent), "note");

    // Time parts without leading zeros are accepted and stored as 09:05:00. The values are rounded
    // to one decimal, 12.34 to 12.3 and 56.78 to 56.8.
    auto added = records::insertHistoryReading(s_, kTable, "2014-9-17 9:05:0", 12.34, 56.78);
    ASSERT_TRUE(added) << s_.lastError();
    EXPECT_TRUE(*added);
    auto fresh = row("2014-09-17 09:05:00");
    EXPECT_EQ(fresh.text(col::CHL1), "12.3");
    EXPECT_EQ(fresh.text(col::CHL2), "56.8");
    EXPECT_EQ(fresh.text(col::AlarmSign), "0");
    EXPECT_EQ(fresh.toInt(col::checksign), 0);

    // A live reading for a downloaded minute wins.
    ASSERT_TRUE(records::replaceLiveReading(s_, kTable, {2014, 9, 17, 9, 5, 0}, 7.0, 8.0, 0));
    EXPECT_EQ(row("2014-09-17 09:05:00").text(col::CHL1), "7");
}

// Text that is no time gives no value at all, unlike the false for a minute already stored. The
// second text would end the statement early if it were pasted into the SQL.
TEST_F(RecordsTest, HistoryTimeTextIsBoundAndChecked) {
    EXPECT_FALSE(records::insertHistoryReading(s_, kTable, "not a time", 1, 2));
    EXPECT_FALSE(records::insertHistoryReading(
        s_, kTable, "2014-09-17 10:25:00'); drop table Clemvordatatable_2007; --", 1, 2));
    EXPECT_TRUE(s_.query("select * from Clemvordatatable_2007").ok) << "the table must still be there";
    EXPECT_TRUE(s_.query("select * from Clemvordatatable_2007").empty());
}

TEST_F(RecordsTest, OnlyRealAlarmSignsAreAlarmsAndGetAcknowledged) {
    rawRow("2014-09-17 10:00:00", "0");
    rawRow("2014-09-17 10:01:00", "");
    rawRow("2014-09-17 10:02:00", "A");
    rawRow("2014-09-17 10:03:00", "1");
    rawRow("2014-09-17 10:04:00", "18");
    rawRow("2014-09-17 10:05:00", "32", 1);  // already acknowledged
    ASSERT_TRUE(
        s_.exec("insert into Clemvordatatable_2007 (RecordDataTime, AlarmSign) values ('2014-09-17 "
                "10:06:00', NULL)"));

    auto open = records::unacknowledgedAlarms(s_, kTable);
    ASSERT_TRUE(open.ok);
    // Only the signs 1 and 18 are open alarms. 0, the empty text, A and NULL are no alarms, and 32
    // is already acknowledged. The newest comes first.
    EXPECT_EQ(times(open), (std::vector<std::string>{"2014-09-17 10:04:00", "2014-09-17 10:03:00"}));

    auto acked =
        records::acknowledgeAlarms(s_, kTable, "O'Neil", "开窗'; drop table Clemvordatatable_2007; --");
    ASSERT_TRUE(acked) << s_.lastError();
    // The count covers only the rows changed by this call, here the two open alarms.
    EXPECT_EQ(*acked, 2u);
    EXPECT_TRUE(records::unacknowledgedAlarms(s_, kTable).empty());
    auto r = row("2014-09-17 10:04:00");
    EXPECT_EQ(r.toInt(col::checksign), 1);
    EXPECT_EQ(r.text(col::user_name), "O'Neil");
    EXPECT_EQ(r.text(col::checkevent), "开窗'; drop table Clemvordatatable_2007; --");
    for (const char* untouched : {"2014-09-17 10:00:00", "2014-09-17 10:01:00", "2014-09-17 10:02:00"}) {
        auto u = row(untouched);
        EXPECT_EQ(u.toInt(col::checksign), 0) << untouched;
        EXPECT_EQ(u.text(col::user_name), "") << untouched;
    }
    EXPECT_EQ(row("2014-09-17 10:05:00").text(col::user_name), "")
        << "an earlier acknowledgement stays as it was";
    // Nothing left to acknowledge.
    EXPECT_EQ(records::acknowledgeAlarms(s_, kTable, "x", "y"), std::optional<std::uint64_t>(0));
}

// The limits count characters, not bytes: the name is cut to 16, and the note from 130 to 120
// characters, which is 360 bytes because this character takes three in UTF-8.
TEST_F(RecordsTest, AcknowledgementTextsAreCutToTheirColumns) {
    rawRow("2014-09-17 10:03:00", "1");
    std::string longNote;
    for (int i = 0; i < 130; ++i) longNote += "风";
    auto acked = records::acknowledgeAlarms(s_, kTable, "a_user_name_longer_than_16", longNote);
    ASSERT_TRUE(acked) << s_.lastError();
    EXPECT_EQ(*acked, 1u);
    auto r = row("2014-09-17 10:03:00");
    EXPECT_EQ(r.text(col::user_name), "a_user_name_long");
    EXPECT_EQ(r.text(col::checkevent), longNote.substr(0, 120 * 3));
}

// Rows one second outside either end are left out while those exactly on the ends are found. The A
// row lies inside the range but is no alarm.
TEST_F(RecordsTest, AlarmsInARangeIncludeBothEndsAndAcknowledgedOnes) {
    rawRow("2014-09-17 09:59:59", "1");
    rawRow("2014-09-17 10:00:00", "2", 1);
    rawRow("2014-09-17 10:30:00", "A");
    rawRow("2014-09-17 10:45:00", "16");
    rawRow("2014-09-17 11:00:00", "32");
    rawRow("2014-09-17 11:00:01", "1");
    auto r = records::alarmsInRange(s_, kTable, {2014, 9, 17, 10, 0, 0}, {2014, 9, 17, 11, 0, 0});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(times(r), (std::vector<std::string>{"2014-09-17 11:00:00", "2014-09-17 10:45:00",
                                                  "2014-09-17 10:00:00"}));
}

// The limit itself, midnight on 1 January 1978, is removed and the second after it stays. An alarm
// sign does not protect a row.
TEST_F(RecordsTest, CleanUpRemovesRowsUpTo1978) {
    rawRow("1970-01-01 00:00:00", "0");
    rawRow("1978-01-01 00:00:00", "1");
    rawRow("1978-01-01 00:00:01", "0");
    rawRow("2014-09-17 10:00:00", "0");
    ASSERT_TRUE(records::cleanUpRecords(s_, kTable));
    EXPECT_EQ(times(s_.query("select * from Clemvordatatable_2007 order by RecordDataTime")),
              (std::vector<std::string>{"1978-01-01 00:00:01", "2014-09-17 10:00:00"}));
}

TEST_F(RecordsTest, DroppingARecordTable) {
    rawRow("2014-09-17 10:00:00", "0");
    EXPECT_TRUE(records::dropRecordTable(s_, kTable));
    EXPECT_FALSE(s_.query("select * from Clemvordatatable_2007").ok);
    EXPECT_TRUE(records::dropRecordTable(s_, kTable)) << "dropping a missing table is no failure";
}

TEST_F(RecordsTest, AlarmLogKeepsNamesVerbatimAndIsDeletedPerDevice) {
    records::AlarmLogEntry e;
    e.time = {2014, 9, 17, 10, 25, 0};
    e.deviceName = "冷库'1\"号\\";
    e.deviceNumber = 7;
    e.lineName = "一号线路'; drop table Clemvoralarmtable; --";
    e.roomName = "";
    e.deviceId = 3;
    e.lineId = 2;
    e.channel = 1;
    e.value = -18.25;
    e.event = records::AlarmEvent::BelowLower;
    ASSERT_TRUE(records::insertAlarmLog(s_, e)) << s_.lastError();
    // The entry is reused, so the second row differs from the first only in channel, value and
    // event.
    e.channel = 2;
    e.value = 95.0;
    e.event = records::AlarmEvent::AboveUpper;
    ASSERT_TRUE(records::insertAlarmLog(s_, e));
    records::AlarmLogEntry other = e;
    other.deviceNumber = 8;
    ASSERT_TRUE(records::insertAlarmLog(s_, other));
    other.deviceNumber = 7;
    other.lineId = 3;
    ASSERT_TRUE(records::insertAlarmLog(s_, other));

    // The ids rise with each insert, so this order is the order of insertion.
    auto rows = s_.query("select * from Clemvoralarmtable order by id");
    ASSERT_EQ(rows.rowCount(), 4u);
    namespace a = store::alarm_col;
    const auto& first = rows.rows[0];
    EXPECT_EQ(first.text(a::RecordTime), "2014-09-17 10:25:00");
    EXPECT_EQ(first.text(a::DeviceName), "冷库'1\"号\\");
    EXPECT_EQ(first.toInt(a::DeviceNumber), 7);
    EXPECT_EQ(first.text(a::LineName), "一号线路'; drop table Clemvoralarmtable; --");
    EXPECT_EQ(first.text(a::RoomName), "");
    EXPECT_EQ(first.toInt(a::deviceid), 3);
    EXPECT_EQ(first.toInt(a::lineid), 2);
    EXPECT_EQ(first.toInt(a::Channel), 1);
    // -18.25 is stored with one decimal as -18.2, the same rounding as for live readings.
    EXPECT_DOUBLE_EQ(first.toDouble(a::Value), -18.2);
    EXPECT_EQ(first.text(a::Event), "下限超标");
    EXPECT_EQ(rows.rows[1].text(a::Event), "上限超标");

    ASSERT_TRUE(records::deleteAlarmLog(s_, 2, 7));
    auto left = s_.query("select DeviceNumber, lineid from Clemvoralarmtable order by id");
    ASSERT_EQ(left.rowCount(), 2u);
    EXPECT_EQ(left.rows[0].toInt(0), 8);
    EXPECT_EQ(left.rows[1].toInt(1), 3);
}

}  // namespace
