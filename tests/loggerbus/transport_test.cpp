// Transport edge cases through the exports, against a scripted pty line:
// port handling, length and CRC rules, split and late answers, purges, port
// switching and answers larger than the tty layer's queue.
#include "loggerbus.h"

#include "failure.h"
#include "loggerbus/failure_print.h"
#include "loggerbus/scripted_line.h"
#include "platform/paths.h"
#include "transport.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using bustest::Bytes;
using bustest::Chunk;
using loggerbus::Failure;
using loggerbus::lastFailure;

namespace {

// The exports run against two pty lines whose far ends play back scripted chunks, so a test
// decides which bytes arrive and when. The lines, the reader and the open ports are made once and
// shared through g_lines; the fixture silences both lines and forgets old requests before each
// test. A test then sets a script, calls an export and checks the result, lastFailure and often
// the late-byte counter. That counter runs on across tests, so they compare it with its value
// before. Many pauses are chosen against the library's settle time and answer limit and cannot be
// changed freely.
constexpr int kLine = 3;
constexpr int kOtherLine = 4;
// The test of opening puts an ordinary file under this port's name, to get a port that opens but
// takes no line settings.
constexpr int kRegularFilePort = 5;
constexpr int kMissingPort = 6;
// A valid number that no test opens, so using it fails as not open and not as out of range.
constexpr int kNeverOpened = 7;

struct Lines {
    std::unique_ptr<bustest::ScriptedLine> line;
    std::unique_ptr<bustest::ScriptedLine> other;
};
Lines* g_lines = nullptr;

// The reader starts once for the whole executable, before any port opens.
class BusEnvironment : public ::testing::Environment {
public:
    // The far ends must exist before their ports can be opened, so the scripted lines come first.
    void SetUp() override {
        g_lines = new Lines;
        g_lines->line = std::make_unique<bustest::ScriptedLine>(platform::portDirectory(), kLine);
        g_lines->other = std::make_unique<bustest::ScriptedLine>(platform::portDirectory(), kOtherLine);
        ASSERT_TRUE(g_lines->line->ok()) << g_lines->line->error();
        ASSERT_TRUE(g_lines->other->ok()) << g_lines->other->error();
        StartThread();
        ASSERT_EQ(W_OpenCom(kLine), 1);
        ASSERT_EQ(W_OpenCom(kOtherLine), 1);
    }
    // The library lets go of both ports and its reader ends before the ptys are destroyed.
    void TearDown() override {
        W_CloseCom(kLine);
        W_CloseCom(kOtherLine);
        EndThread();
        delete g_lines;
        g_lines = nullptr;
    }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

bustest::ScriptedLine& line() { return *g_lines->line; }
bustest::ScriptedLine& other() { return *g_lines->other; }

class Transport : public ::testing::Test {
protected:
    // The ports stay open between tests, so a script left by the last test would still answer
    // here. Tests start from silence and from an empty request log.
    void SetUp() override {
        line().silent();
        other().silent();
        line().clearRequests();
        other().clearRequests();
    }
};

// A correct nine-byte answer from address 1 that reads as 25.3 and -20.0.
Bytes goodPair() { return bustest::inputPairAnswer(1, 253, -200); }

// Copies positions from up to but not including to. An end past the last byte is cut to the size,
// but from is not checked.
Bytes part(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(std::min(to, b.size())));
}

std::uint64_t lateFaults(int port) { return loggerbus::transport::lateByteFaults(port); }

// Waits for the reader to have counted `count` late-byte faults on port.
bool waitForLateFaults(int port, std::uint64_t count) {
    // The counter moves on the reader's thread, so it is polled, for five seconds at most. More
    // faults than asked for also count as success, so tests that need the exact number compare it
    // afterwards.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (lateFaults(port) < count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace

TEST_F(Transport, OpeningAndClosingPorts) {
    const std::string file = platform::portDirectory() + "/COM" + std::to_string(kRegularFilePort);
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the port is tried.
    std::ofstream(file) << "not a tty";
    struct Case {
        const char* name;
        int port;
        int result;
        Failure why;
    };
    const Case cases[] = {
        {"negative", -1, 0, Failure::BadPort},
        {"beyond the table", LOGGERBUS_PORT_COUNT, 0, Failure::BadPort},
        {"port 0 never opens", 0, 0, Failure::OpenFailed},
        {"no such device", kMissingPort, 0, Failure::OpenFailed},
        {"not a serial line", kRegularFilePort, 0, Failure::SettingsFailed},
        {"already open here", kLine, 0, Failure::AlreadyOpen},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(W_OpenCom(c.port), c.result) << c.name;
        EXPECT_EQ(lastFailure(), c.why) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        // Comparing two truth values checks both directions: the message must appear when the
        // settings fail and must be absent in the other cases.
        EXPECT_EQ(err.find("SetCommState Error") != std::string::npos, c.why == Failure::SettingsFailed)
            << c.name << ": " << err;
    }
    // Closing a port that is not open, or one outside the table, gives 0.
    EXPECT_EQ(W_CloseCom(kNeverOpened), 0);
    EXPECT_EQ(W_CloseCom(LOGGERBUS_PORT_COUNT), 0);
    std::remove(file.c_str());
}

TEST_F(Transport, ClosedPortReopensAndAnswers) {
    line().answerWith(goodPair());
    ASSERT_EQ(W_CloseCom(kLine), 1);
    // A second close finds nothing to close; the reopen after it must still give a working port.
    EXPECT_EQ(W_CloseCom(kLine), 0);
    ASSERT_EQ(W_OpenCom(kLine), 1);
    float v[2] = {};
    EXPECT_EQ(GetCurrentValue(kLine, 1, 0, v), 9);
    EXPECT_FLOAT_EQ(v[0], 25.3f);
    EXPECT_FLOAT_EQ(v[1], -20.0f);
}

TEST_F(Transport, RequestBytesOnTheWire) {
    line().answerWith(goodPair());
    float v[2] = {};
    ASSERT_EQ(GetCurrentValue(kLine, 0x101, 2, v), 9);
    auto requests = line().requests();
    ASSERT_EQ(requests.size(), 1u);
    // Address 0x101 is cut to its low byte, 1. Logger 2 starts at input register 4, and two
    // registers are asked for. The size check above also shows that the request went out only
    // once.
    EXPECT_EQ(requests[0], bustest::withCrc({0x01, 0x04, 0x00, 0x04, 0x00, 0x02}));
}

// One exchange and its verdict; an empty chunk list means that the far end stays silent.
struct AnswerCase {
    const char* name;
    std::vector<Chunk> chunks;
    int result;
    Failure why;
};

TEST_F(Transport, InputPairAnswersAreJudgedByLengthAndCrc) {
    Bytes good = goodPair();
    Bytes badCrc = good;
    // Damages only the second CRC byte, so the length stays at nine and the CRC alone can fail the
    // answer.
    badCrc[8] ^= 0x01;
    Bytes first(good.begin(), good.begin() + 4), rest(good.begin() + 4, good.end());
    Bytes otherAddress = bustest::inputPairAnswer(9, 253, -200);
    // The address in an answer is not compared, so a correct frame from address 9 passes. The
    // eight-byte and exception frames carry valid CRCs and fail by length alone. In the split case
    // the 80 ms pause ends the answer after four bytes.
    const AnswerCase cases[] = {
        {"good", {{good}}, 9, Failure::None},
        {"from another address: still taken", {{otherAddress}}, 9, Failure::None},
        {"silence", {}, 0, Failure::Timeout},
        {"bad CRC", {{badCrc}}, 0, Failure::BadCrc},
        {"eight bytes", {{bustest::withCrc({1, 4, 4, 0, 0, 0})}}, 0, Failure::WrongLength},
        {"extra bytes",
         {{[&] {
             Bytes b = good;
             b.push_back(0x55);
             return b;
         }()}},
         0,
         Failure::WrongLength},
        {"exception answer", {{bustest::withCrc({1, 0x84, 2})}}, 0, Failure::WrongLength},
        {"split by 80 ms of silence", {{first}, {rest, 80ms}}, 0, Failure::WrongLength},
    };
    for (const auto& c : cases) {
        // The script runs later, on the line's own thread, so it holds a copy of the chunks.
        line().setScript([chunks = c.chunks](const Bytes&) { return chunks; });
        // A value the good answer does not contain, so an output left alone can be told from one
        // that was written.
        float v[2] = {-1, -1};
        EXPECT_EQ(GetCurrentValue(kLine, 1, 0, v), c.result) << c.name;
        EXPECT_EQ(lastFailure(), c.why) << c.name;
        if (c.result == 9)
            EXPECT_FLOAT_EQ(v[0], 25.3f) << c.name;
        else
            EXPECT_FLOAT_EQ(v[0], -1.0f) << c.name << ": output untouched on failure";
        // Whatever is left over (the second half of a split answer) must not
        // reach the next exchange.
        std::this_thread::sleep_for(150ms);
    }
    line().answerWith(good);
    float v[2] = {};
    // After all the bad answers, a plain exchange must work again.
    EXPECT_EQ(GetCurrentValue(kLine, 1, 0, v), 9);
}

TEST_F(Transport, BinaryAnswersEndAtTheirLengthHoweverTheyArrive) {
    const Bytes good = goodPair();
    Bytes badCrc = good;
    badCrc[8] ^= 0x01;
    const Bytes exception = bustest::withCrc({1, 0x84, 2});
    std::vector<Chunk> byteByByte;
    // The first byte comes at once and each later one after a pause of 1 ms.
    for (std::size_t i = 0; i < good.size(); ++i) byteByByte.push_back({part(good, i, i + 1), i ? 1ms : 0ms});
    // Ten bytes arrive, with the extra one in front. The true answer is found behind it, whereas
    // the test above fails ten bytes with the extra one at the end.
    Bytes strayThenGood{0x55};
    strayThenGood.insert(strayThenGood.end(), good.begin(), good.end());
    Bytes strayThenException{0x00};
    strayThenException.insert(strayThenException.end(), exception.begin(), exception.end());
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        int result;
        Failure why;
        std::uint64_t lateFaults;  // counted by this exchange
    };
    // Pauses of up to 15 ms inside a frame do not end it, since the reader knows how long the
    // answer should be. The stray byte in front is skipped and counted as one late-byte fault; the
    // exchange is still judged by the frame that follows.
    const Case cases[] = {
        {"one byte per write", byteByByte, 9, Failure::None, 0},
        {"three writes 10 ms apart",
         {{part(good, 0, 3)}, {part(good, 3, 6), 10ms}, {part(good, 6, 9), 10ms}},
         9,
         Failure::None,
         0},
        {"the last byte 15 ms late", {{part(good, 0, 8)}, {part(good, 8, 9), 15ms}}, 9, Failure::None, 0},
        {"bad CRC in two writes", {{part(badCrc, 0, 4)}, {part(badCrc, 4, 9), 5ms}}, 0, Failure::BadCrc, 0},
        {"exception answer in two writes",
         {{part(exception, 0, 2)}, {part(exception, 2, 5), 5ms}},
         0,
         Failure::WrongLength,
         0},
        {"a stray byte in front of the answer", {{strayThenGood}}, 9, Failure::None, 1},
        {"a stray byte in front of an exception", {{strayThenException}}, 0, Failure::WrongLength, 1},
    };
    for (const auto& c : cases) {
        line().setScript([chunks = c.chunks](const Bytes&) { return chunks; });
        // Read before the exchange, because earlier cases and tests have already raised the
        // counter.
        const std::uint64_t before = lateFaults(kLine);
        float v[2] = {-1, -1};
        EXPECT_EQ(GetCurrentValue(kLine, 1, 0, v), c.result) << c.name;
        EXPECT_EQ(lastFailure(), c.why) << c.name;
        if (c.result == 9) {
            EXPECT_FLOAT_EQ(v[0], 25.3f) << c.name;
            EXPECT_FLOAT_EQ(v[1], -20.0f) << c.name;
        }
        EXPECT_EQ(lateFaults(kLine) - before, c.lateFaults) << c.name;
    }
}

TEST_F(Transport, AnExceptionAnswerEndsAWriteAndPassesAHoldingRead) {
    // Five bytes with the function's 0x80 bit are a whole answer to any
    // request: a write refuses it by the echo's length, a register read
    // takes it (only length and CRC judge those).
    line().setScript([](const Bytes& request) {
        // Builds the exception from the request's own function code, so the same script fits both
        // calls: a read with code 0x03 gets 0x83.
        const Bytes exception = bustest::withCrc({1, static_cast<std::uint8_t>(request[1] | 0x80), 2});
        return std::vector<Chunk>{{part(exception, 0, 3)}, {part(exception, 3, 5), 5ms}};
    });
    EXPECT_EQ(SetInterNor(kLine, 1, 5), 0);
    EXPECT_EQ(lastFailure(), Failure::WrongLength);
    // The number itself means nothing, as it is made of CRC bytes; what matters is that the read
    // is accepted.
    EXPECT_GT(GetGMSInter(kLine, 1), 0);
    EXPECT_EQ(lastFailure(), Failure::None);
    // One request per call: an exception answer does not make the library send again.
    EXPECT_EQ(line().requests().size(), 2u);
}

TEST_F(Transport, ALateByteAfterACompleteAnswerIsALineFault) {
    // The answer is complete at its ninth byte; a tenth comes 100 ms later.
    // It is counted as a fault of the line and dropped: the next answer is
    // the host's next one, whole.
    line().setScript([n = 0](const Bytes&) mutable {
        if (n++ == 0) return std::vector<Chunk>{{goodPair()}, {{0x55}, 100ms}};
        return std::vector<Chunk>{{bustest::inputPairAnswer(1, 11, 22)}};
    });
    const std::uint64_t before = lateFaults(kLine);
    float v[2] = {};
    ASSERT_EQ(GetCurrentValue(kLine, 1, 0, v), 9);
    EXPECT_FLOAT_EQ(v[0], 25.3f);
    // Without this wait the next send could come before the stray byte, and the test would no
    // longer show that the reader dropped it between exchanges.
    ASSERT_TRUE(waitForLateFaults(kLine, before + 1));
    EXPECT_EQ(GetCurrentValue(kLine, 1, 0, v), 9);
    EXPECT_EQ(lastFailure(), Failure::None);
    EXPECT_FLOAT_EQ(v[0], 1.1f);
    EXPECT_FLOAT_EQ(v[1], 2.2f);
    // Still one fault: the second exchange added none.
    EXPECT_EQ(lateFaults(kLine), before + 1);
}

TEST_F(Transport, TextAnswersEndByTheirSettleTime) {
    // Gaps shorter than the settle interval stay inside one answer; after a
    // longer silence what has come is the answer, and what follows is a
    // late byte of the line, not the start of the next answer.
    const Bytes list(90, 'p');
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        int result;
        Failure why;
        std::uint64_t lateFaults;
    };
    // In the cut case the first 50 bytes are taken as the whole answer and fail as too short. The
    // 40 that follow count as one fault together, not one per byte.
    const Case cases[] = {
        {"whole", {{list}}, 90, Failure::None, 0},
        {"three parts 8 ms apart",
         {{part(list, 0, 30)}, {part(list, 30, 60), 8ms}, {part(list, 60, 90), 8ms}},
         90,
         Failure::None,
         0},
        {"cut by 150 ms of silence",
         {{part(list, 0, 50)}, {part(list, 50, 90), 150ms}},
         0,
         Failure::WrongLength,
         1},
    };
    for (const auto& c : cases) {
        line().setScript([chunks = c.chunks, n = 0](const Bytes&) mutable {
            // The second answer differs in letter and length, so any byte left from the first
            // would show.
            if (n++ == 0) return chunks;
            return std::vector<Chunk>{{Bytes(85, 'q')}};
        });
        const std::uint64_t before = lateFaults(kLine);
        std::vector<char> out(LOGGERBUS_PHONE_LIST_SIZE, '\0');
        EXPECT_EQ(GetPhoneNum(kLine, 1, out.data()), c.result) << c.name;
        EXPECT_EQ(lastFailure(), c.why) << c.name;
        // Returns at once when no fault is expected; in the cut case it holds the next request
        // back until the tail has been dropped.
        ASSERT_TRUE(waitForLateFaults(kLine, before + c.lateFaults)) << c.name;
        // The next answer is the host's next, without the tail of this one.
        EXPECT_EQ(GetPhoneNum(kLine, 1, out.data()), 85) << c.name;
        EXPECT_EQ(std::string(out.data(), 85), std::string(85, 'q')) << c.name;
        EXPECT_EQ(lateFaults(kLine) - before, c.lateFaults) << c.name;
    }
}

