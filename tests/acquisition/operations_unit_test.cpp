// The byte-level pieces of the search, settings and download handlers and
// of the panel service: the host's text lists, the history answer, the day
// split, the panel payload and the lost-data range.
#include "acquisition/history_download.h"
#include "acquisition/panel_service.h"
#include "acquisition/text_lists.h"
#include "platform/clock.h"
#include "station/core/lost_data_download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace acquisition;

// Takes its fields in calendar order and reads them as local time, so the expected values follow
// the zone of the machine that runs the tests.
std::time_t local(int y, int mo, int d, int h, int mi, int s = 0) {
    return platform::fromLocalTime({y, mo, d, h, mi, s});
}

// The first ten characters are the date, which the month-end test cuts off with substr to compare
// days.
std::string localText(std::time_t t) {
    platform::LocalTime l = platform::toLocalTime(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", l.year, l.month, l.day, l.hour, l.minute);
    return buf;
}

TEST(NameList, NamesByDeviceNumberAfterTheHeadingLine) {
    // The heading line ends in "1" but has no comma and gives no name. The names are read by
    // device number, so the index is the number before the comma and not the position of the line.
    const std::string answer = "NAMES:1\r\n1,\r\n2,冷库,二号\r\n3\r\n4,WEEKEND\r\nEND";
    NameList names = splitNameList(answer);
    EXPECT_EQ(names[1], "");
    EXPECT_EQ(names[2], "冷库,二号") << "only the first comma separates";
    EXPECT_EQ(names[3], "") << "a line without a comma has no name";
    EXPECT_EQ(names[4], "WEEKEND") << "END inside a name does not end the list";
    EXPECT_EQ(names[5], "");
}

TEST(NameList, AtMost128NamesAndNothingPastEnd) {
    std::string answer = "NAMES:1\r\n";
    // Numbers 129 and 130 stand before END and are dropped by the limit, while 131 stands after
    // END. The size of 129 is the slots 0 to 128, with slot 0 belonging to no device.
    for (int k = 1; k <= 130; ++k) answer += std::to_string(k) + ",n" + std::to_string(k) + "\r\n";
    answer += "END\r\n131,late\r\n";
    NameList names = splitNameList(answer);
    EXPECT_EQ(names[128], "n128");
    EXPECT_EQ(names.size(), 129u);
    EXPECT_TRUE(splitNameList("NAMES:1\r\n1,a").at(1).empty()) << "an unfinished line is no entry";
}

TEST(PhoneList, TextAfterTheFirstColonOfEachSlot) {
    std::string answer;
    // Slot 3 has nothing after its colon and must stay in place as an empty entry, or the later
    // numbers would move up by one. Slot 10 is "1390000" followed by "10", so phones[9] is
    // "139000010".
    for (int i = 1; i <= 12; ++i)
        answer += "TEL" + std::to_string(i) + ":" + (i == 3 ? "" : "1390000" + std::to_string(i)) + "\r\n";
    PhoneList phones = splitPhoneList(answer + "END");
    EXPECT_EQ(phones[0], "13900001");
    EXPECT_EQ(phones[2], "");
    EXPECT_EQ(phones[9], "139000010");
    // The digits after TEL may have a leading zero, and slots the host did not send read as empty.
    PhoneList few = splitPhoneList("TEL01:555\r\nTEL02:\r\nEND");
    EXPECT_EQ(few[0], "555");
    EXPECT_EQ(few[1], "");
    EXPECT_EQ(few[5], "");
}

TEST(BufferText, StopsAtTheFirstZeroOrTheCapacity) {
    // The letters after the zero are leftovers that must not show up in the text. The second
    // buffer has no zero at all, so the given size is what ends the reading there.
    char buf[8] = {'a', 'b', 0, 'c', 'd', 'e', 'f', 'g'};
    EXPECT_EQ(bufferText(buf, sizeof buf), "ab");
    char full[3] = {'x', 'y', 'z'};
    EXPECT_EQ(bufferText(full, sizeof full), "xyz");
}

TEST(HistoryAnswer, ValuesAreTruncatedTowardZeroToOneDecimal) {
    struct Case {
        const char* text;
        int tenths;
    } cases[] = {{"25.36", 253}, {"-0.05", 0}, {"05.3", 53}, {"-20.", -200},   {"1000", 10000},
                 {" 21.3", 213}, {"abc", 0},   {"", 0},      {"99999", 32767}, {"-99999", -32768}};
    // Tenths are cut off, not rounded: 25.36 gives 253.6 and so 253, and -0.05 gives half a tenth
    // and so 0. Text without a number gives 0, and 99999 would be 999990 tenths, so it is held at
    // the 16-bit limit 32767.
    for (const Case& c : cases) EXPECT_EQ(valueTenths(c.text), c.tenths) << c.text;
}

TEST(HistoryAnswer, RecordsUntilOneLacksASeparatorAndImplausibleTimesSkipped) {
    const std::string answer =
        "2014-09-17 10:25,25.3,60.0\r\n"
        "2012-12-31 23:59,01.0,02.0\r\n"  // year before 2013
        "2014-09-17 24:10,01.0,02.0\r\n"  // hour 24
        "2014-13-01 10:00,01.0,02.0\r\n"
        "2014-09-00 10:00,01.0,02.0\r\n"
        "2014-09-17 10:60,01.0,02.0\r\n"
        "2100-01-01 00:00,01.0,02.0\r\n"
        "2099-12-31 23:59,-5.0,1000\r\n"
        "2014-09-17 10:26,25.4\r\n"  // value 2 has no end: the list stops
        "2014-09-17 10:27,25.5,60.0\r\n";
    // Six lines have all their separators but an impossible or implausible time, so they are
    // counted as skipped and reading goes on. The 10:26 line ends the list: neither it nor the
    // good 10:27 line after it is stored or counted.
    ParsedAnswer p = parseHistoryAnswer(answer);
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[0], (HistoryRecord{"2014-09-17 10:25:00", 253, 600}));
    EXPECT_EQ(p.records[1], (HistoryRecord{"2099-12-31 23:59:00", -50, 10000}));
    EXPECT_EQ(p.skipped, 6);
    EXPECT_TRUE(parseHistoryAnswer("").records.empty());
    EXPECT_TRUE(parseHistoryAnswer("END").records.empty());
}

