// The text commands and history transfer end to end against the simulated
// host.
#include "loggerbus/host_fixture.h"

#include "text_commands.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace std::string_literals;

using namespace std::chrono_literals;
using bustest::HostLine;
using bustest::kHostAddr;
using bustest::kHostPort;
using hostsim::Command;
using hostsim::Fault;
using loggerbus::Failure;
using loggerbus::lastFailure;

namespace {
// This runs during static initialization, so the environment is registered before the tests start.
// Googletest takes ownership of the pointer, hence no delete.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new bustest::ReaderEnvironment);
constexpr int P = kHostPort;
constexpr int A = kHostAddr;

// Turns a local wall-clock time into seconds since the epoch. Year and month are passed as written
// and shifted here: 2014 and 9 become tm_year 114 and tm_mon 8. With tm_isdst at -1, mktime works
// out daylight saving itself, so the expected request texts need no fixed time zone.
std::time_t localInstant(int y, int mo, int d, int h, int mi) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Starts each test with an empty history and automatic recording off, so that the record counts
// the tests expect depend only on what they insert themselves.
class TextLine : public HostLine {
protected:
    void SetUp() override {
        HostLine::SetUp();
        host().setAutoRecord(false);
        host().clearHistory();
    }
    void TearDown() override {
        // The test clock lives outside the fixture, so a time fixed by one test would carry over
        // into the next unless it is replaced here.
        loggerbus::textcmd::setClockForTesting({});
        HostLine::TearDown();
    }
    // Returns the newest request the host logged, or an empty string when there was none, so a
    // comparison fails cleanly instead of reading from an empty log.
    std::string lastRequest() {
        auto log = host().exchanges();
        return log.empty() ? std::string() : log.back().request;
    }
    // Records every minute from 08:00 on 2014-09-05, values rising by 0.1.
    void fillMorning(int number, int count) {
        // The index is also the minute, so count must not exceed 60. Minute 10 holds 21.0 and
        // minute 29 holds 22.9, while the second value stays at 50.0. A failed assertion leaves
        // only this helper, not the calling test.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(
                host().insertRecord(number, hostsim::DateTime{2014, 9, 5, 8, i, 0}, 20.0 + i / 10.0, 50.0));
    }
};

}  // namespace

TEST_F(TextLine, HistoryByHours) {
    fillMorning(5, 30);
    // Filling with 'x' makes the last check meaningful: the zero after the twentieth record must
    // have been written by the call.
    std::vector<char> out(LOGGERBUS_HISTORY_SIZE, 'x');
    // One hour from 08:10 asks up to 09:10, but the records end at 08:29, which leaves 20. The
    // first is minute 10: 20.0 + 1.0 is 210 tenths.
    const int records = GetHistory(P, A, 5, static_cast<int>(localInstant(2014, 9, 5, 8, 10)), 1, out.data());
    EXPECT_EQ(lastRequest(), "getdata:1,5,2014-09-05,08:10,09:10\r\n");
    ASSERT_EQ(records, 20);
    const std::string answer(out.data(), 20 * LOGGERBUS_RECORD_SIZE);
    EXPECT_EQ(answer.substr(0, LOGGERBUS_RECORD_SIZE),
              hostsim::formatRecord({{2014, 9, 5, 8, 10, 0}, 210, 500}));
    EXPECT_EQ(out[20 * LOGGERBUS_RECORD_SIZE], '\0');
}

TEST_F(TextLine, HistoryBySixStartBytes) {
    fillMorning(9, 30);
    // The start is given as year less 2000, month, day, hour and minute, followed by a zero byte;
    // 14 becomes 2014 in the request.
    const unsigned char start[LOGGERBUS_UPLOAD_START_SIZE] = {14, 9, 5, 8, 20, 0};
    std::vector<char> out(LOGGERBUS_HISTORY_SIZE, 0);
    // Both ends of the range count, so five minutes from 08:20 give six records, 08:20 to 08:25.
    // The first holds 20.0 + 2.0, or 220 tenths.
    EXPECT_EQ(UpLoadDll(P, A, 9, start, 5, out.data()), 6);
    EXPECT_EQ(lastRequest(), "getdata:1,9,2014-09-05,08:20,08:25\r\n");
    auto parsed = hostsim::parseRecords(std::string_view(out.data(), 6 * LOGGERBUS_RECORD_SIZE));
    ASSERT_EQ(parsed.size(), 6u);
    EXPECT_EQ(parsed.front().tenths1, 220);
    EXPECT_EQ(parsed.back().time.minute, 25);
}

