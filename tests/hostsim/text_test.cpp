// The text side of the host over a real pty: history records, names, phones.
#include "port_client.h"

using namespace hostsim_test;
using hostsim::DateTime;

namespace {

// Splits at CR LF and drops the line ends. A rest without CR LF is kept as the last element, so an
// answer cut short still shows up; text that ends in CR LF adds no empty element. "a\r\nb" gives
// "a" and "b".
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::size_t pos = 0, eol;
    while ((eol = s.find("\r\n", pos)) != std::string::npos) {
        out.push_back(s.substr(pos, eol - pos));
        pos = eol + 2;
    }
    if (pos < s.size()) out.push_back(s.substr(pos));
    return out;
}

// GBK of 冷库一号 and 冷冻库, written out so the host's conversion is checked.
const std::string kGbkColdRoom1 = "\xC0\xE4\xBF\xE2\xD2\xBB\xBA\xC5";
const std::string kGbkFreezer = "\xC0\xE4\xB6\xB3\xBF\xE2";

// Starts each test from the same small history: seven records of logger 5 on 2014-09-17, one on
// the day before, and one record of logger 9. The expected counts and times below depend on it.
class Text : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // An ASSERT in the base SetUp returns from that function only, so this has to stop before
        // host is used.
        if (HasFatalFailure()) return;
        // With automatic records off and the clock fixed, the host adds no records of its own to
        // the ones inserted below.
        host->setAutoRecord(false);
        host->setFixedTime(hostsim::fromDateTime({2014, 9, 17, 10, 30, 0}));
        // Six records from 10:00 to 10:25. The first value grows with the minute, so 10:05 holds
        // 25.3 + 5 = 30.3.
        for (int m = 0; m <= 25; m += 5) {
            ASSERT_TRUE(host->insertRecord(5, DateTime{2014, 9, 17, 10, m, 0}, 25.3 + m, 60.1));
        }
        // One record on the previous day and one in the last minute of the 17th show where a range
        // stops at midnight.
        ASSERT_TRUE(host->insertRecord(5, DateTime{2014, 9, 16, 23, 55, 0}, 1.0, 2.0));
        ASSERT_TRUE(host->insertRecord(5, DateTime{2014, 9, 17, 23, 59, 0}, 3.0, 4.0));
        // Both values need five characters or more and so overflow the four-character value fields
        // of a record.
        ASSERT_TRUE(host->insertRecord(9, DateTime{2014, 9, 17, 10, 0, 0}, -20.5, 1000.0));
    }
};

// ---------------------------------------------------------------- getdata

struct RangeCase {
    const char* name;
    const char* command;
    std::vector<std::string> records;  // time fields expected, in order
};

class GetData : public Text, public ::testing::WithParamInterface<RangeCase> {};

