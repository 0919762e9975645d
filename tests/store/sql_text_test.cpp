/*
 * Checks how database text becomes values and values become text: lenient number scans, a strict
 * time scan, fixed formats and cuts by character. Further tests cover reading rows with missing
 * fields, the rules for alarm signs and storable times, and the wording of statements. No test
 * opens a session; statements are only compared as strings, so these tests need no server.
 */
#include "store/sql_text.h"
#include "store/records.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/tables.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using platform::LocalTime;

// Leading blanks and one sign are accepted, the scan stops at the first character that cannot
// continue the number ("30.5" gives 30), and text without digits gives 0. Values out of range stop
// at the limits of int instead of wrapping, so 99999999999 gives 2147483647.
TEST(SqlText, IntegersScanLikePercentD) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},
        {"  -7", -7},
        {"+3", 3},
        {"30.5", 30},
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {"-", 0},
        {"\t9", 9},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"0", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(store::scanInt(c.text), c.value) << '"' << c.text << '"';
}

// The same leniency as for integers, with a fraction and an exponent: "+1e2" is 100. "1e-400" is
// smaller than any double can hold and gives 0, while "--1" is no number at all.
TEST(SqlText, RealsScanLikePercentF) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"21.5", 21.5},  {" -3.25", -3.25}, {"+1e2", 100.0}, {"1000", 1000.0}, {"", 0.0},        {"x1", 0.0},
        {"7.5abc", 7.5}, {"--1", 0.0},      {".5", 0.5},     {"1e-400", 0.0},  {"\t-0.1", -0.1},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(store::scanDouble(c.text), c.value) << '"' << c.text << '"';
}

TEST(SqlText, TimesScanWithSixFields) {
    auto t = store::scanDateTime("2014-09-17 10:25:00");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (LocalTime{2014, 9, 17, 10, 25, 0}));
    // The fields need no leading zeros, and several blanks may stand between date and time.
    auto loose = store::scanDateTime("2014-9-7   3:5:9");
    ASSERT_TRUE(loose);
    EXPECT_EQ(*loose, (LocalTime{2014, 9, 7, 3, 5, 9}));
    auto tab = store::scanDateTime("2014-09-17\t10:25:00");  // any blank separates date and time
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->hour, 10);
    // All six fields and the dashes are required: a date alone, slashes, or a time without seconds
    // give no value rather than a partly filled one.
    for (const char* bad : {"", "2014-09-17", "2014/09/17 10:25:00", "2014-09-17 10:25", "garbage"})
        EXPECT_FALSE(store::scanDateTime(bad)) << bad;
}

TEST(SqlText, FormatsIgnoreTheCLocale) {
    // A locale with a decimal comma, when the machine has one.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The string setlocale returns may be overwritten by the next call, so it is copied before the
    // locale changes.
    std::string saved = previous ? previous : "C";
    bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(store::formatTenths(21.54), "21.5");
    // -0.25 is exact in binary and lies midway between -0.2 and -0.3; the tie goes to the even
    // digit.
    EXPECT_EQ(store::formatTenths(-0.25), "-0.2");
    EXPECT_EQ(store::formatTenths(1000.0), "1000.0");
    EXPECT_EQ(store::formatTenths(3.0), "3.0");
    EXPECT_DOUBLE_EQ(store::scanDouble("2.5"), 2.5);
    // The locale holds for the whole process. The checks above are EXPECTs, so a failing one still
    // reaches this line and later tests get the old locale back.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) GTEST_LOG_(INFO) << "no de_DE locale here; checked in the C locale only";
}

TEST(SqlText, DateTimesAreZeroPadded) {
    EXPECT_EQ(store::formatDateTime({2014, 9, 7, 3, 5, 0}), "2014-09-07 03:05:00");
    EXPECT_EQ(store::formatDateTime({1978, 1, 1, 0, 0, 1}), "1978-01-01 00:00:01");
}

