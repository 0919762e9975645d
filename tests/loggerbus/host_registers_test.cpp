// The register commands end to end against the simulated host.
#include "loggerbus/host_fixture.h"
#include "transport.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using bustest::HostLine;
using bustest::kHostAddr;
using bustest::kHostPort;
using hostsim::Command;
using hostsim::Fault;
using loggerbus::Failure;
using loggerbus::lastFailure;

namespace {
// Initializing this variable registers the environment before main runs; nothing reads it
// afterwards. GoogleTest owns the object, runs StartThread before the first test and EndThread
// after the last, so the reader outlives each test's host and port.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new bustest::ReaderEnvironment);
// Short names keep each table row below on one line. As namespace-scope constants they can be used
// in lambdas without a capture.
constexpr int P = kHostPort;
constexpr int A = kHostAddr;
}  // namespace

TEST_F(HostLine, SettersReachTheHost) {
    struct Case {
        const char* name;
        std::function<int()> call;
        std::function<bool(const hostsim::HostState&)> check;
    };
    const Case cases[] = {
        {"normal interval", [] { return SetInterNor(P, A, 10); },
         [](auto& s) { return s.normalInterval == 10; }},
        {"alarm interval, low byte", [] { return SetInterAlarm(P, A, 0x103); },
         [](auto& s) { return s.alarmInterval == 3; }},
        {"relay on", [] { return SetRelay(P, A, 1); }, [](auto& s) { return s.relay; }},
        {"relay off", [] { return SetRelay(P, A, 0); }, [](auto& s) { return !s.relay; }},
        {"SMS on", [] { return SetGMSEnable(P, A, 1); }, [](auto& s) { return s.smsEnabled; }},
        {"SMS interval", [] { return SetGMSInter(P, A, 480); }, [](auto& s) { return s.smsInterval == 480; }},
        {"auto search on", [] { return SetEnableAutoSearch(P, A, 1); }, [](auto& s) { return s.autoSearch; }},
        {"buzzer on", [] { return SetAlarmring(P, A, 1); }, [](auto& s) { return s.buzzer; }},
        {"buzzer off", [] { return SetAlarmring(P, A, 0); }, [](auto& s) { return !s.buzzer; }},
        {"buzzer, 256 is off", [] { return SetAlarmring(P, A, 256); },
         [](auto& s) { return !s.buzzer && s.buzzerWrites == 3; }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), 1) << c.name;
        EXPECT_EQ(lastFailure(), Failure::None) << c.name;
        EXPECT_TRUE(c.check(host().state())) << c.name;
    }
}

TEST_F(HostLine, GettersReturnTheInterfaceCodes) {
    struct Case {
        const char* name;
        std::function<void(hostsim::Host&)> prepare;
        std::function<int()> call;
        int expected;
    };
    const Case cases[] = {
        {"normal interval", [](auto& h) { h.setIntervals(15, 2); }, [] { return GetInterNor(P, A); }, 15},
        {"alarm interval", [](auto& h) { h.setIntervals(15, 2); }, [] { return GetInterAlarm(P, A); }, 2},
        {"zero interval reads 0", [](auto& h) { h.setIntervals(0, 0); }, [] { return GetInterNor(P, A); }, 0},
        {"relay off", [](auto&) {}, [] { return GetRelay(P, A); }, 1},
        {"relay on", [](auto&) { SetRelay(P, A, 1); }, [] { return GetRelay(P, A); }, 2},
        {"SMS off", [](auto&) {}, [] { return GetGMSEnable(P, A); }, 1},
        {"SMS on", [](auto&) { SetGMSEnable(P, A, 1); }, [] { return GetGMSEnable(P, A); }, 2},
        {"SMS interval", [](auto&) { SetGMSInter(P, A, 30); }, [] { return GetGMSInter(P, A); }, 30},
        {"SMS interval zero reads 255", [](auto&) { SetGMSInter(P, A, 0); }, [] { return GetGMSInter(P, A); },
         255},
        {"auto search off", [](auto&) {}, [] { return GetEnableAutoSearch(P, A); }, 1},
        {"auto search on", [](auto&) { SetEnableAutoSearch(P, A, 1); },
         [] { return GetEnableAutoSearch(P, A); }, 2},
        {"device count", [](auto&) {}, [] { return GetDeviceNum(P, A); }, 3},
        {"no devices", [](auto& h) { h.setDeviceList({}); }, [] { return GetDeviceNum(P, A); }, 255},
    };
    for (const auto& c : cases) {
        c.prepare(host());
        EXPECT_EQ(c.call(), c.expected) << c.name;
    }
}

