// Byte-level tests of the text commands, the DownloadNow window and the
// history-record reader.
#include "text_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tx = loggerbus::text;
using namespace std::string_literals;

namespace {

// Checks the pure functions behind the text commands, with no port or reader involved: the command
// builders, the download window, the upload start time, the record reader and the number
// truncation. Wall-clock values enter through this helper, which takes the calendar year and a
// month from 1 and converts them to the offsets of std::tm. localInstant turns them into an
// instant and hm prints a result for comparison; both ends use local time, so the expected texts
// name no zone.
std::tm fields(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Lets mktime find out whether summer time applies; a fixed 0 would move the hour by one on
    // summer dates.
    t.tm_isdst = -1;
    return t;
}

std::time_t localInstant(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm t = fields(year, month, day, hour, minute, second);
    // mktime normalises the fields it is given, so it works on a local copy.
    return std::mktime(&t);
}

std::string hm(const std::tm& t) {
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
    return buf;
}

}  // namespace

TEST(TextCommands, FormatsOfTheCommandLanguage) {
    EXPECT_EQ(tx::getData(1, 5, fields(2014, 9, 5, 8, 7), fields(2014, 9, 5, 9, 7)),
              "getdata:1,5,2014-09-05,08:07,09:07\r\n");
    // The command has one date, that of the start, and the end gives only its time. A window from
    // 23:59 to 00:09 therefore loses the new date, which is why downloadWindow must stay within
    // one day.
    EXPECT_EQ(tx::getData(12, 999, fields(2014, 12, 31, 23, 59), fields(2015, 1, 1, 0, 9)),
              "getdata:12,999,2014-12-31,23:59,00:09\r\n");
    EXPECT_EQ(tx::getName(3), "getname:3\r\n");
    EXPECT_EQ(tx::getPhone(0), "getphone:0\r\n");
    // Builders that take caller text return an optional, empty when the text is refused; value()
    // would then throw and fail the test.
    EXPECT_EQ(tx::setName(1, 7, "Cold room").value(), "setname:1,7,Cold room\r\n");
    EXPECT_EQ(tx::setPhone(2, 10, "13800138000").value(), "setphone:2,10,13800138000\r\n");
}

TEST(TextCommands, NamesTravelAsTheGivenBytes) {
    // The literal is split because a hex escape takes every hex digit that follows: "\xE2" joined
    // to "1" would be read as one escape.
    const std::string gbk =
        "\xC0\xE4\xBF\xE2"
        "1,A";  // GBK for a two-character name, a comma kept
    EXPECT_EQ(tx::setName(1, 2, gbk).value(), "setname:1,2," + gbk + "\r\n");
}

TEST(TextCommands, LineBreaksInCallerTextAreRefused) {
    // A line end closes a command, so the first text would otherwise go out as a setname followed
    // by a setphone of its own. A lone CR or LF is refused as well.
    for (const char* bad : {"a\r\nsetphone:1,1,999", "x\n", "\r"}) {
        EXPECT_FALSE(tx::setName(1, 1, bad)) << bad;
        EXPECT_FALSE(tx::setPhone(1, 1, bad)) << bad;
    }
}

TEST(TextCommands, DeletePhoneByteLayout) {
    struct Case {
        int addr, slot;
        std::string expected;
    };
    // Built by count, since the zero bytes are part of the command and a C string would end at the
    // first one.
    const std::string zeros(11, '\0');
    // Slot 11 is sent as slot 10; the other slots here go out unchanged.
    const Case cases[] = {
        {1, 1, "setphone:1,1," + zeros + "\r\n"},   {9, 9, "setphone:9,9," + zeros + "\r\n"},
        {0, 5, "setphone:0,5," + zeros + "\r\n"},   {1, 10, "setphone:1,10," + zeros + "\r\n"},
        {1, 11, "setphone:1,10," + zeros + "\r\n"}, {12, 3, "setphone:12,3," + zeros + "\r\n"},
    };
    for (const auto& c : cases) {
        auto bytes = tx::deletePhone(c.addr, c.slot);
        ASSERT_TRUE(bytes) << c.slot;
        EXPECT_EQ(*bytes, c.expected) << c.addr << "/" << c.slot;
    }
    // 9 bytes of "setphone:", 4 of "1,4,", 11 zeros and the line end make 26; the two-digit slot
    // adds one.
    EXPECT_EQ(tx::deletePhone(1, 4)->size(), 26u);
    EXPECT_EQ(tx::deletePhone(1, 10)->size(), 27u);
    // Slots below 1 give no command at all.
    EXPECT_FALSE(tx::deletePhone(1, 0));
    EXPECT_FALSE(tx::deletePhone(1, -3));
}