TEST(HistoryAnswer, RecordsThatLostCharactersOnTheLineAreSkipped) {
    // Stored, each would stand at a time or with a value the logger never
    // recorded and keep the real record out for good.
    ParsedAnswer p = parseHistoryAnswer(
        "2014-09-17,1.0,2.0\r\n"            // no hour and minute
        "2014-09-17 10,1.0,2.0\r\n"         // no minute
        "2014-9-7 8:5,1.0,2.0\r\n"          // short fields are fine
        "2014-09-17 10:27,,2.0\r\n"         // value 1 empty
        "2014-09-17 10:28,05.4,\r\n"        // value 2 empty
        "2014-09-17 10:29,\xcd.4,52.1\r\n"  // value 1 garbled
        "2014-09-17 10:30, -3.5,+7.0\r\n");
    // All seven lines have both commas and a line end, so a damaged one costs just itself and the
    // lines after it are still read. Short date fields are padded, so "2014-9-7 8:5" is stored as
    // "2014-09-07 08:05:00".
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[0], (HistoryRecord{"2014-09-07 08:05:00", 10, 20}));
    EXPECT_EQ(p.records[1], (HistoryRecord{"2014-09-17 10:30:00", -35, 70}));
    EXPECT_EQ(p.skipped, 5);
}

TEST(DaySplit, OneDayIsOnePieceOfNinetyMinutes) {
    auto pieces = daySplit(local(2014, 9, 17, 10, 0), local(2014, 9, 17, 11, 30));
    ASSERT_EQ(pieces.size(), 1u);
    // 10:00 to 11:30 is 90 minutes, which fits into a single exchange of at most 120 minutes.
    auto fetches = pieceFetches(pieces[0].start, pieces[0].end);
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0], (Fetch{local(2014, 9, 17, 10, 0), 90}));
}

TEST(DaySplit, TwoNightsGiveTheEveningTheMiddleDayAndTheMorning) {
    auto pieces = daySplit(local(2014, 9, 17, 22, 0), local(2014, 9, 19, 1, 0));
    ASSERT_EQ(pieces.size(), 3u);
    // A piece ends at 23:59 because the minute 00:00 already belongs to the next day. 22:00 to
    // 23:59 therefore asks for 119 minutes, not 120.
    EXPECT_EQ(pieces[0], (TimeRange{local(2014, 9, 17, 22, 0), local(2014, 9, 17, 23, 59)}));
    EXPECT_EQ(pieces[1], (TimeRange{local(2014, 9, 18, 0, 0), local(2014, 9, 18, 23, 59)}));
    EXPECT_EQ(pieces[2], (TimeRange{local(2014, 9, 19, 0, 0), local(2014, 9, 19, 1, 0)}));
    EXPECT_EQ(pieceFetches(pieces[0].start, pieces[0].end),
              (std::vector<Fetch>{{local(2014, 9, 17, 22, 0), 119}}));
    // 00:00 to 23:59 is 1439 minutes, which makes eleven fetches of 120 and a last one of 119.
    auto day = pieceFetches(pieces[1].start, pieces[1].end);
    ASSERT_EQ(day.size(), 12u) << "a full day costs twelve exchanges";
    for (std::size_t i = 0; i < 11; ++i)
        EXPECT_EQ(day[i], (Fetch{local(2014, 9, 18, 2 * int(i), 0), 120})) << i;
    EXPECT_EQ(day[11], (Fetch{local(2014, 9, 18, 22, 0), 119}));
    EXPECT_EQ(pieceFetches(pieces[2].start, pieces[2].end),
              (std::vector<Fetch>{{local(2014, 9, 19, 0, 0), 60}}));
}