TEST_F(HostLine, EditionAddressAndRestart) {
    // The fifth byte is a guard: it starts as 0xEE and must still be 0xEE after the call, which
    // shows that GetEdition writes no more than four bytes.
    unsigned char edition[LOGGERBUS_EDITION_SIZE + 1] = {0, 0, 0, 0, 0xEE};
    ASSERT_EQ(GetEdition(P, A, edition), 1);
    EXPECT_EQ(std::memcmp(edition, "\x01\x00\x00\x01", 4), 0);
    EXPECT_EQ(edition[4], 0xEE);

    EXPECT_EQ(RestartDevice(P, A), 1);
    EXPECT_EQ(host().state().restarts, 1);
    // The fixture's host stays silent for 100 ms after a restart. Without this wait the address
    // change below could fall into that silence and fail.
    std::this_thread::sleep_for(200ms);

    ASSERT_EQ(SetHostAddr(P, A, 0x1207), 1);  // only the low byte: 7
    EXPECT_EQ(host().state().address, 7);
    // A getter returns 0 on failure, so any positive interval proves that the host answered at
    // address 7. The next line uses the same rule in reverse for the old address.
    EXPECT_GT(GetInterNor(P, 7), 0);
    EXPECT_EQ(GetInterNor(P, A), 0) << "the old address is gone";
    EXPECT_EQ(SetHostAddr(P, 7, 0), 0) << "the host refuses address 0 with an exception";
    // An exception answer has no failure code of its own here. It does not have the length the
    // call expects, so it is reported as WrongLength.
    EXPECT_EQ(lastFailure(), Failure::WrongLength);
}

// Runs a search from an empty list, so the three devices read afterwards must have been found by
// it. RequireRearchStatus gives 1 while the search runs and 2 once it is done.
TEST_F(HostLine, SearchAndDeviceList) {
    host().setDeviceList({});
    ASSERT_EQ(StartSearchDevice(P, A), 1);
    EXPECT_EQ(RequireRearchStatus(P, A), 1);
    int status = 1;
    // Polls for at most 50 x 100 ms = 5 s, against a search time of 400 ms in the fixture. The
    // loop also ends on a failed call, which returns 0, and the check for 2 after it then reports
    // that.
    for (int i = 0; i < 50 && status == 1; ++i) {
        std::this_thread::sleep_for(100ms);
        status = RequireRearchStatus(P, A);
    }
    EXPECT_EQ(status, 2);
    EXPECT_EQ(StopSearchDevice(P, A), 1);

    unsigned char list[LOGGERBUS_DEVICE_LIST_SIZE];
    // A fill value that is no listed logger number makes untouched bytes visible: with three
    // devices, list[3] must still hold 0xEE.
    std::memset(list, 0xEE, sizeof list);
    ASSERT_EQ(GetDeviceList(P, A, list), 3);
    const std::vector<int> expected = host().deviceList();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i], expected[static_cast<std::size_t>(i)]) << i;
        // GetDeviceAddr takes a zero-based list position and must agree with the entry that
        // GetDeviceList put at the same index.
        EXPECT_EQ(GetDeviceAddr(P, A, i), expected[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(list[3], 0xEE);

    host().setDeviceList({});
    std::memset(list, 0xEE, sizeof list);
    EXPECT_EQ(GetDeviceList(P, A, list), 255);
    EXPECT_EQ(list[0], 0xEE) << "nothing read or written without devices";
    // The last request the host saw is the one for register 121. A further read for the list
    // itself would have taken its place in the log.
    EXPECT_EQ(host().exchanges().back().reg, 121);
}

// GetCurrentValue addresses a logger by its list position, not by its number, so position()
// translates first. The two failures differ: a position without a logger gets an exception answer
// (WrongLength), while a listed logger that is silent gets no answer at all (Timeout).
TEST_F(HostLine, CurrentValues) {
    struct Case {
        int number;
        float v1, v2;
    };
    const Case cases[] = {{5, 25.3f, 60.1f}, {9, -20.0f, 45.5f}, {12, 1000.0f, 1000.0f}};
    for (const auto& c : cases) {
        float v[LOGGERBUS_CURRENT_VALUE_COUNT] = {};
        ASSERT_EQ(GetCurrentValue(P, A, position(c.number), v), 9) << c.number;
        EXPECT_FLOAT_EQ(v[0], c.v1) << c.number;
        EXPECT_FLOAT_EQ(v[1], c.v2) << c.number;
    }
    float v[2] = {};
    EXPECT_EQ(GetCurrentValue(P, A, 3, v), 0) << "no logger at position 3: exception answer";
    EXPECT_EQ(lastFailure(), Failure::WrongLength);
    host().setAnswering(9, false);
    EXPECT_EQ(GetCurrentValue(P, A, position(9), v), 0);
    EXPECT_EQ(lastFailure(), Failure::Timeout);
}

TEST_F(HostLine, ClockReadAndSet) {
    host().setHostClock({2014, 9, 5, 8, 7, 6});
    char text[LOGGERBUS_CLOCK_TEXT_SIZE];
    std::memset(text, 0, sizeof text);
    ASSERT_EQ(GetClock(P, A, text), 1);
    // Only the first 16 characters, down to the minute, are compared, so the result does not hang
    // on the seconds. The length of 19 shows that three more characters, ":SS", follow.
    EXPECT_EQ(std::string(text).substr(0, 16), "2014-09-05 08:07");
    EXPECT_EQ(std::strlen(text), 19u);

    ASSERT_EQ(SetClock(P, A, 2021, 12, 31, 23, 59, 30), 1);
    hostsim::DateTime c = host().hostClock();
    EXPECT_EQ(c.year, 2021);
    EXPECT_EQ(c.month, 12);
    EXPECT_EQ(c.day, 31);
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.minute, 59);
    // SetClock sends one register write for each of its six fields, so the clock is not set in a
    // single step.
    EXPECT_EQ(host().state().clockWrites, 6);
}