TEST_F(TextLine, HistoryLengthRules) {
    // "END" alone (no records) is too short; a damaged answer counts whole
    // records only.
    std::vector<char> out(LOGGERBUS_HISTORY_SIZE, 0);
    const int start = static_cast<int>(localInstant(2014, 9, 5, 8, 0));
    EXPECT_EQ(GetHistory(P, A, 5, start, 1, out.data()), 0);
    EXPECT_EQ(lastFailure(), Failure::WrongLength);

    fillMorning(5, 2);
    // The last field is the number of bytes the host still sends. A record takes 28, so 27 hold
    // none, and 55 hold one plus 27 bytes of a second, which is dropped.
    host().addFault({Fault::ShortText, Command::GetData, -1, -1, 1, 27});
    EXPECT_EQ(GetHistory(P, A, 5, start, 1, out.data()), 0) << "27 bytes are no record";
    host().addFault({Fault::ShortText, Command::GetData, -1, -1, 1, 55});
    EXPECT_EQ(GetHistory(P, A, 5, start, 1, out.data()), 1) << "55 bytes are one record";
}

TEST_F(TextLine, DownloadNowTakesTheLastRecordOfToday) {
    // At 00:03 a ten-minute window would reach back to 23:53 of the day before. The request must
    // start at 00:00 instead.
    loggerbus::textcmd::setClockForTesting([] { return localInstant(2014, 9, 5, 0, 3); });
    // This record lies within ten minutes of the clock but on the previous day; were it included,
    // the count would be 3 instead of 2.
    ASSERT_TRUE(host().insertRecord(5, hostsim::DateTime{2014, 9, 4, 23, 58, 0}, 1.0, 1.0));
    ASSERT_TRUE(host().insertRecord(5, hostsim::DateTime{2014, 9, 5, 0, 1, 0}, 25.3, 60.1));
    // The newest record has negative values, so the sign must survive both the transfer and the
    // conversion from text to float.
    ASSERT_TRUE(host().insertRecord(5, hostsim::DateTime{2014, 9, 5, 0, 2, 0}, -0.5, -20.0));
    char time[LOGGERBUS_RECORD_TIME_SIZE];
    std::memset(time, 0, sizeof time);
    float values[LOGGERBUS_RECORD_VALUE_COUNT] = {};
    EXPECT_EQ(DownloadNow(P, A, 5, 10, time, values), 2);
    EXPECT_EQ(lastRequest(), "getdata:1,5,2014-09-05,00:00,00:03\r\n") << "never before today 00:00";
    EXPECT_STREQ(time, "2014-09-05 00:02");
    EXPECT_FLOAT_EQ(values[0], -0.5f);
    EXPECT_FLOAT_EQ(values[1], -20.0f);
}

TEST_F(TextLine, DownloadNowFailures) {
    loggerbus::textcmd::setClockForTesting([] { return localInstant(2014, 9, 5, 8, 30); });
    char time[LOGGERBUS_RECORD_TIME_SIZE] = {};
    // The 7s mark the outputs, so that a failed call which wrote to them can be told from one that
    // left them alone.
    float values[2] = {7, 7};
    EXPECT_EQ(DownloadNow(P, A, 5, 10, time, values), 0) << "no records: END only";
    EXPECT_EQ(lastFailure(), Failure::WrongLength);

    fillMorning(5, 30);
    // The 28 added bytes are as long as one record, so the answer fails on the content of its last
    // record, with BadRecord, and not on its length.
    host().addFault({Fault::ExtraBytes, Command::GetData, -1, -1, 1, 28});
    EXPECT_EQ(DownloadNow(P, A, 5, 10, time, values), 0) << "the last record lacks its fields";
    EXPECT_EQ(lastFailure(), Failure::BadRecord);
    EXPECT_FLOAT_EQ(values[0], 7.0f);

    host().setAnswering(5, false);
    EXPECT_EQ(DownloadNow(P, A, 5, 10, time, values), 0);
    EXPECT_EQ(lastFailure(), Failure::Timeout);
    host().setAnswering(5, true);
    // The same request works again once the logger answers, so the earlier failures leave nothing
    // behind that blocks it. The newest record, 08:29, holds 20.0 + 2.9.
    EXPECT_EQ(DownloadNow(P, A, 5, 10, time, values), 10) << "08:20 .. 08:29 lie in the window";
    EXPECT_STREQ(time, "2014-09-05 08:29");
    EXPECT_FLOAT_EQ(values[0], 22.9f);
}