TEST_F(Transport, ExceptionAnswerPassesARegisterRead) {
    // Only length and CRC judge a register read; positions 3 and 4 of the
    // five-byte exception answer are its CRC bytes.
    Bytes exception = bustest::withCrc({1, 0x83, 2});
    line().answerWith(exception);
    // A one-byte read takes only position 4, while the 16-bit interval below takes position 3 as
    // its high byte and position 4 as its low byte.
    EXPECT_EQ(GetInterNor(kLine, 1), exception[4]);
    EXPECT_EQ(GetGMSInter(kLine, 1), exception[3] * 256 + exception[4]);
}

TEST_F(Transport, LateAnswerIsNotTakenByTheNextExchange) {
    // The first answer comes after the time limit; by the time of the next
    // request it has been collected. The next request meets silence.
    line().setScript([n = 0](const Bytes&) mutable {
        // The limit is about two seconds, so this answer comes roughly 300 ms after the first call
        // has given up.
        if (n++ == 0) return std::vector<Chunk>{{goodPair(), 2300ms}};
        return std::vector<Chunk>{};
    });
    float v[2] = {};
    EXPECT_EQ(GetCurrentValue(kLine, 1, 0, v), 0);
    EXPECT_EQ(lastFailure(), Failure::Timeout);
    // Long enough for the late answer to arrive while this port is still the one being watched.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(GetCurrentValue(kLine, 1, 0, v), 0);
    EXPECT_EQ(lastFailure(), Failure::Timeout);

    // A late answer that arrives while the reader watches another port waits
    // in this port's input queue; the next send here purges it, so only the
    // fresh answer is taken.
    line().setScript([n = 0](const Bytes&) mutable {
        // The first call gives up at about 2.0 s and the other line is asked next, answering 600
        // ms later. The answer due at 2.1 s thus falls into the time when the reader watches the
        // other port.
        if (n++ == 0) return std::vector<Chunk>{{goodPair(), 2100ms}};
        return std::vector<Chunk>{{bustest::inputPairAnswer(1, 11, 22), 100ms}};
    });
    other().setScript([](const Bytes&) {
        return std::vector<Chunk>{{bustest::inputPairAnswer(2, 5, 5), 600ms}};
    });
    EXPECT_EQ(GetCurrentValue(kLine, 1, 0, v), 0);
    EXPECT_EQ(GetCurrentValue(kOtherLine, 2, 0, v), 9);
    // Two requests from the first half and one from the second; the log is not cleared in between.
    ASSERT_EQ(line().requests().size(), 3u);
    EXPECT_EQ(GetCurrentValue(kLine, 1, 0, v), 9);
    // The purged answer would have given 25.3, so 1.1 proves that the fresh one was taken.
    EXPECT_FLOAT_EQ(v[0], 1.1f);
    EXPECT_FLOAT_EQ(v[1], 2.2f);
}