// Shows what a half-finished SetClock leaves behind. The fault silences only the answer for
// register 100, the month; the host still counts that write, hence 2. The year is already 2020,
// while day 5 and hour 8 keep their old values: nothing is rolled back.
TEST_F(HostLine, SetClockStopsAtTheFirstFailedWrite) {
    host().setHostClock({2014, 9, 5, 8, 7, 6});
    host().addFault({Fault::Silence, Command::WriteRegister, 100});
    EXPECT_EQ(SetClock(P, A, 2020, 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(lastFailure(), Failure::Timeout);
    EXPECT_EQ(host().state().clockWrites, 2) << "year written, month not answered, nothing after";
    hostsim::DateTime c = host().hostClock();
    EXPECT_EQ(c.year, 2020);
    EXPECT_EQ(c.day, 5);
    EXPECT_EQ(c.hour, 8);
}

// SetAlarm and GetAlarm take the logger's number, unlike GetCurrentValue, which takes its
// position. Each is checked against the host's own limits, so neither vouches for the other, and
// the negative lower limits show that the sign survives the trip.
TEST_F(HostLine, ParameterWindow) {
    // Channel 1 enable 256: only the low byte counts, so it is off.
    ASSERT_EQ(SetAlarm(P, A, 9, 256, 350, -200, 1, 800, 200), 1);
    hostsim::Limits l = host().logger(9)->limits;
    EXPECT_FALSE(l.enable1);
    EXPECT_TRUE(l.enable2);
    EXPECT_EQ(l.upper1, 350);
    EXPECT_EQ(l.lower1, -200);
    EXPECT_EQ(l.upper2, 800);
    EXPECT_EQ(l.lower2, 200);

    host().setLimits(5, {true, false, 300, -150, 900, 100});
    // Enables start at 9, which is neither on nor off, so a 0 or 1 afterwards must have been
    // written by the call. The extra last elements, 0xEE and 77, guard against writes past the
    // end.
    unsigned char enables[LOGGERBUS_ALARM_ENABLE_COUNT + 1] = {9, 9, 0xEE};
    int limits[LOGGERBUS_ALARM_LIMIT_COUNT + 1] = {0, 0, 0, 0, 77};
    ASSERT_EQ(GetAlarm(P, A, 5, enables, limits), 5);
    EXPECT_EQ(enables[0], 1);
    EXPECT_EQ(enables[1], 0);
    EXPECT_EQ(enables[2], 0xEE);
    EXPECT_EQ(limits[0], 300);
    EXPECT_EQ(limits[1], -150);
    EXPECT_EQ(limits[2], 900);
    EXPECT_EQ(limits[3], 100);
    EXPECT_EQ(limits[4], 77);
}

TEST_F(HostLine, ParameterWindowFailures) {
    // A logger that does not answer never gets the window: no status 2 / 4.
    host().setAnswering(9, false);
    // The host itself still answers here and only the logger behind it is silent, so the failure
    // is BadStatus and not Timeout.
    EXPECT_EQ(SetAlarm(P, A, 9, 1, 350, -200, 1, 800, 200), 0);
    EXPECT_EQ(lastFailure(), Failure::BadStatus);
    unsigned char enables[2] = {};
    int limits[4] = {};
    EXPECT_EQ(GetAlarm(P, A, 9, enables, limits), 0);
    EXPECT_EQ(lastFailure(), Failure::BadStatus);

    // A failed write ends the operation: later registers are not sent.
    host().clearExchanges();
    // Damages only the answer to the write of register 13. The log was cleared just before, so its
    // three entries are two exchanges that went well and the failed write, with no retry and
    // nothing after it.
    host().addFault({Fault::BadCrc, Command::WriteRegister, 13});
    EXPECT_EQ(SetAlarm(P, A, 5, 1, 350, -200, 1, 800, 200), 0);
    EXPECT_EQ(lastFailure(), Failure::BadCrc);
    auto log = host().exchanges();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().reg, 13);
    EXPECT_EQ(log.size(), 3u);
}

// GetRecordState reports 1 for off and 2 for on in state[0], the same codes as the on/off getters,
// although SetRecordState takes 0 and 1.
TEST_F(HostLine, RecordingStartStopAndStateReadBack) {
    ASSERT_TRUE(host().logger(5)->recording);
    ASSERT_EQ(SetRecordState(P, A, 5, 0), 1);
    EXPECT_FALSE(host().logger(5)->recording);
    EXPECT_TRUE(host().logger(9)->recording) << "only the selected logger";
    int state[LOGGERBUS_RECORD_STATE_COUNT + 1] = {0, 0, 0, 0, 77};
    ASSERT_EQ(GetRecordState(P, A, 5, state), 4);
    EXPECT_EQ(state[0], 1) << "off";
    EXPECT_EQ(state[1], 3);
    EXPECT_EQ(state[2], 3600);
    EXPECT_EQ(state[3], 3600);
    EXPECT_EQ(state[4], 77) << "nothing past the four";

    // 256 has a low byte of 0: still a stop; 1 starts again.
    ASSERT_EQ(SetRecordState(P, A, 5, 256), 1);
    EXPECT_FALSE(host().logger(5)->recording);
    ASSERT_EQ(SetRecordState(P, A, 5, 1), 1);
    EXPECT_TRUE(host().logger(5)->recording);
    // Three successful calls give three writes: the second stop is sent although the logger is
    // already stopped.
    EXPECT_EQ(host().logger(5)->recordingWrites, 3);
    ASSERT_EQ(GetRecordState(P, A, 5, state), 4);
    EXPECT_EQ(state[0], 2) << "on";

    // A logger that does not answer is not reached: status 6 / 8 never comes.
    host().setAnswering(9, false);
    EXPECT_EQ(SetRecordState(P, A, 9, 0), 0);
    EXPECT_EQ(lastFailure(), Failure::BadStatus);
    // A failed SetRecordState leaves the logger as it was, still recording.
    EXPECT_TRUE(host().logger(9)->recording);
    EXPECT_EQ(GetRecordState(P, A, 9, state), 0);
    EXPECT_EQ(GetRecordState(P, A, 5, nullptr), 0);
}

// Every binary export fails, with its failure code, when the host's answer
// is damaged; the reason names the damage.
TEST_F(HostLine, DamagedAnswersFailEveryBinaryExport) {
    unsigned char bytes[LOGGERBUS_DEVICE_LIST_SIZE];
    int limits[4];
    float values[2];
    char text[LOGGERBUS_CLOCK_TEXT_SIZE];
    struct Case {
        const char* name;
        std::function<int()> call;
        int failed;
    };
    const Case cases[] = {
        {"SetHostAddr", [] { return SetHostAddr(P, A, A); }, 0},
        {"GetEdition", [&] { return GetEdition(P, A, bytes); }, 0},
        {"StartSearchDevice", [] { return StartSearchDevice(P, A); }, 0},
        {"RequireRearchStatus", [] { return RequireRearchStatus(P, A); }, 0},
        {"StopSearchDevice", [] { return StopSearchDevice(P, A); }, 0},
        {"SetEnableAutoSearch", [] { return SetEnableAutoSearch(P, A, 1); }, 0},
        {"GetEnableAutoSearch", [] { return GetEnableAutoSearch(P, A); }, 0},
        {"GetDeviceNum", [] { return GetDeviceNum(P, A); }, 0},
        {"GetDeviceList", [&] { return GetDeviceList(P, A, bytes); }, 0},
        {"GetDeviceAddr", [] { return GetDeviceAddr(P, A, 0); }, 255},
        {"GetCurrentValue", [&] { return GetCurrentValue(P, A, 0, values); }, 0},
        {"SetAlarm", [] { return SetAlarm(P, A, 5, 1, 1, 1, 1, 1, 1); }, 0},
        {"GetAlarm", [&] { return GetAlarm(P, A, 5, bytes, limits); }, 0},
        {"SetInterNor", [] { return SetInterNor(P, A, 5); }, 0},
        {"GetInterNor", [] { return GetInterNor(P, A); }, 0},
        {"SetInterAlarm", [] { return SetInterAlarm(P, A, 1); }, 0},
        {"GetInterAlarm", [] { return GetInterAlarm(P, A); }, 0},
        {"GetClock", [&] { return GetClock(P, A, text); }, 0},
        {"SetClock", [] { return SetClock(P, A, 2014, 1, 1, 0, 0, 0); }, 0},
        {"SetRelay", [] { return SetRelay(P, A, 1); }, 0},
        {"GetRelay", [] { return GetRelay(P, A); }, 0},
        {"SetAlarmring", [] { return SetAlarmring(P, A, 1); }, 0},
        {"SetGMSEnable", [] { return SetGMSEnable(P, A, 1); }, 0},
        {"GetGMSEnable", [] { return GetGMSEnable(P, A); }, 0},
        {"SetGMSInter", [] { return SetGMSInter(P, A, 30); }, 0},
        {"GetGMSInter", [] { return GetGMSInter(P, A); }, 0},
        {"RestartDevice", [] { return RestartDevice(P, A); }, 1},
    };
    struct Damage {
        Fault fault;
        Failure why;
    };
    const Damage damages[] = {{Fault::BadCrc, Failure::BadCrc},
                              {Fault::SplitAnswer, Failure::WrongLength},
                              {Fault::ExtraBytes, Failure::WrongLength}};
    for (const auto& d : damages) {
        for (const auto& c : cases) {
            host().clearFaults();
            host().addFault({d.fault, Command::Any, -1, -1, -1});
            EXPECT_EQ(c.call(), c.failed) << c.name << " / " << hostsim::faultName(d.fault);
            // A split or lengthened answer may also break the CRC; the length
            // rule of the one-register reads (at least 2 bytes) lets only the
            // CRC catch it.
            Failure why = lastFailure();
            if (d.fault == Fault::BadCrc)
                EXPECT_EQ(why, Failure::BadCrc) << c.name;
            else
                EXPECT_TRUE(why == Failure::WrongLength || why == Failure::BadCrc)
                    << c.name << ": " << loggerbus::failureName(why);
            std::this_thread::sleep_for(100ms);  // let a split answer's tail pass
        }
    }
    host().clearFaults();
    EXPECT_EQ(GetInterNor(P, A), 5) << "the line works again";
}

TEST_F(HostLine, SilenceWaitsTheBinaryLimit) {
    // The last number limits the fault to one answer, so the second read at the end succeeds and
    // shows that a timeout leaves the line usable.
    host().addFault({Fault::Silence, Command::Any, -1, -1, 1});
    const auto t0 = std::chrono::steady_clock::now();
    float v[2] = {};
    EXPECT_EQ(GetCurrentValue(P, A, 0, v), 0);
    EXPECT_EQ(lastFailure(), Failure::Timeout);
    // Only a lower bound is checked: giving up early fails the test, a slow machine does not. The
    // steady clock keeps changes of the system time out of the measurement.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1950ms);
    EXPECT_EQ(GetCurrentValue(P, A, 0, v), 9);
}

TEST_F(HostLine, SlowHostWithinTheLimitStillAnswers) {
    // Delays one answer by 1500 ms. Together with the silence test this brackets the limit: an
    // answer after 1.5 s is still taken, and the call does not give up before 1.95 s.
    host().addFault({Fault::SlowAnswer, Command::ReadInput, -1, -1, 1, 1500});
    float v[2] = {};
    EXPECT_EQ(GetCurrentValue(P, A, position(5), v), 9);
    EXPECT_FLOAT_EQ(v[0], 25.3f);
}

TEST_F(HostLine, PacedAtNineThousandSixHundredBaud) {
    // With pacing on, the bytes of an answer arrive spread out, roughly one per millisecond at
    // this speed. The reader must not take those small gaps for the end of the answer.
    host().setPacing(true);
    float v[2] = {};
    EXPECT_EQ(GetCurrentValue(P, A, position(9), v), 9);
    EXPECT_FLOAT_EQ(v[1], 45.5f);
    char text[LOGGERBUS_CLOCK_TEXT_SIZE] = {};
    EXPECT_EQ(GetClock(P, A, text), 1);
    unsigned char list[LOGGERBUS_DEVICE_LIST_SIZE] = {};
    EXPECT_EQ(GetDeviceList(P, A, list), 3);
}

TEST_F(HostLine, PacedAnswersEndByTheirLength) {
    // Paced, every byte of an answer is its own write; the answer is
    // complete at its length with a good CRC, pauses inside it or not.
    host().setPacing(true);
    const std::uint64_t before = loggerbus::transport::lateByteFaults(P);
    struct Case {
        const char* name;
        Fault fault;
        int param;
        int index;
        int result;
        Failure why;
    };
    const Case cases[] = {
        {"whole", Fault::None, 0, position(9), 9, Failure::None},
        {"split by 10 ms", Fault::SplitAnswer, 10, position(9), 9, Failure::None},
        {"bad CRC", Fault::BadCrc, 0, position(9), 0, Failure::BadCrc},
        {"exception answer (no such list position)", Fault::None, 0, 40, 0, Failure::WrongLength},
    };
    for (const auto& c : cases) {
        host().clearFaults();
        if (c.fault != Fault::None) host().addFault({c.fault, Command::ReadInput, -1, -1, 1, c.param});
        float v[2] = {};
        EXPECT_EQ(GetCurrentValue(P, A, c.index, v), c.result) << c.name;
        EXPECT_EQ(lastFailure(), c.why) << c.name;
        if (c.result == 9) {
            EXPECT_FLOAT_EQ(v[1], 45.5f) << c.name;
        }
    }
    const auto log = host().exchanges();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().answer.size(), 5u) << "the host gave an exception answer";
    EXPECT_EQ(loggerbus::transport::lateByteFaults(P), before);
}