TEST(DaySplit, NoPieceCrossesMidnightOverAMonthEnd) {
    auto pieces = daySplit(local(2014, 12, 30, 12, 0), local(2015, 1, 2, 6, 0));
    // The pieces are 30 December, 31 December, 1 January and 2 January, so index 2 is the first
    // one of the new year.
    ASSERT_EQ(pieces.size(), 4u);
    for (const TimeRange& p : pieces) {
        EXPECT_EQ(localText(p.start).substr(0, 10), localText(p.end).substr(0, 10));
        for (const Fetch& f : pieceFetches(p.start, p.end)) {
            EXPECT_LE(f.minutes, kFetchMinutes);
            // The end of a fetch is checked as well as its start: 22:00 with 120 minutes would end
            // at 00:00 and fail here, with 119 it ends at 23:59.
            EXPECT_EQ(localText(f.from).substr(0, 10), localText(f.from + f.minutes * 60).substr(0, 10));
        }
    }
    EXPECT_EQ(localText(pieces[2].start), "2015-01-01 00:00");
    // An end before the start gives no pieces at all, so a caller has nothing to fetch.
    EXPECT_TRUE(daySplit(local(2014, 9, 18, 0, 0), local(2014, 9, 17, 0, 0)).empty());
}

TEST(DaySplit, UploadStartBytesCarryTheSeconds) {
    unsigned char b[6];
    uploadStartBytes(local(2014, 9, 17, 22, 5, 7), b);
    // The year goes out as its last two digits, 2014 as 14, and the seconds are the sixth byte.
    EXPECT_EQ((std::vector<int>(b, b + 6)), (std::vector<int>{14, 9, 17, 22, 5, 7}));
}

TEST(PanelPayload, ChannelBytesOfTheEdgeCases) {
    struct Case {
        double value;
        std::uint8_t high, low;
    } cases[] = {{23.5, 0x00, 0xEB},  {-2.5, 0x00, 0xE7}, {-30.0, 0xFF, 0xD4}, {25.6, 0x01, 0x00},
                 {21.3f, 0x00, 0xD5}, {0.0, 0x00, 0x00},  {1000.0, 0x27, 0x10}};
    // The value is sent in tenths, and the high byte is the quotient by 256 cut toward zero, not
    // the upper half of a two's complement number. -2.5 is -25, whose quotient is 0 and low byte
    // E7, while -30.0 is -300, with quotient -1 (FF) and low byte D4. 21.3f lies slightly below
    // 21.3 and must still give 213.
    for (const Case& c : cases) {
        auto b = panelValueBytes(c.value);
        EXPECT_EQ(b[0], c.high) << c.value;
        EXPECT_EQ(b[1], c.low) << c.value;
    }
    // The layout's blind spot: -0.1 and +25.5 look alike.
    EXPECT_EQ(panelValueBytes(-0.1), panelValueBytes(25.5));
}

TEST(PanelPayload, ValuesZeroAndTenBytesOfMachineCode) {
    PanelPayload p = panelPayload(23.5, -30.0, "AB12345678XYZ");
    // Bytes 0 to 3 are the two values, byte 4 is zero, and the code fills ten bytes from 5 on, so
    // "XYZ" is cut off. With "ABC" the C lands at index 7.
    EXPECT_EQ((std::vector<int>(p.begin(), p.begin() + 5)), (std::vector<int>{0x00, 0xEB, 0xFF, 0xD4, 0}));
    EXPECT_EQ(std::string(p.begin() + 5, p.end()), "AB12345678");
    PanelPayload shortCode = panelPayload(0, 0, "ABC");
    EXPECT_EQ(shortCode[7], 'C');
    EXPECT_EQ(shortCode[8], 0) << "the rest stays zero";
}

TEST(LostDataRange, FromTheOldestOverdueReadingButAtMostSevenDaysBack) {
    const std::time_t now = local(2014, 9, 17, 10, 25);
    auto recent = station::core::lostDataRange(local(2014, 9, 17, 8, 0), now);
    EXPECT_EQ(recent.start, local(2014, 9, 17, 8, 0));
    EXPECT_EQ(recent.end, now);
    // A start of 0 would ask for decades of data, so it is moved up to seven days before now,
    // while 08:00 on the same day is kept as it is.
    auto old = station::core::lostDataRange(0, now);  // a logger that never stored a reading
    EXPECT_EQ(old.start, now - 7 * 24 * 3600);
    EXPECT_EQ(old.end, now);
}

}  // namespace