TEST_F(Transport, ReaderFollowsThePortOfEachSend) {
    // Each line has its own values, so an answer taken from the wrong port shows at once: 1.0
    // belongs to the first line and 3.0 to the other.
    line().answerWith(bustest::inputPairAnswer(1, 10, 20));
    other().answerWith(bustest::inputPairAnswer(2, 30, 40));
    for (int i = 0; i < 6; ++i) {
        float v[2] = {};
        const bool first = i % 2 == 0;
        ASSERT_EQ(GetCurrentValue(first ? kLine : kOtherLine, first ? 1 : 2, 0, v), 9) << i;
        EXPECT_FLOAT_EQ(v[0], first ? 1.0f : 3.0f) << i;
    }
    EXPECT_EQ(line().requests().size(), 3u);
    EXPECT_EQ(other().requests().size(), 3u);
}

TEST_F(Transport, TwoPortNamesForOneLineAnswerOnTheOneAsked) {
    // A second name linked to an open line's device (the line dialog probes
    // one like that): both descriptors see the same bytes, and the answer
    // belongs to the port that asked, not to the idle one.
    constexpr int kAlias = 9;
    const std::string alias = platform::portDirectory() + "/COM" + std::to_string(kAlias);
    // A link left by an earlier run would make symlink fail.
    std::remove(alias.c_str());
    ASSERT_EQ(::symlink(line().slavePath().c_str(), alias.c_str()), 0);
    // An open line may be held exclusively, and then only root can open its device again. The link
    // is removed before skipping, because GTEST_SKIP leaves the test at once.
    if (W_OpenCom(kAlias) != 1) {
        std::remove(alias.c_str());
        GTEST_SKIP() << "the device is held exclusively (not root)";
    }
    line().answerWith(goodPair());
    const std::uint64_t before = lateFaults(kLine);
    // The two names take turns, so each is once the port that asks and once the idle one.
    for (int i = 0; i < 3; ++i) {
        float v[2] = {};
        EXPECT_EQ(GetCurrentValue(kAlias, 1, 0, v), 9) << i;
        EXPECT_EQ(lastFailure(), Failure::None) << i;
        EXPECT_FLOAT_EQ(v[0], 25.3f) << i;
        EXPECT_EQ(GetCurrentValue(kLine, 1, 0, v), 9) << i;
    }
    // Neither port may count the other's answer as late bytes of its own.
    EXPECT_EQ(lateFaults(kLine), before);
    EXPECT_EQ(lateFaults(kAlias), 0u);
    EXPECT_EQ(W_CloseCom(kAlias), 1);
    std::remove(alias.c_str());
}