TEST(SqlText, TruncationCountsCharactersNotBytes) {
    // Each of these characters takes three bytes in UTF-8, so the result is six bytes long;
    // counting 2 in bytes would cut inside the first character.
    EXPECT_EQ(store::truncateChars("温度传感器", 2), "温度");
    EXPECT_EQ(store::truncateChars("abc", 5), "abc");
    EXPECT_EQ(store::truncateChars("a温b", 2), "a温");
    EXPECT_EQ(store::truncateChars("", 3), "");
}

TEST(RowText, MissingAndNullFieldsReadAsEmpty) {
    store::Row row;
    // The second argument marks the field as null. Index 9 below lies past the two fields and
    // reads like a null one instead of failing.
    row.add("17", false);
    row.add("", true);
    EXPECT_EQ(row.toInt(0), 17);
    EXPECT_TRUE(row.isNull(1));
    EXPECT_EQ(row.text(1), "");
    EXPECT_EQ(row.toInt(1), 0);
    EXPECT_EQ(row.text(9), "");
    EXPECT_DOUBLE_EQ(row.toDouble(9), 0.0);
    EXPECT_FALSE(row.toTime(9));
    // A result without rows still gives a first row whose fields read as empty, so callers can
    // chain the calls without checking.
    store::Result none;
    EXPECT_EQ(none.first().toInt(0), 0);
}

TEST(Tables, RecordTableNumbers) {
    EXPECT_EQ(store::recordTableName(2007), "Clemvordatatable_2007");
    // rfind with position 0 tries only the start of the text, so this checks the prefix and leaves
    // the column list open.
    EXPECT_EQ(
        store::schema::createRecordTable(19007).rfind("Create Table if not exists Clemvordatatable_19007", 0),
        0u);
}

TEST(Records, AlarmSigns) {
    // Case matters: "A" is no alarm sign, "a" below is one.
    for (const char* none : {"0", "", "A"}) EXPECT_FALSE(store::records::isAlarmSign(none)) << none;
    for (const char* sign : {"1", "2", "16", "18", "48", "a"})
        EXPECT_TRUE(store::records::isAlarmSign(sign)) << sign;
}

TEST(Records, LiveReadingTimes) {
    // The first second of 2000 is the lower bound; the last minute of 1999 is already refused.
    EXPECT_TRUE(store::records::storableReadingTime({2000, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(store::records::storableReadingTime({1999, 12, 31, 23, 59, 0}));
    EXPECT_FALSE(store::records::storableReadingTime({2014, 0, 5, 0, 0, 0}));
    EXPECT_FALSE(store::records::storableReadingTime({2014, 5, 0, 0, 0, 0}));
    // Times a garbled line can produce that name no moment.
    const platform::LocalTime impossible[] = {
        {2014, 9, 7, 31, 47, 0}, {2014, 13, 1, 0, 0, 0},  {2014, 9, 31, 0, 0, 0}, {2014, 2, 29, 0, 0, 0},
        {2014, 9, 7, 10, 60, 0}, {2014, 9, 7, 10, 5, 60}, {99999, 1, 1, 0, 0, 0}};
    for (const auto& t : impossible)
        EXPECT_FALSE(store::records::storableReadingTime(t)) << store::formatDateTime(t);
    // 29 February passes in the leap year 2016, while the list above has it refused for 2014.
    EXPECT_TRUE(store::records::storableReadingTime({2016, 2, 29, 23, 59, 59}));
}

TEST(Schema, DatabaseStatements) {
    // The two blanks after "exists" are part of the compared text.
    EXPECT_EQ(store::schema::createDatabaseStatement().rfind("Create Database if not exists  ", 0), 0u);
    EXPECT_NE(store::schema::createDatabaseStatement().find("utf8mb4"), std::string::npos);
    EXPECT_EQ(store::useDatabaseStatement(), "use " + store::databaseName());
}

}  // namespace