TEST(DownloadWindow, StaysWithinTheCurrentDay) {
    struct Case {
        int hour, minute, minutes;
        const char* start;
        const char* end;
    };
    // The window ends now and starts the given minutes earlier, but not before midnight. At 00:03,
    // ten minutes back would be 23:53 of the day before, so the start becomes 00:00. At 00:10, ten
    // minutes reach midnight exactly and eleven are cut to it. Zero minutes give a window whose
    // start equals its end.
    const Case cases[] = {
        {0, 3, 10, "2014-09-05 00:00:00", "2014-09-05 00:03:00"},
        {12, 30, 10, "2014-09-05 12:20:00", "2014-09-05 12:30:00"},
        {0, 10, 10, "2014-09-05 00:00:00", "2014-09-05 00:10:00"},
        {0, 10, 11, "2014-09-05 00:00:00", "2014-09-05 00:10:00"},
        {23, 59, 5000, "2014-09-05 00:00:00", "2014-09-05 23:59:00"},
        {8, 0, 0, "2014-09-05 08:00:00", "2014-09-05 08:00:00"},
    };
    for (const auto& c : cases) {
        tx::Window w = tx::downloadWindow(localInstant(2014, 9, 5, c.hour, c.minute), c.minutes);
        EXPECT_EQ(hm(w.start), c.start) << c.hour << ":" << c.minute << " - " << c.minutes;
        EXPECT_EQ(hm(w.end), c.end);
    }
    tx::Window w = tx::downloadWindow(localInstant(2014, 9, 5, 0, 3), 10);
    EXPECT_EQ(tx::getData(1, 4, w.start, w.end), "getdata:1,4,2014-09-05,00:00,00:03\r\n");
}

TEST(UploadStart, SixBytesAreLocalTimeFrom2000) {
    // Year since 2000, month, day, hour, minute and second; the month counts from 1.
    const unsigned char start[6] = {14, 9, 5, 8, 7, 6};
    auto t = tx::uploadStart(start);
    ASSERT_TRUE(t);
    EXPECT_EQ(hm(tx::localTime(*t)), "2014-09-05 08:07:06");
    const unsigned char newYear[6] = {14, 12, 31, 23, 30, 0};
    // The hour is added to the instant, not to the fields, so 23:30 on 31 December rolls over into
    // the new year.
    EXPECT_EQ(hm(tx::localTime(*tx::uploadStart(newYear) + 60 * 60)), "2015-01-01 00:30:00");
}

TEST(LastRecord, ReadsTheFieldsOfTheLastRecord) {
    const std::string r1 = "2014-09-05 08:00,25.3,60.1\r\n";
    const std::string r2 = "2014-09-05 08:05,-5.0,00.0\r\n";
    // Records are found by position, so each must have the fixed size: 16 characters of time, two
    // commas, two values of four characters and CR LF make 28. The last of two records starts at
    // byte 28.
    ASSERT_EQ(r1.size(), tx::kRecordSize);
    struct Case {
        const char* name;
        std::string text;
        std::size_t records;
        std::string time, v1, v2;
    };
    // Each field needs the mark that ends it: a comma for the time and the first value, the line
    // end for the second value. A missing mark leaves its field and the later ones empty but keeps
    // the earlier ones. A zero byte ends the text even if the count promises more.
    const Case cases[] = {
        {"two records", r1 + r2, 2, "2014-09-05 08:05", "-5.0", "00.0"},
        {"the count decides which is last", r1 + r2, 1, "2014-09-05 08:00", "25.3", "60.1"},
        {"no records", r1, 0, "", "", ""},
        {"last lacks its line end", r1 + "2014-09-05 08:05,-5.0,00.0xx", 2, "2014-09-05 08:05", "-5.0", ""},
        {"last lacks the second comma", r1 + "2014-09-05 08:05,-5.0;00.0\r\n", 2, "2014-09-05 08:05", "", ""},
        {"last lacks every comma", r1 + "2014-09-05 08:05;-5.0;00.0\r\n", 2, "", "", ""},
        {"a zero byte ends the text", r1 + "\0"s + r2.substr(1), 2, "", "", ""},
        {"short trailing bytes do not count", r1 + "2014", 1, "2014-09-05 08:00", "25.3", "60.1"},
    };
    for (const auto& c : cases) {
        tx::Record r = tx::lastRecord(c.text, c.records);
        EXPECT_EQ(r.time, c.time) << c.name;
        EXPECT_EQ(r.value1, c.v1) << c.name;
        EXPECT_EQ(r.value2, c.v2) << c.name;
        // A record is complete exactly when its second value was found, since that one needs both
        // commas and the line end.
        EXPECT_EQ(r.complete(), !c.v2.empty()) << c.name;
    }
}

TEST(TruncatedValue, TowardZeroToOneDecimal) {
    struct Case {
        const char* text;
        float value;
    };
    // Extra decimals are cut, not rounded: 25.36 gives 25.3 and -12.99 gives -12.9. Text without a
    // number gives 0. Large values stop at 3276.7 and -3276.8, the range of a signed 16-bit count
    // of tenths.
    const Case cases[] = {
        {"25.36", 25.3f}, {"-0.05", 0.0f},    {"05.3", 5.3f},     {"2.3", 2.3f},
        {"-20.", -20.0f}, {"1000", 1000.0f},  {"-5.0", -5.0f},    {"00.0", 0.0f},
        {"0.09", 0.0f},   {"-12.99", -12.9f}, {" 7.5", 7.5f},     {"abc", 0.0f},
        {"", 0.0f},       {".5", 0.5f},       {"99999", 3276.7f}, {"-99999", -3276.8f},
    };
    // The float comparison takes -0.0 and 0.0 as equal, so "-0.05" passes with either sign.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(tx::truncatedValue(c.text), c.value) << c.text;
}