TEST_F(Transport, PortNotOpenWaitsItsLimitAndFails) {
    auto t0 = std::chrono::steady_clock::now();
    float v[2] = {};
    EXPECT_EQ(GetCurrentValue(kNeverOpened, 1, 0, v), 0);
    EXPECT_EQ(lastFailure(), Failure::PortNotOpen);
    // A port that is valid but not open fails only after the full answer limit; the bound is a
    // little under two seconds to leave room for timer differences.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1900ms);
    // Numbers outside the table, above or below, are reported as bad ports and not as ports that
    // are not open.
    EXPECT_EQ(GetCurrentValue(LOGGERBUS_PORT_COUNT, 1, 0, v), 0);
    EXPECT_EQ(lastFailure(), Failure::BadPort);
    EXPECT_EQ(GetCurrentValue(-1, 1, 0, v), 0);
    EXPECT_EQ(lastFailure(), Failure::BadPort);
}

TEST_F(Transport, RegisterAnswersBeyondTheCrcReachFail) {
    // 126 registers make a 257-byte answer, the longest the CRC can cover.
    struct Case {
        int count;
        int result;
        Failure why;
    };
    // Three bytes of header, two per register and two of CRC: 126 registers make 3 + 252 + 2 = 257
    // bytes, while 127 make 259 and cannot be verified.
    const Case cases[] = {{126, 126, Failure::None}, {127, 0, Failure::Unverifiable}};
    for (const auto& c : cases) {
        std::vector<std::uint16_t> list;
        // Entry i holds i + 1, so the checks below can tell both ends of the list apart.
        for (int i = 0; i < c.count; ++i) list.push_back(static_cast<std::uint16_t>(i + 1));
        // GetDeviceList makes two exchanges: the first answer is the count and the second the
        // entries.
        line().setScript([count = c.count, list, n = 0](const Bytes&) mutable {
            return std::vector<Chunk>{{n++ == 0
                                           ? bustest::holdingAnswer(1, {static_cast<std::uint16_t>(count)})
                                           : bustest::holdingAnswer(1, list)}};
        });
        unsigned char out[LOGGERBUS_DEVICE_LIST_SIZE + 8];
        // A filler that no entry checked here equals, to show where writing stopped.
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(GetDeviceList(kLine, 1, out), c.result) << c.count;
        EXPECT_EQ(lastFailure(), c.why) << c.count;
        if (c.result > 0) {
            EXPECT_EQ(out[0], 1);
            EXPECT_EQ(out[125], 126);
        }
        EXPECT_EQ(out[126], 0xEE) << "nothing written past the list";
    }
}