TEST_F(TextLine, NameList) {
    std::vector<char> out(LOGGERBUS_NAME_LIST_SIZE, 'x');
    const int n = GetAllDeviceName(P, A, out.data());
    ASSERT_GE(n, 200);
    const std::string list(out.data(), static_cast<std::size_t>(n));
    // The leading line break ties the match to the start of a line; without it, "15,cold room"
    // would also satisfy the search.
    EXPECT_NE(list.find("\r\n5,cold room\r\n"), std::string::npos);
    EXPECT_NE(list.find("\r\n9,freezer\r\n"), std::string::npos);
    EXPECT_EQ(list.substr(list.size() - 5), "END\r\n");
    EXPECT_EQ(lastRequest(), "getname:1\r\n");

    // Three name slots and a single one-letter name keep the whole list below the 200-byte
    // minimum, although the host answers it normally.
    hostsim::HostConfig few = defaultConfig();
    few.nameSlots = 3;
    few.loggers.resize(1);
    few.loggers[0].number = 2;
    few.loggers[0].name = "a";
    startHost(few);
    EXPECT_EQ(GetAllDeviceName(P, A, out.data()), 0) << "a list under 200 bytes is refused";
    EXPECT_EQ(lastFailure(), Failure::WrongLength);
}

TEST_F(TextLine, NamesTravelAsGivenBytes) {
    // The literal is split because a hex escape takes in every hex digit that follows; joined, the
    // digit 1 would become part of the last escape.
    const std::string gbk =
        "\xC0\xE4\xBF\xE2"
        "1";  // GBK text for a two-character name and a digit
    EXPECT_EQ(SetDeviceName(P, A, 9, gbk.c_str()), 1);
    EXPECT_EQ(lastRequest(), "setname:1,9," + gbk + "\r\n");
    EXPECT_EQ(host().nameGbk(9), gbk);

    // Clearing the log first lets the zero count below prove that the refused name caused no
    // exchange at all.
    host().clearExchanges();
    // A line break inside the name would end the setname line and turn the rest into a second
    // command, so the name is refused before sending.
    EXPECT_EQ(SetDeviceName(P, A, 9, "x\r\nsetphone:1,1,110"), 0);
    EXPECT_EQ(lastFailure(), Failure::BadArgument);
    EXPECT_EQ(host().exchangeCount(), 0u) << "nothing sent";
    EXPECT_EQ(SetDeviceName(P, A, 9, nullptr), 0);

    EXPECT_EQ(SetDeviceName(P, A, 9, std::string(200, 'n').c_str()), 0)
        << "the host refuses: ERROR, not 15 bytes";
    EXPECT_EQ(lastFailure(), Failure::WrongLength);
}