TEST_F(HostLine, ALateByteAfterAPacedAnswerIsALineFault) {
    host().setPacing(true);
    const std::uint64_t before = loggerbus::transport::lateByteFaults(P);
    host().addFault({Fault::LateByte, Command::ReadInput, -1, -1, 1, 50});
    float v[2] = {};
    ASSERT_EQ(GetCurrentValue(P, A, position(9), v), 9);
    EXPECT_FLOAT_EQ(v[0], -20.0f);
    // The reader counts the byte when it comes, 50 ms after the answer.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (loggerbus::transport::lateByteFaults(P) == before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(loggerbus::transport::lateByteFaults(P), before + 1);
    // The next answer is whole and the line's own.
    EXPECT_EQ(GetCurrentValue(P, A, position(5), v), 9);
    EXPECT_EQ(lastFailure(), Failure::None);
    EXPECT_FLOAT_EQ(v[0], 25.3f);
    EXPECT_FLOAT_EQ(v[1], 60.1f);
}

TEST_F(HostLine, TwoLinesTakeTurns) {
    hostsim::HostConfig second = defaultConfig();
    second.address = 2;
    // Keeps only the first logger, so it sits at list position 0, the position read on port 2
    // below.
    second.loggers.resize(1);
    second.loggers[0].channel1 = hostsim::Generator::constant(-5.5);
    hostsim::Host other(second, platform::portDirectory(), 2);
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_EQ(W_OpenCom(2), 1);
    for (int i = 0; i < 4; ++i) {
        float v[2] = {};
        ASSERT_EQ(GetCurrentValue(P, A, position(5), v), 9) << i;
        EXPECT_FLOAT_EQ(v[0], 25.3f);
        ASSERT_EQ(GetCurrentValue(2, 2, 0, v), 9) << i;
        EXPECT_FLOAT_EQ(v[0], -5.5f);
    }
    // The fixture's TearDown closes only its own port, so this test closes port 2 itself, before
    // the local host on that port is destroyed.
    EXPECT_EQ(W_CloseCom(2), 1);
}