TEST_F(Transport, ShortDeviceListFails) {
    // The count promises five entries but only two follow, so the second answer does not have the
    // length that the count requires.
    line().setScript([n = 0](const Bytes&) mutable {
        return std::vector<Chunk>{
            {n++ == 0 ? bustest::holdingAnswer(1, {5}) : bustest::holdingAnswer(1, {7, 8})}};
    });
    unsigned char out[LOGGERBUS_DEVICE_LIST_SIZE] = {};
    EXPECT_EQ(GetDeviceList(kLine, 1, out), 0);
    EXPECT_EQ(lastFailure(), Failure::WrongLength);
}

TEST_F(Transport, TextAnswersLargerThanTheTtyQueueArriveWhole) {
    std::string list = "names\r\n";
    // The size is tested before each entry is added, so the list ends up at 7000 bytes or slightly
    // more.
    for (int k = 1; list.size() < 7000; ++k)
        list += std::to_string(k) + ",logger " + std::to_string(k) + "\r\n";
    list += "END";
    line().answerWith(bustest::textBytes(list));
    // Filled with 'x', so the zero found behind the text must have come from the library.
    std::vector<char> out(LOGGERBUS_NAME_LIST_SIZE, 'x');
    // The result counts the text without its closing zero.
    ASSERT_EQ(GetAllDeviceName(kLine, 1, out.data()), static_cast<int>(list.size()));
    EXPECT_EQ(std::string(out.data(), list.size()), list);
    EXPECT_EQ(out[list.size()], '\0');
}