TEST_F(TextLine, PhoneNumbers) {
    ASSERT_EQ(SetPhoneNum(P, A, 3, "13800138000"), 1);
    EXPECT_EQ(host().phone(3), "13800138000");
    ASSERT_EQ(SetPhoneNum(P, A, 10, "02112345678"), 1);

    // One byte more than the documented size is allocated, and its 'x' must survive, which shows
    // that the call stays within LOGGERBUS_PHONE_LIST_SIZE.
    std::vector<char> out(LOGGERBUS_PHONE_LIST_SIZE + 1, 'x');
    const int n = GetPhoneNum(P, A, out.data());
    ASSERT_GE(n, 80);
    const std::string list(out.data(), static_cast<std::size_t>(n));
    EXPECT_NE(list.find(":13800138000\r\n"), std::string::npos);
    EXPECT_NE(list.find(":02112345678\r\n"), std::string::npos);
    EXPECT_EQ(out[LOGGERBUS_PHONE_LIST_SIZE], 'x');

    ASSERT_EQ(DeletePhoneNum(P, A, 3), 1);
    EXPECT_EQ(host().phone(3), "");
    // Deleting sends a setphone whose number is eleven zero bytes. The expected text is built from
    // std::string parts, since a plain C string would stop at the first zero.
    EXPECT_EQ(lastRequest(), std::string("setphone:1,3,") + std::string(11, '\0') + "\r\n");
    ASSERT_EQ(DeletePhoneNum(P, A, 10), 1);
    // The prefix "setphone:1,10," has 14 bytes, then come 11 zeros and the line break: 14 + 11 + 2
    // = 27. A two-digit slot lengthens the request and does not shorten the zeros.
    EXPECT_EQ(lastRequest().size(), 27u);
    // The s suffix keeps the embedded zero, so the 15 bytes compared are the prefix and the first
    // zero of the number.
    EXPECT_EQ(lastRequest().substr(0, 15), "setphone:1,10,\0"s.substr(0, 15));
    EXPECT_EQ(host().phone(10), "");

    EXPECT_EQ(SetPhoneNum(P, A, 1, "110\r\n"), 0);
    EXPECT_EQ(lastFailure(), Failure::BadArgument);
    // Slot 0 is refused as an argument.
    EXPECT_EQ(DeletePhoneNum(P, A, 0), 0);
    EXPECT_EQ(lastFailure(), Failure::BadArgument);
}

TEST_F(TextLine, SplitAnswersAreTwoAnswers) {
    // A pause of 60 ms in the middle ends the answer: a name list still long
    // enough is taken in part, an acknowledgement is not.
    std::vector<char> out(LOGGERBUS_NAME_LIST_SIZE, 0);
    const int whole = GetAllDeviceName(P, A, out.data());
    // The half taken below must itself reach the 200-byte minimum for a name list, so the whole
    // list needs at least 400.
    ASSERT_GE(whole, 400);
    host().addFault({Fault::SplitAnswer, Command::GetName});
    EXPECT_EQ(GetAllDeviceName(P, A, out.data()), whole / 2);
    // The second half is still to come when the call returns. Waiting 150 ms lets it arrive before
    // the next request, so it cannot mix with that request's answer.
    std::this_thread::sleep_for(150ms);
    host().addFault({Fault::SplitAnswer, Command::SetName});
    EXPECT_EQ(SetDeviceName(P, A, 5, "a"), 0);
    EXPECT_EQ(lastFailure(), Failure::WrongLength);
    std::this_thread::sleep_for(150ms);
    host().addFault({Fault::SplitAnswer, Command::SetPhone});
    EXPECT_EQ(SetPhoneNum(P, A, 2, "1"), 0);
    EXPECT_EQ(lastFailure(), Failure::WrongLength);
}

// Makes the host silent for each text call in turn and checks that the call gives up with Timeout,
// and not before its own limit. The limits add up to 36 seconds, so this test is slow by design.
TEST_F(TextLine, SilenceWaitsEachTextLimit) {
    std::vector<char> out(LOGGERBUS_NAME_LIST_SIZE, 0);
    float values[2];
    const unsigned char start[6] = {14, 9, 5, 8, 0, 0};
    struct Case {
        const char* name;
        Command command;
        std::function<int()> call;
        std::chrono::milliseconds limit;
    };
    const Case cases[] = {
        {"GetHistory", Command::GetData, [&] { return GetHistory(P, A, 5, 0, 1, out.data()); }, 8000ms},
        {"UpLoadDll", Command::GetData, [&] { return UpLoadDll(P, A, 5, start, 60, out.data()); }, 8000ms},
        {"DownloadNow", Command::GetData, [&] { return DownloadNow(P, A, 5, 10, out.data(), values); },
         2000ms},
        {"GetAllDeviceName", Command::GetName, [&] { return GetAllDeviceName(P, A, out.data()); }, 6000ms},
        {"GetPhoneNum", Command::GetPhone, [&] { return GetPhoneNum(P, A, out.data()); }, 6000ms},
        {"SetDeviceName", Command::SetName, [] { return SetDeviceName(P, A, 5, "n"); }, 2000ms},
        {"SetPhoneNum", Command::SetPhone, [] { return SetPhoneNum(P, A, 1, "1"); }, 2000ms},
        {"DeletePhoneNum", Command::SetPhone, [] { return DeletePhoneNum(P, A, 1); }, 2000ms},
    };
    for (const auto& c : cases) {
        host().addFault({Fault::Silence, c.command});
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_EQ(lastFailure(), Failure::Timeout) << c.name;
        // Only the lower bound is checked, with 50 ms of tolerance; a loaded machine may take
        // longer without failing the test.
        EXPECT_GE(std::chrono::steady_clock::now() - t0, c.limit - 50ms) << c.name;
    }
}

