// The binary side of the host over a real pty: register map, parameter
// window, search, clock, readings, buzzer, exceptions and addressing.
#include "port_client.h"

using namespace hostsim_test;
using hostsim::DateTime;

namespace {

// Gives these tests their own suite name and serves as the base of the parameterised fixtures
// below.
class Registers : public HostFixture {};

// ---------------------------------------------------------------- reads

struct ReadCase {
    const char* name;
    int reg;
    int count;
    std::vector<int> expected;
};

// The fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RegisterReads : public Registers, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RegisterReads, AnswerTheConfiguredMap) {
    const ReadCase& c = GetParam();
    // Uses the raw answer instead of readHolding so that the header bytes can be checked as well.
    std::string a = port->exchange(frame(1, 3, c.reg, c.count));
    // This must stop the test on a mismatch, because the indexing below relies on the length.
    ASSERT_EQ(a.size(), static_cast<std::size_t>(5 + 2 * c.count));
    EXPECT_TRUE(crcOk(a));
    EXPECT_EQ(u8(a, 0), 1);
    EXPECT_EQ(u8(a, 1), 3);
    // The third byte counts data bytes, not registers: 7 registers give 14.
    EXPECT_EQ(u8(a, 2), 2 * c.count);
    std::vector<int> got;
    for (int i = 0; i < c.count; ++i) got.push_back(word(a, 3 + 2 * static_cast<std::size_t>(i)));
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Map, RegisterReads,
    ::testing::Values(ReadCase{"address", 0, 1, {1}}, ReadCase{"edition", 6, 2, {0x0301, 0x0401}},
                      ReadCase{"window_idle", 11, 7, {0, 0, 0, 0, 0, 0, 0}}, ReadCase{"relay", 21, 1, {0}},
                      ReadCase{"sms", 28, 2, {30, 0}}, ReadCase{"intervals", 31, 2, {5, 1}},
                      ReadCase{"auto_search", 119, 1, {0}}, ReadCase{"search_never_run", 120, 1, {0}},
                      ReadCase{"device_count", 121, 1, {3}}, ReadCase{"device_list", 122, 4, {5, 9, 12, 0}},
                      ReadCase{"count_and_list", 121, 3, {3, 5, 9}},
                      ReadCase{"unmapped_reads_zero", 1, 2, {0, 0}}, ReadCase{"last_register", 246, 1, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- writes

struct WriteCase {
    const char* name;
    int reg;
    int value;
    // Looks at the host's own state, so a register that merely remembers the written word does not
    // pass.
    std::function<bool(const hostsim::HostState&)> check;
};

class RegisterWrites : public Registers, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(RegisterWrites, EchoStoreAndReadBack) {
    const WriteCase& c = GetParam();
    std::string req = frame(1, 6, c.reg, c.value);
    EXPECT_EQ(port->exchange(req), req) << "a write is echoed";
    EXPECT_EQ(port->readOne(1, c.reg), c.value);
    EXPECT_TRUE(c.check(host->state()));
}

// 0x0100 has a zero low byte, so the relay stays off although the register reads back as written.
// The window begins at register 11, so register 14 is window[3]; it keeps the raw word 0xFF38,
// which is -200 as a signed value.
INSTANTIATE_TEST_SUITE_P(
    Map, RegisterWrites,
    ::testing::Values(
        WriteCase{"relay_on", 21, 1, [](const auto& s) { return s.relay; }},
        WriteCase{"relay_low_byte_counts", 21, 0x0100, [](const auto& s) { return !s.relay; }},
        WriteCase{"sms_interval", 28, 600, [](const auto& s) { return s.smsInterval == 600; }},
        WriteCase{"sms_on", 29, 1, [](const auto& s) { return s.smsEnabled; }},
        WriteCase{"normal_interval", 31, 10, [](const auto& s) { return s.normalInterval == 10; }},
        WriteCase{"alarm_interval", 32, 2, [](const auto& s) { return s.alarmInterval == 2; }},
        WriteCase{"auto_search_on", 119, 1, [](const auto& s) { return s.autoSearch; }},
        WriteCase{"window_selector", 11, 9, [](const auto& s) { return s.window[0] == 9; }},
        WriteCase{"window_limit_negative", 14, 0xFF38, [](const auto& s) { return s.window[3] == 0xFF38; }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- exceptions and silence

struct RejectCase {
    const char* name;
    // The two words after the function code; their meaning depends on the function, such as
    // register and count for 3 or register and value for 6.
    int fn, a, b;
    int exception;  // 0: no answer at all
};

class Rejections : public Registers, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(Rejections, GiveAModbusExceptionOrNothing) {
    const RejectCase& c = GetParam();
    // An expected answer ends the wait as soon as its CRC fits, so the long timeout costs nothing.
    // Expected silence takes the full wait and gets the short one.
    std::string a = port->exchange(frame(1, c.fn, c.a, c.b), c.exception ? 3000ms : 400ms);
    if (c.exception == 0) {
        EXPECT_EQ(a, "");
        return;
    }
    ASSERT_EQ(a.size(), 5u);
    EXPECT_TRUE(crcOk(a));
    EXPECT_EQ(u8(a, 0), 1);
    // An exception repeats the function code with the top bit set, so function 3 comes back as
    // 0x83.
    EXPECT_EQ(u8(a, 1), c.fn | 0x80);
    EXPECT_EQ(u8(a, 2), c.exception);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rejections,
    ::testing::Values(RejectCase{"unknown_function", 1, 0, 1, 1},
                      RejectCase{"read_past_the_map", 3, 246, 2, 2},
                      RejectCase{"read_zero_registers", 3, 0, 0, 3},
                      RejectCase{"read_too_many", 3, 0, 126, 3}, RejectCase{"write_read_only", 6, 121, 3, 2},
                      RejectCase{"write_unmapped", 6, 50, 1, 2}, RejectCase{"address_zero", 6, 0, 0, 3},
                      RejectCase{"clock_month_13", 6, 100, 13, 3}, RejectCase{"clock_hour_24", 6, 102, 24, 3},
                      RejectCase{"search_value_5", 6, 120, 5, 3}, RejectCase{"coil_1", 5, 1, 0xFF00, 2},
                      RejectCase{"coil_bad_value", 5, 0, 0x1234, 3},
                      RejectCase{"input_past_the_list", 4, 6, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Registers, FramesForAnotherAddressOrWithABadCrcGetNoAnswer) {
    std::string other = frame(2, 3, 0, 1);
    std::string broadcast = frame(0, 6, 21, 1);
    std::string bad = frame(1, 3, 0, 1);
    // One flipped bit in the last CRC byte spoils the frame while its length and contents stay
    // plausible.
    bad[7] = static_cast<char>(bad[7] ^ 0x01);
    // The order matters: the checks of ex[0] and ex[1] below refer to the frame for address 2 and
    // the broadcast.
    for (const std::string& req : {other, broadcast, bad}) {
        EXPECT_EQ(port->exchange(req, 400ms), "");
    }
    EXPECT_FALSE(host->state().relay) << "a broadcast changes nothing";
    // The host is still in step afterwards.
    EXPECT_EQ(port->readOne(1, 0), 1);
    auto ex = host->exchanges();
    // The two unaddressed frames and the final good read make three. The bad frame shows up in
    // garbageBytes instead, with its 8 bytes.
    ASSERT_GE(ex.size(), 3u);
    EXPECT_FALSE(ex[0].addressed);
    EXPECT_FALSE(ex[1].addressed);
    EXPECT_GE(host->state().garbageBytes, 8u) << "the bad frame was dropped";
}

// ---------------------------------------------------------------- readings

struct InputCase {
    // Counts from 0 in the device list; it is not the logger number.
    int position;
    int v1, v2;
};

class Readings : public Registers, public ::testing::WithParamInterface<InputCase> {};

TEST_P(Readings, AreSignedTenthsOfTheLoggerAtThatListPosition) {
    const InputCase& c = GetParam();
    // Each logger takes two input registers, so position 2 starts at register 4.
    std::string a = port->exchange(frame(1, 4, 2 * c.position, 2));
    ASSERT_EQ(a.size(), 9u);
    EXPECT_TRUE(crcOk(a));
    // Address 1, function 4 and 4 data bytes. The explicit length makes the string three bytes
    // regardless of content.
    EXPECT_EQ(a.substr(0, 3), std::string("\x01\x04\x04", 3));
    EXPECT_EQ(sword(a, 3), c.v1);
    EXPECT_EQ(sword(a, 5), c.v2);
}

INSTANTIATE_TEST_SUITE_P(List, Readings,
                         ::testing::Values(InputCase{0, 253, 601}, InputCase{1, -205, 10000},
                                           InputCase{2, 0, -4}));

TEST_F(Registers, ReadingsFollowTheGeneratorsAndASilentLoggerLeavesTheHostSilent) {
    ASSERT_TRUE(host->setValues(5, -3.5, 99.9));
    std::string a = port->exchange(frame(1, 4, 0, 2));
    ASSERT_EQ(a.size(), 9u);
    EXPECT_EQ(sword(a, 3), -35);
    EXPECT_EQ(sword(a, 5), 999);
    ASSERT_TRUE(host->setAnswering(5, false));
    // A logger that does not answer leads to silence, not to an exception. Registers 2 and 3
    // belong to logger 9 and are unaffected.
    EXPECT_EQ(port->exchange(frame(1, 4, 0, 2), 400ms), "");
    EXPECT_EQ(port->exchange(frame(1, 4, 2, 2)).size(), 9u) << "the others still answer";
    ASSERT_TRUE(host->setAnswering(5, true));
    EXPECT_EQ(port->exchange(frame(1, 4, 0, 2)).size(), 9u);
}

TEST_F(Registers, TheBuzzerCoilFollowsFunction5) {
    // Going back to on after off shows that the coil follows both values. Function 5 uses 0xFF00
    // for on and 0 for off.
    for (bool on : {true, false, true}) {
        std::string req = frame(1, 5, 0, on ? 0xFF00 : 0);
        EXPECT_EQ(port->exchange(req), req);
        EXPECT_EQ(host->state().buzzer, on);
    }
    EXPECT_EQ(host->state().buzzerWrites, 3);
}

// ---------------------------------------------------------------- parameter window

bool waitForRegister(PortClient& p, int reg, int value, Ms limit = 10000ms) {
    // Polls over the line, as a station would. A failed read gives -1, which differs from any
    // register value, so the loop simply tries again until the limit.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (p.readOne(1, reg) == value) return true;
        std::this_thread::sleep_for(30ms);
    }
    return false;
}

TEST_F(Registers, ApplyingTheWindowSetsTheLoggersLimitsAndReports2) {
    const std::vector<std::pair<int, int>> writes = {{11, 9},      {12, 0x0100}, {13, 0xFF6A},
                                                     {14, 0xFF06}, {15, 800},    {16, 200}};
    for (auto [r, v] : writes) {
        ASSERT_TRUE(port->writeRegister(1, r, v)) << r;
    }
    ASSERT_TRUE(port->writeRegister(1, 17, 1));
    ASSERT_TRUE(waitForRegister(*port, 17, 2));
    auto l = host->logger(9);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->limits, (hostsim::Limits{true, false, -150, -250, 800, 200}));
}

TEST_F(Registers, LoadingTheWindowShowsTheLoggersLimitsAndReports4) {
    ASSERT_TRUE(host->setLimits(12, hostsim::Limits{false, true, 400, -200, 900, 100}));
    // The selector must be written before command 3, which fills the other window registers from
    // that logger.
    ASSERT_TRUE(port->writeRegister(1, 11, 12));
    ASSERT_TRUE(port->writeRegister(1, 17, 3));
    ASSERT_TRUE(waitForRegister(*port, 17, 4));
    auto v = port->readHolding(1, 12, 5);
    ASSERT_EQ(v.size(), 5u);
    // The second flag sits in the low byte, so {false, true} reads 0x0001, the mirror of 0x0100 in
    // the apply test.
    EXPECT_EQ(v[0], 0x0001);
    EXPECT_EQ(static_cast<std::int16_t>(v[1]), 400);
    EXPECT_EQ(static_cast<std::int16_t>(v[2]), -200);
    EXPECT_EQ(static_cast<std::int16_t>(v[3]), 900);
    EXPECT_EQ(static_cast<std::int16_t>(v[4]), 100);
}

struct PendingCase {
    const char* name;
    int device;
    int command;
    bool answering;
    // Used for both the apply and the load delay. 600000 ms is ten minutes, far beyond the test;
    // 50 ms lets the delay run out within it.
    int delayMs;
};

class WindowNotDone : public Registers, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(WindowNotDone, KeepsTheCommandInRegister17) {
    const PendingCase& c = GetParam();
    auto t = host->timing();
    t.applyDelay = t.loadDelay = Ms(c.delayMs);
    host->setTiming(t);
    if (!c.answering) {
        ASSERT_TRUE(host->setAnswering(5, false));
    }
    // Logger 5 is compared even when device 77 is addressed, so a command that fell through to
    // another logger would be noticed.
    const hostsim::Limits before = host->logger(5)->limits;
    ASSERT_TRUE(port->writeRegister(1, 11, c.device));
    // 777 differs from what the logger has, so an apply that went through would show in the
    // limits.
    ASSERT_TRUE(port->writeRegister(1, 13, 777));
    ASSERT_TRUE(port->writeRegister(1, 17, c.command));
    // Longer than the 50 ms cases need, so an unchanged register there means the command cannot
    // complete, not that it is still waiting.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(port->readOne(1, 17), c.command);
    EXPECT_EQ(host->logger(5)->limits, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowNotDone,
                         ::testing::Values(PendingCase{"apply_still_running", 5, 1, true, 600000},
                                           PendingCase{"load_still_running", 5, 3, true, 600000},
                                           PendingCase{"apply_to_silent_logger", 5, 1, false, 50},
                                           PendingCase{"apply_to_unknown_device", 77, 1, true, 50},
                                           PendingCase{"load_from_unknown_device", 77, 3, true, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- search

TEST_F(Registers, ASearchListsThePresentLoggersWhenItFinishes) {
    ASSERT_TRUE(host->setPresent(9, false));
    hostsim::LoggerConfig extra = logger(44, 1.0, 2.0);
    extra.registered = false;
    ASSERT_TRUE(host->addLogger(extra));
    EXPECT_EQ(port->readOne(1, 121), 3) << "unregistered until searched";
    auto t = host->timing();
    t.searchTime = 600000ms;
    host->setTiming(t);
    ASSERT_TRUE(port->writeRegister(1, 120, 1));
    EXPECT_EQ(port->readOne(1, 120), 1);
    EXPECT_EQ(port->readHolding(1, 121, 4), (std::vector<int>{3, 5, 9, 12}))
        << "the old list while searching";
    t.searchTime = 200ms;
    host->setTiming(t);
    ASSERT_TRUE(port->writeRegister(1, 120, 1));
    ASSERT_TRUE(waitForRegister(*port, 120, 2));
    EXPECT_EQ(port->readHolding(1, 121, 4), (std::vector<int>{3, 5, 12, 44}));
    EXPECT_EQ(host->state().searchesStarted, 2);
    EXPECT_EQ(host->logger(44)->listPosition, 2);
}

TEST_F(Registers, StoppingASearchReports2AtOnceAndKeepsTheList) {
    auto t = host->timing();
    t.searchTime = 600000ms;
    host->setTiming(t);
    // A search that ran to its end would drop logger 5, so finding it still listed shows that
    // stopping changes nothing.
    ASSERT_TRUE(host->setPresent(5, false));
    ASSERT_TRUE(port->writeRegister(1, 120, 1));
    EXPECT_EQ(port->readOne(1, 120), 1);
    ASSERT_TRUE(port->writeRegister(1, 120, 0));
    EXPECT_EQ(port->readOne(1, 120), 2);
    EXPECT_EQ(port->readHolding(1, 121, 2), (std::vector<int>{3, 5}));
}

TEST_F(Registers, AnEmptyListReadsZeroAndEveryReadingIsRefused) {
    host->setDeviceList({});
    EXPECT_EQ(port->readOne(1, 121), 0);
    std::string a = port->exchange(frame(1, 4, 0, 2));
    ASSERT_EQ(a.size(), 5u);
    // With no loggers even input register 0 is outside the list, so the answer is exception 2 and
    // not silence.
    EXPECT_EQ(u8(a, 2), 2);
}

// ---------------------------------------------------------------- clock

void setClock(PortClient& p, const DateTime& t) {
    // Registers 99 to 104 hold year to second in this order, and each field is written by itself,
    // so the host passes through mixed dates.
    const int f[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; ++i) {
        // A failed ASSERT leaves only this helper, not the calling test, and it needs the helper
        // to return void.
        ASSERT_TRUE(p.writeRegister(1, 99 + i, f[i])) << 99 + i;
    }
}

TEST_F(Registers, TheClockRunsFromTheTimeItWasSet) {
    host->setFixedTime(hostsim::fromDateTime({2026, 1, 31, 8, 0, 0}));
    EXPECT_EQ(port->readHolding(1, 99, 6), (std::vector<int>{2026, 1, 31, 8, 0, 0}))
        << "unset: the PC's time";
    // February 31 stands between the month and the day write; it must not roll over.
    setClock(*port, {2014, 2, 28, 23, 59, 30});
    EXPECT_EQ(port->readHolding(1, 99, 6), (std::vector<int>{2014, 2, 28, 23, 59, 30}));
    host->advanceTime(std::chrono::seconds(45));
    EXPECT_EQ(port->readHolding(1, 99, 6), (std::vector<int>{2014, 3, 1, 0, 0, 15}));
    EXPECT_EQ(host->state().clockWrites, 6);
    EXPECT_EQ(host->hostClock(), (DateTime{2014, 3, 1, 0, 0, 15}));
}

TEST_F(Registers, ALaterSingleFieldWriteKeepsTheRunningTime) {
    host->setFixedTime(hostsim::fromDateTime({2026, 5, 10, 12, 0, 0}));
    setClock(*port, {2014, 9, 17, 10, 25, 0});
    // The clock has run on to 11:25:00. Writing minute 40 must give 11:40:00; 10:40:00 would mean
    // the write started again from the time first set.
    host->advanceTime(std::chrono::seconds(3600));
    ASSERT_TRUE(port->writeRegister(1, 103, 40));  // minute only
    EXPECT_EQ(port->readHolding(1, 99, 6), (std::vector<int>{2014, 9, 17, 11, 40, 0}));
}

// ---------------------------------------------------------------- address and restart

TEST_F(Registers, ANewAddressIsTakenAfterTheEcho) {
    std::string req = frame(1, 6, 0, 0x0007);
    // The reply must still carry address 1, or the station could not match it to its request.
    EXPECT_EQ(port->exchange(req), req) << "echoed under the old address";
    // The old address goes quiet as soon as the echo is out; the same read sent to address 7 is
    // answered.
    EXPECT_EQ(port->exchange(frame(1, 3, 0, 1), 400ms), "");
    std::string a = port->exchange(frame(7, 3, 0, 1));
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(u8(a, 0), 7);
    EXPECT_EQ(word(a, 3), 7);
    EXPECT_EQ(host->state().address, 7);
}

TEST_F(Registers, ARestartIsEchoedThenTheHostIsSilentForAWhile) {
    auto t = host->timing();
    // Ten minutes of silence, so both probes below fall well inside it.
    t.restartSilence = 600000ms;
    host->setTiming(t);
    // Puts a value other than zero in the window, so that the zero read at the end proves it was
    // cleared.
    ASSERT_TRUE(port->writeRegister(1, 11, 9));
    std::string req = frame(1, 6, 8, 0x0055);
    EXPECT_EQ(port->exchange(req), req);
    EXPECT_EQ(port->exchange(frame(1, 3, 0, 1), 400ms), "");
    // The silence covers text commands as well as binary frames.
    EXPECT_EQ(port->exchange("getname:1\r\n", 400ms), "");
    EXPECT_EQ(host->state().restarts, 1);
    // Taking the silence away makes the host answer again without waiting out the ten minutes; the
    // second restart is then followed at once by a read.
    t.restartSilence = 0ms;
    host->setTiming(t);
    ASSERT_TRUE(port->writeRegister(1, 8, 0x0055));
    EXPECT_EQ(port->readOne(1, 11), 0) << "the window starts empty after a restart";
}

}  // namespace