TEST_F(Transport, TextListLengthRules) {
    struct Case {
        const char* name;
        bool names;
        std::size_t size;
        int result;
        Failure why;
    };
    // Both sides of each limit: a name list needs 200 bytes and a phone list 80. A phone list that
    // fills its room exactly is accepted and leaves no space for a closing zero, so a caller must
    // go by the returned length. One byte more fails and must not be cut to fit.
    const Case cases[] = {
        {"name list of 199 bytes", true, 199, 0, Failure::WrongLength},
        {"name list of 200 bytes", true, 200, 200, Failure::None},
        {"phone list of 79 bytes", false, 79, 0, Failure::WrongLength},
        {"phone list of 80 bytes", false, 80, 80, Failure::None},
        {"phone list filling the room", false, LOGGERBUS_PHONE_LIST_SIZE, LOGGERBUS_PHONE_LIST_SIZE,
         Failure::None},
        {"phone list longer than the room", false, LOGGERBUS_PHONE_LIST_SIZE + 1, 0, Failure::AnswerTooLong},
    };
    for (const auto& c : cases) {
        // The content is a run of one letter, so length alone decides.
        line().answerWith(Bytes(c.size, 'a'));
        // One byte larger than the name room, which leaves a guard byte even for name lists.
        std::vector<char> out(LOGGERBUS_NAME_LIST_SIZE + 1, 'x');
        int r = c.names ? GetAllDeviceName(kLine, 1, out.data()) : GetPhoneNum(kLine, 1, out.data());
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(lastFailure(), c.why) << c.name;
        const std::size_t room = c.names ? LOGGERBUS_NAME_LIST_SIZE : LOGGERBUS_PHONE_LIST_SIZE;
        for (std::size_t i = room; i < out.size(); ++i)
            ASSERT_EQ(out[i], 'x') << c.name << " wrote past " << room;
    }
}