TEST_F(TextLine, SlowHistoryWithinItsLimit) {
    fillMorning(5, 10);
    // The answer starts 5000 ms late, well past the 2000 ms limit of the short commands but inside
    // the 8000 ms allowed for history.
    host().addFault({Fault::SlowAnswer, Command::GetData, -1, -1, 1, 5000});
    std::vector<char> out(LOGGERBUS_HISTORY_SIZE, 0);
    EXPECT_EQ(GetHistory(P, A, 5, static_cast<int>(localInstant(2014, 9, 5, 8, 0)), 1, out.data()), 10);
}

// Two loggers hold the same minutes with different values. An answer for one
// that pauses in its middle or never ends, and a next request sent at once
// for the other (which the host may answer only after the first one's rest,
// at once or a little later): every record either call returns is the asked
// logger's own, and the first clean request afterwards gets it whole.
TEST_F(TextLine, CutHistoryAnswersAreNeverTakenForTheNextRequest) {
    constexpr int kFirst = 5, kSecond = 9;
    const hostsim::DateTime from{2014, 9, 5, 8, 0, 0};
    // The value ranges never meet: the first logger holds 20.0 to 22.9 and 50.0, the second 39.5
    // and 75.5 down to 72.6. A record delivered for the wrong logger therefore shows in both
    // values.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(
            host().insertRecord(kFirst, hostsim::DateTime{2014, 9, 5, 8, i, 0}, 20.0 + i / 10.0, 50.0));
        ASSERT_TRUE(
            host().insertRecord(kSecond, hostsim::DateTime{2014, 9, 5, 8, i, 0}, 39.5, 75.5 - i / 10.0));
    }
    struct Case {
        const char* name;
        Fault fault;
        int param;          // pause ms (split), bytes kept (short)
        int minutes;        // asked range: 30 records split at a record boundary, 29 within one
        int secondDelayMs;  // the host answers the second request this much later
    };
    // Both ends count, so 29 minutes ask for 30 records and the middle falls after the fifteenth;
    // 28 minutes ask for 29, and the middle falls inside the fifteenth. For the short answers, 15
    // * 28 + 13 = 433 bytes end within the sixteenth record, and 15 * 28 = 420 end exactly after
    // the fifteenth.
    const Case cases[] = {
        {"pause 80 ms at a record boundary", Fault::SplitAnswer, 80, 29, 0},
        {"pause 80 ms inside a record", Fault::SplitAnswer, 80, 28, 0},
        {"pause 300 ms at a record boundary", Fault::SplitAnswer, 300, 29, 0},
        {"pause 300 ms inside a record", Fault::SplitAnswer, 300, 28, 0},
        {"pause 300 ms, next answer 100 ms late", Fault::SplitAnswer, 300, 29, 100},
        {"pause 80 ms inside a record, next answer 100 ms late", Fault::SplitAnswer, 80, 28, 100},
        {"never finishes, cut inside a record", Fault::ShortText, 15 * 28 + 13, 29, 0},
        {"never finishes, cut at a record boundary", Fault::ShortText, 15 * 28, 29, 100},
    };
    // Compares the returned records with what the host holds for that logger, matching them by
    // time. The count is cast to an unsigned size, so it must not be negative; zero records pass.
    auto check = [&](const char* name, int number, const std::vector<char>& out, int records) {
        const auto own = host().history(number, from, hostsim::DateTime{2014, 9, 5, 8, 59, 0});
        auto got =
            hostsim::parseRecords(std::string_view(out.data(), static_cast<std::size_t>(records) * 28));
        EXPECT_EQ(got.size(), static_cast<std::size_t>(records)) << name;
        for (const hostsim::Record& r : got) {
            auto it = std::find_if(own.begin(), own.end(),
                                   [&](const hostsim::Record& o) { return o.time == r.time; });
            // This assertion leaves the lambda when no match exists, which keeps the lines below
            // from dereferencing the end iterator.
            ASSERT_NE(it, own.end()) << name << ": a minute logger " << number << " does not hold";
            EXPECT_EQ(it->tenths1, r.tenths1)
                << name << ": logger " << number << " " << hostsim::formatDateTime(r.time);
            EXPECT_EQ(it->tenths2, r.tenths2)
                << name << ": logger " << number << " " << hostsim::formatDateTime(r.time);
        }
    };
    for (const Case& c : cases) {
        const unsigned char start[LOGGERBUS_UPLOAD_START_SIZE] = {14, 9, 5, 8, 0, 0};
        std::vector<char> out(LOGGERBUS_HISTORY_SIZE, 0);
        // The fault names kFirst, so only that logger's answer is cut and the second logger's
        // answer stays intact.
        host().addFault({c.fault, Command::GetData, -1, kFirst, 1, c.param});
        if (c.secondDelayMs > 0)
            host().addFault({Fault::SlowAnswer, Command::GetData, -1, kSecond, 1, c.secondDelayMs});
        const int first = UpLoadDll(P, A, kFirst, start, c.minutes, out.data());
        EXPECT_LT(first, c.minutes + 1) << c.name << ": the cut answer is not whole";
        check(c.name, kFirst, out, first);
        // Clearing the buffer keeps records of the previous call from being mistaken for output of
        // the next one.
        std::fill(out.begin(), out.end(), 0);
        // The count is left open here: the call may fail or return fewer records, as long as those
        // it returns belong to kSecond.
        const int second = UpLoadDll(P, A, kSecond, start, c.minutes, out.data());
        check(c.name, kSecond, out, second);
        std::fill(out.begin(), out.end(), 0);
        // By now the line must have recovered, so the full range is required.
        EXPECT_EQ(UpLoadDll(P, A, kSecond, start, c.minutes, out.data()), c.minutes + 1) << c.name;
        check(c.name, kSecond, out, c.minutes + 1);
        // A fault that was not used up would otherwise strike in the next case.
        host().clearFaults();
    }
}