// A record is 16 characters of time, a comma, 4 of value, a comma, 4 of value and CR LF: 16 + 1 +
// 4 + 1 + 4 + 2 = 28. The commas therefore sit at 16 and 21 and the line end at 26.
TEST_P(GetData, AnswersThe28ByteRecordsOfTheRange) {
    const RangeCase& c = GetParam();
    std::string a = port->exchange(c.command);
    // A range without records is answered by END alone. An answer with records carries no END,
    // which the exact size check below confirms.
    if (c.records.empty()) {
        EXPECT_EQ(a, "END\r\n");
        return;
    }
    // Must stop the test on a wrong size, because substr throws when its start lies past the end.
    ASSERT_EQ(a.size(), 28 * c.records.size()) << a;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        std::string rec = a.substr(28 * i, 28);
        EXPECT_EQ(rec.substr(0, 16), c.records[i]);
        EXPECT_EQ(rec[16], ',');
        EXPECT_EQ(rec[21], ',');
        EXPECT_EQ(rec.substr(26), "\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, GetData,
    ::testing::Values(
        RangeCase{"both_ends_included",
                  "getdata:1,5,2014-09-17,10:00,10:10\r\n",
                  {"2014-09-17 10:00", "2014-09-17 10:05", "2014-09-17 10:10"}},
        RangeCase{"between_records", "getdata:1,5,2014-09-17,10:01,10:04\r\n", {}},
        RangeCase{"one_minute", "getdata:1,5,2014-09-17,10:25,10:25\r\n", {"2014-09-17 10:25"}},
        RangeCase{"end_before_start_runs_to_midnight",
                  "getdata:1,5,2014-09-17,10:20,10:05\r\n",
                  {"2014-09-17 10:20", "2014-09-17 10:25", "2014-09-17 23:59"}},
        RangeCase{"other_day", "getdata:1,5,2014-09-16,00:00,23:59\r\n", {"2014-09-16 23:55"}},
        RangeCase{"unknown_device", "getdata:1,77,2014-09-17,00:00,23:59\r\n", {}},
        RangeCase{"leading_zeros_optional", "getdata:01,005,2014-9-17,9:59,10:0\r\n", {"2014-09-17 10:00"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Text, RecordValuesFollowTheDocumentedLayout) {
    std::string a = port->exchange("getdata:1,5,2014-09-17,10:00,10:05\r\n");
    EXPECT_EQ(a, "2014-09-17 10:00,25.3,60.1\r\n2014-09-17 10:05,30.3,60.1\r\n");
    a = port->exchange("getdata:1,9,2014-09-17,10:00,10:00\r\n");
    // Values are cut to four characters, not rounded: -20.5 becomes "-20." and 1000.0 becomes
    // "1000" without its point. Reading back, the first gives -200 tenths, so the half degree is
    // lost, and the second counts as missing.
    EXPECT_EQ(a, "2014-09-17 10:00,-20.,1000\r\n");
    auto parsed = hostsim::parseRecords(a);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].tenths1, -200);
    EXPECT_EQ(parsed[0].tenths2, hostsim::kMissingTenths);
}

struct TextRejectCase {
    const char* name;
    std::string command;
    std::string answer;  // empty: silence
};

class TextRejections : public Text, public ::testing::WithParamInterface<TextRejectCase> {};

TEST_P(TextRejections, AnswerErrorOrNothing) {
    const TextRejectCase& c = GetParam();
    // Silence can only be seen by letting the wait run out, so those cases get 400 ms; an expected
    // answer may take up to 3000 ms.
    EXPECT_EQ(port->exchange(c.command, c.answer.empty() ? 400ms : 3000ms), c.answer);
    // A normal register read right after the refused line must still work, so nothing of that line
    // may linger and mix with the next request.
    EXPECT_EQ(port->readOne(1, 0), 1) << "still in step";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextRejections,
    ::testing::Values(
        TextRejectCase{"getdata_other_address", "getdata:2,5,2014-09-17,10:00,10:10\r\n", ""},
        TextRejectCase{"getname_other_address", "getname:2\r\n", ""},
        TextRejectCase{"setphone_other_address", "setphone:3,1,123\r\n", ""},
        TextRejectCase{"getdata_no_end", "getdata:1,5,2014-09-17,10:00\r\n", "ERROR\r\n"},
        TextRejectCase{"getdata_bad_date", "getdata:1,5,2014-02-30,10:00,10:10\r\n", "ERROR\r\n"},
        TextRejectCase{"getdata_bad_time", "getdata:1,5,2014-09-17,24:00,10:10\r\n", "ERROR\r\n"},
        TextRejectCase{"getname_trailing", "getname:1,2\r\n", "ERROR\r\n"},
        TextRejectCase{"setname_device_0", "setname:1,0,abc\r\n", "ERROR\r\n"},
        TextRejectCase{"setname_device_1000", "setname:1,1000,abc\r\n", "ERROR\r\n"},
        TextRejectCase{"setname_no_name_field", "setname:1,7\r\n", "ERROR\r\n"},
        TextRejectCase{"setname_too_long", "setname:1,7," + std::string(65, 'x') + "\r\n", "ERROR\r\n"},
        TextRejectCase{"setphone_slot_0", "setphone:1,0,123\r\n", "ERROR\r\n"},
        TextRejectCase{"setphone_slot_11", "setphone:1,11,123\r\n", "ERROR\r\n"},
        TextRejectCase{"setphone_zero_inside",
                       std::string("setphone:1,2,12\0"
                                   "3\r\n",
                                   19),
                       "ERROR\r\n"},
        TextRejectCase{"setphone_too_long", "setphone:1,2," + std::string(21, '1') + "\r\n", "ERROR\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Text, ASilentLoggerLeavesGetdataUnanswered) {
    // A known logger that does not answer leads to silence, unlike the unknown device 77, which
    // gets END.
    ASSERT_TRUE(host->setAnswering(5, false));
    EXPECT_EQ(port->exchange("getdata:1,5,2014-09-17,10:00,10:10\r\n", 400ms), "");
}

TEST_F(Text, AnAnswerHoldsAtMostTheConfiguredNumberOfRecordsOldestFirst) {
    // The seeded records of logger 5 fall into the same minutes as the fill, so they are removed
    // before counting.
    host->clearHistory(5);
    // Six hours at one record a minute, both ends included: 6 * 60 = 360, more than one answer
    // holds.
    EXPECT_EQ(host->fillHistory(5, {2014, 9, 17, 10, 0, 0}, {2014, 9, 17, 15, 59, 0}, 1), 360);
    std::string a = port->exchange("getdata:1,5,2014-09-17,10:00,15:59\r\n", 5000ms, 300ms);
    ASSERT_EQ(a.size(), 280u * 28);
    EXPECT_EQ(a.substr(0, 16), "2014-09-17 10:00");
    // The last record sent has index 279, and 10:00 plus 279 minutes is 14:39. The 80 newest
    // records are left out.
    EXPECT_EQ(a.substr(279 * 28, 16), "2014-09-17 14:39");
}

TEST_F(Text, TestsCanClearAndReadHistory) {
    // Six records from 10:00 to 10:25 plus the one at 23:59; the record of the 16th lies outside.
    EXPECT_EQ(host->history(5, {2014, 9, 17, 0, 0, 0}, {2014, 9, 17, 23, 59, 0}).size(), 7u);
    host->clearHistory(5);
    EXPECT_TRUE(host->history(5, {2014, 9, 17, 0, 0, 0}, {2014, 9, 17, 23, 59, 0}).empty());
    EXPECT_EQ(host->history(9, {2014, 9, 17, 0, 0, 0}, {2014, 9, 17, 23, 59, 0}).size(), 1u);
    // Without a number the histories of all loggers are cleared, so logger 9 now has nothing to
    // send either.
    host->clearHistory();
    EXPECT_EQ(port->exchange("getdata:1,9,2014-09-17,00:00,23:59\r\n"), "END\r\n");
    EXPECT_FALSE(host->insertRecord(77, DateTime{2014, 9, 17, 10, 0, 0}, 1, 2)) << "no such logger";
}

// ---------------------------------------------------------------- automatic records

TEST_F(Text, LoggersRecordAtTheLinesIntervalAndAtTheAlarmIntervalOutOfLimits) {
    host->clearHistory();
    ASSERT_TRUE(host->setLimits(9, hostsim::Limits{true, false, 0, -100, 0, 0}));  // -20.5 <= -10.0: out
    host->setFixedTime(hostsim::fromDateTime({2014, 9, 17, 10, 2, 30}));
    host->setAutoRecord(true);
    // The clock runs from 10:02:30 to 10:12:30. Logger 5 records at the five-minute marks 10:05
    // and 10:10, while logger 9, out of its limits, records every minute from 10:03 to 10:12, ten
    // in all.
    host->advanceTime(std::chrono::seconds(600));
    std::string a = port->exchange("getdata:1,5,2014-09-17,10:00,10:59\r\n");
    EXPECT_EQ(a, "2014-09-17 10:05,25.3,60.1\r\n2014-09-17 10:10,25.3,60.1\r\n");
    auto alarm = host->history(9, {2014, 9, 17, 10, 0, 0}, {2014, 9, 17, 10, 59, 0});
    ASSERT_EQ(alarm.size(), 10u);
    EXPECT_EQ(alarm.front().time, (DateTime{2014, 9, 17, 10, 3, 0}));
    EXPECT_EQ(alarm.back().time, (DateTime{2014, 9, 17, 10, 12, 0}));
    // A value changed now does not rewrite minutes already recorded.
    ASSERT_TRUE(host->setValues(5, 1.5, 2.5));
    // Now 10:17:30, so 10:15 is the only new mark for logger 5. It takes the new values, padded
    // with a zero to four characters: 1.5 becomes "01.5".
    host->advanceTime(std::chrono::seconds(300));
    a = port->exchange("getdata:1,5,2014-09-17,10:10,10:15\r\n");
    EXPECT_EQ(a, "2014-09-17 10:10,25.3,60.1\r\n2014-09-17 10:15,01.5,02.5\r\n");
}

TEST_F(Text, RecordsFollowTheHostClockAsTheStationSetIt) {
    host->clearHistory();
    host->setAutoRecord(true);
    host->setHostClock({2020, 1, 1, 8, 0, 30});
    // From 8:00:30 to 8:05:30. The minute in which the clock was set gets a record as well, hence
    // 8:00 and 8:05.
    host->advanceTime(std::chrono::seconds(300));
    // The range starts a month before the new time, so records filled in across the jump would be
    // counted too.
    auto r = host->history(5, {2019, 12, 1, 0, 0, 0}, {2020, 1, 1, 23, 59, 0});
    ASSERT_EQ(r.size(), 2u) << "the jump itself is not filled";
    EXPECT_EQ(r[0].time, (DateTime{2020, 1, 1, 8, 0, 0}));
    EXPECT_EQ(r[1].time, (DateTime{2020, 1, 1, 8, 5, 0}));
}

// ---------------------------------------------------------------- names

TEST_F(Text, TheNameListHasALineForEachDeviceNumberAndEndsWithEnd) {
    std::string a = port->exchange("getname:1\r\n");
    EXPECT_GE(a.size(), 200u);
    ASSERT_GE(a.size(), 5u);
    EXPECT_EQ(a.substr(a.size() - 5), "END\r\n");
    auto l = lines(a);
    // A first line, numbers 1 to 128 and END make 130 lines. The exact count also keeps the
    // indexing below in range.
    ASSERT_EQ(l.size(), 1u + 128 + 1);
    EXPECT_EQ(l[0].find(','), std::string::npos) << "the first line carries no name";
    // The first line takes index 0, so the line index equals the device number.
    for (int k = 1; k <= 128; ++k) {
        const std::string& line = l[static_cast<std::size_t>(k)];
        ASSERT_EQ(line.substr(0, line.find(',')), std::to_string(k));
        std::string name = line.substr(line.find(',') + 1);
        if (k == 5)
            EXPECT_EQ(name, kGbkColdRoom1);
        else if (k == 9)
            EXPECT_EQ(name, kGbkFreezer);
        else
            EXPECT_EQ(name, "") << k;
    }
    EXPECT_EQ(l.back(), "END");
}

TEST_F(Text, TheNameListReachesTheHighestListedNumber) {
    host->setDeviceList({5, 9, 300});
    auto l = lines(port->exchange("getname:1\r\n"));
    // The list grows with the highest number, not with the count of devices: three listed devices
    // still give 300 name lines.
    ASSERT_EQ(l.size(), 1u + 300 + 1);
    EXPECT_EQ(l[300], "300,");
}

TEST_F(Text, SetnameStoresTheGbkBytesAndAcknowledgesWith15Bytes) {
    std::string a = port->exchange("setname:1,7," + kGbkColdRoom1 + "\r\n");
    EXPECT_EQ(a.size(), 15u);
    EXPECT_EQ(a, "NAME SAVED OK\r\n");
    EXPECT_EQ(host->nameGbk(7), kGbkColdRoom1);
    // The name arrives as GBK, two bytes for each of these characters, and is also available as
    // UTF-8.
    EXPECT_EQ(host->nameUtf8(7), "冷库一号");
    EXPECT_EQ(lines(port->exchange("getname:1\r\n"))[7], "7," + kGbkColdRoom1);
    // A comma is part of the name; an empty name clears it.
    EXPECT_EQ(port->exchange("setname:1,5,A,B\r\n").size(), 15u);
    EXPECT_EQ(host->nameGbk(5), "A,B");
    // The comma before the empty name matters: "setname:1,7" without it is refused with ERROR.
    EXPECT_EQ(port->exchange("setname:1,5,\r\n").size(), 15u);
    EXPECT_EQ(host->nameGbk(5), "");
    EXPECT_EQ(host->logger(9)->nameUtf8, "冷冻库");
}

// ---------------------------------------------------------------- phones

TEST_F(Text, ThePhoneListHasOneLinePerSlotAndEndsWithEnd) {
    // The first and the last slot are filled, so a list shifted by one place is noticed.
    ASSERT_TRUE(host->setPhone(1, "13800138000"));
    ASSERT_TRUE(host->setPhone(10, "+8613912345678"));
    std::string a = port->exchange("getphone:1\r\n");
    EXPECT_GE(a.size(), 80u);
    auto l = lines(a);
    ASSERT_EQ(l.size(), 11u);
    for (std::size_t i = 0; i < 10; ++i) {
        // Only the part after the colon is compared. Index i holds slot i + 1, and an empty slot
        // keeps its line.
        std::size_t colon = l[i].find(':');
        ASSERT_NE(colon, std::string::npos);
        std::string number = l[i].substr(colon + 1);
        EXPECT_EQ(number, i == 0 ? "13800138000" : i == 9 ? "+8613912345678" : "") << i;
    }
    EXPECT_EQ(l[10], "END");
}

TEST_F(Text, AnEmptyPhoneListIsStillAtLeast80Bytes) {
    EXPECT_GE(port->exchange("getphone:1\r\n").size(), 80u);
}

struct PhoneCase {
    const char* name;
    std::string command;
    // The slot the command names and what it must hold afterwards, empty when the command clears
    // it.
    int slot;
    std::string stored;
};

class SetPhone : public Text, public ::testing::WithParamInterface<PhoneCase> {};

TEST_P(SetPhone, AcknowledgesWith16BytesAndStoresOrClears) {
    const PhoneCase& c = GetParam();
    // Every slot is filled first, so an empty slot afterwards proves the clearing. The last digit
    // is s % 10, which keeps slot 10 at eleven digits.
    for (int s = 1; s <= 10; ++s) {
        ASSERT_TRUE(host->setPhone(s, "1390000000" + std::to_string(s % 10)));
    }
    std::string a = port->exchange(c.command);
    EXPECT_EQ(a, "PHONE SAVED OK\r\n");
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(host->phone(c.slot), c.stored);
    // Looks at one slot the command did not name: slot 2 when slot 1 was changed, otherwise slot
    // 1.
    EXPECT_EQ(host->phone(c.slot == 1 ? 2 : 1), c.slot == 1 ? "13900000002" : "13900000001") << "others kept";
}

// The delete form: "setphone:", the address digit, ",", the slot, ",", eleven zero bytes, CR LF.
std::string deleteBytes(char addrDigit, const std::string& slot) {
    // The zeros come from the counting constructor, since a literal would end at the first zero.
    // Starting from a std::string makes the + append the address digit as a character.
    return std::string("setphone:") + addrDigit + "," + slot + "," + std::string(11, '\0') + "\r\n";
}

// An empty number and eleven zero bytes both clear the slot, whereas a zero between digits is
// refused in the cases above.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetPhone,
    ::testing::Values(PhoneCase{"store", "setphone:1,3,13912345678\r\n", 3, "13912345678"},
                      PhoneCase{"store_slot_10", "setphone:1,10,+8613800000000\r\n", 10, "+8613800000000"},
                      PhoneCase{"empty_number_clears", "setphone:1,4,\r\n", 4, ""},
                      PhoneCase{"delete_slot_3_26_bytes", deleteBytes('1', "3"), 3, ""},
                      PhoneCase{"delete_slot_10_27_bytes", deleteBytes('1', "10"), 10, ""},
                      PhoneCase{"delete_slot_1", deleteBytes('1', "1"), 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeleteForm, HasTheLengthsTheStationSends) {
    // 9 + 1 + 1 + 1 + 1 + 11 + 2 = 26 bytes; a two-digit slot adds one.
    EXPECT_EQ(deleteBytes('1', "3").size(), 26u);
    EXPECT_EQ(deleteBytes('1', "10").size(), 27u);
}

}  // namespace