TEST_F(Transport, RestartIsAlwaysOne) {
    // The fixture has silenced the line, so the result is 1 although nothing answered. Only
    // lastFailure shows the timeout.
    EXPECT_EQ(RestartDevice(kLine, 1), 1);
    EXPECT_EQ(lastFailure(), Failure::Timeout);
    EXPECT_EQ(RestartDevice(kNeverOpened, 1), 1);
    EXPECT_EQ(RestartDevice(99, 1), 1);
}

TEST_F(Transport, MissingOutputBuffersAreRefusedBeforeSending) {
    // With an echoing line a request would get an answer, so a missing check could not pass
    // unnoticed as a mere timeout.
    line().echo();
    unsigned char bytes[8] = {};
    int limits[4] = {};
    float values[2] = {};
    char text[64] = {};
    const unsigned char start[6] = {14, 9, 5, 8, 0, 0};
    struct Case {
        const char* name;
        std::function<int()> call;
    };
    // Every case passes one null pointer and keeps its other arguments usable, so the null is the
    // only reason to refuse.
    const Case cases[] = {
        {"GetEdition", [] { return GetEdition(kLine, 1, nullptr); }},
        {"GetDeviceList", [] { return GetDeviceList(kLine, 1, nullptr); }},
        {"GetCurrentValue", [] { return GetCurrentValue(kLine, 1, 0, nullptr); }},
        {"GetAlarm enables", [&] { return GetAlarm(kLine, 1, 5, nullptr, limits); }},
        {"GetAlarm limits", [&] { return GetAlarm(kLine, 1, 5, bytes, nullptr); }},
        {"GetClock", [] { return GetClock(kLine, 1, nullptr); }},
        {"GetAllDeviceName", [] { return GetAllDeviceName(kLine, 1, nullptr); }},
        {"GetPhoneNum", [] { return GetPhoneNum(kLine, 1, nullptr); }},
        {"GetHistory", [] { return GetHistory(kLine, 1, 5, 0, 1, nullptr); }},
        {"UpLoadDll start", [&] { return UpLoadDll(kLine, 1, 5, nullptr, 60, text); }},
        {"UpLoadDll out", [&] { return UpLoadDll(kLine, 1, 5, start, 60, nullptr); }},
        {"DownloadNow time", [&] { return DownloadNow(kLine, 1, 5, 10, nullptr, values); }},
        {"DownloadNow values", [&] { return DownloadNow(kLine, 1, 5, 10, text, nullptr); }},
        {"SetDeviceName", [] { return SetDeviceName(kLine, 1, 5, nullptr); }},
        {"SetPhoneNum", [] { return SetPhoneNum(kLine, 1, 1, nullptr); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_EQ(lastFailure(), Failure::BadArgument) << c.name;
    }
    // Gives a request that was sent by mistake time to reach the far end before the log is found
    // empty.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(line().requests().empty());
}