// The record step's DownloadNow: a one-record answer cut by a pause, then the
// other logger's newest record is asked for at once.
TEST_F(TextLine, CutDownloadNowAnswerIsNeverTakenForTheNextLogger) {
    loggerbus::textcmd::setClockForTesting([] { return localInstant(2014, 9, 5, 8, 30); });
    ASSERT_TRUE(host().insertRecord(5, hostsim::DateTime{2014, 9, 5, 8, 30, 0}, 22.5, 46.5));
    ASSERT_TRUE(host().insertRecord(9, hostsim::DateTime{2014, 9, 5, 8, 30, 0}, 39.5, 75.5));
    for (int pause : {80, 300}) {
        host().addFault({Fault::SplitAnswer, Command::GetData, -1, 5, 1, pause});
        char time[LOGGERBUS_RECORD_TIME_SIZE] = {};
        float values[2] = {0, 0};
        // Half of a single record is no whole record, so the cut answer must yield 0.
        EXPECT_EQ(DownloadNow(P, A, 5, 1, time, values), 0) << pause;
        const int got = DownloadNow(P, A, 9, 1, time, values);
        // This call may fail because of the leftover bytes, and then the values mean nothing; they
        // are checked only when a record was reported.
        if (got > 0) {
            EXPECT_FLOAT_EQ(values[0], 39.5f) << pause;
            EXPECT_FLOAT_EQ(values[1], 75.5f) << pause;
        }
        ASSERT_EQ(DownloadNow(P, A, 5, 1, time, values), 1) << pause;
        EXPECT_FLOAT_EQ(values[0], 22.5f) << pause;
        EXPECT_FLOAT_EQ(values[1], 46.5f) << pause;
    }
}
