// The panel port against the panel simulator over a real pseudo-terminal.
#include "crc_reference.h"
#include "panel/panel_link.h"
#include "panelsim/panelsim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kPort = 4;
// Generous: the tests also run under sanitizers on a loaded machine.
constexpr auto kLimit = 10s;

std::string portDir() { return std::getenv("TORLAX_PORT_DIR"); }

// A vector instead of the fixed array, so that the tests can shorten requests or join them into
// bursts of other sizes.
std::vector<std::uint8_t> requestBytes(int number) {
    auto r = panelsim::makeRequest(number);
    return {r.begin(), r.end()};
}

std::vector<std::uint8_t> filler(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
}

// Gives each test a simulated panel and a link already opened on its port. The setup checks stand
// in SetUp because a fatal assertion cannot be used in a constructor.
class PanelLinkTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok()) << sim.error();
        ASSERT_TRUE(link.open(kPort));
    }

    // Sends one burst and waits until the reader has taken it.
    void sendAndSettle(const std::vector<std::uint8_t>& burst) {
        // The count is read before sending. Read afterwards, it might already include this burst,
        // and the wait would then be for one that never comes. Waiting also keeps two sends in a
        // row from running together into one burst.
        const auto before = link.stats().bursts;
        ASSERT_TRUE(sim.sendBurst(burst));
        ASSERT_TRUE(link.waitForBursts(before + 1, kLimit)) << "reader never took the burst";
        ASSERT_EQ(link.stats().lastBurstSize, burst.size()) << "arrived as one burst";
    }

    // Declaration order matters: the simulator makes the port before the link opens it, and the
    // link is destroyed first, while its line still exists.
    panelsim::PanelSimulator sim{portDir(), kPort};
    panel::PanelLink link;
};

// Count and result are separate expectations because a request for number 0 is counted, yet
// takeRequest() gives 0 for it, the same as for no request.
struct BurstCase {
    const char* name;
    std::vector<std::uint8_t> burst;
    int expected;    // what takeRequest() gives
    bool isRequest;  // counted as a request by the reader
};
// GoogleTest finds this by argument type and prints the name and size instead of the raw bytes.
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name << " (" << c.burst.size() << " bytes)"; }

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The size alone decides: "unchecked_tail" has neither a valid function byte nor a valid CRC and
// still counts as a request for 17. The names become part of the test names, so they hold letters,
// digits and underscores.
std::vector<BurstCase> burstCases() {
    auto zeroRequest = requestBytes(0);
    // 8 + 292 = 300 bytes that begin with a well-formed request for 9, which must not be picked
    // out of the longer burst.
    auto longWithRequestInFront = concat(requestBytes(9), filler(292, 1));
    auto shortRequest = requestBytes(5);
    shortRequest.pop_back();
    return {
        {"request_5", requestBytes(5), 5, true},
        {"request_255", requestBytes(255), 255, true},
        {"unchecked_tail", {17, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 17, true},
        {"byte0_zero", zeroRequest, 0, true},
        {"two_requests_16", concat(requestBytes(5), requestBytes(6)), 0, false},
        {"short_7", shortRequest, 0, false},
        {"long_9", concat(requestBytes(5), {0}), 0, false},
        {"full_buffer_124", filler(124, 3), 0, false},
        {"past_buffer_125", filler(125, 3), 0, false},
        {"long_300", longWithRequestInFront, 0, false},
    };
}

// The parameter comes in through WithParamInterface because TestWithParam would bring a second
// testing::Test base beside that of the fixture.
class Bursts : public PanelLinkTest, public testing::WithParamInterface<BurstCase> {};

TEST_P(Bursts, OnlyAnEightByteBurstIsARequest) {
    const auto& c = GetParam();
    sendAndSettle(c.burst);
    const auto s = link.stats();
    // The link is new for each case, so the counters reflect this one burst: it is either a
    // request or dropped, not both.
    EXPECT_EQ(s.requests, c.isRequest ? 1u : 0u);
    EXPECT_EQ(s.dropped, c.isRequest ? 0u : 1u);
    EXPECT_EQ(link.takeRequest(), c.expected);
    EXPECT_EQ(link.takeRequest(), 0) << "a request is taken once";

    // The port still serves the next request after whatever came before.
    sendAndSettle(requestBytes(42));
    EXPECT_EQ(link.takeRequest(), 42);
}

INSTANTIATE_TEST_SUITE_P(Table, Bursts, testing::ValuesIn(burstCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelLinkTest, DroppedBurstLeavesAWaitingRequestAlone) {
    sendAndSettle(requestBytes(7));
    // Both halves are well-formed requests, but joined they make 16 bytes, so neither may replace
    // the waiting 7.
    sendAndSettle(concat(requestBytes(8), requestBytes(9)));
    sendAndSettle(filler(200, 0x80));
    EXPECT_EQ(link.takeRequest(), 7);
}

TEST_F(PanelLinkTest, NewerRequestReplacesAnUntakenOne) {
    sendAndSettle(requestBytes(7));
    sendAndSettle(requestBytes(8));
    // One request is held at a time, not a queue: 8 overwrites 7, and after it is taken nothing is
    // left.
    EXPECT_EQ(link.takeRequest(), 8);
    EXPECT_EQ(link.takeRequest(), 0);
}

TEST_F(PanelLinkTest, AnswerForLoggerFiveHasTheFrameLayout) {
    std::array<std::uint8_t, panel::kPayloadSize> payload{};
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(0x10 + i);
    // No request came before this, so answering does not depend on one having been taken.
    ASSERT_TRUE(link.answer(5, payload));
    const auto got = sim.awaitAnswer(5, kLimit);
    ASSERT_EQ(got.check, panelsim::AnswerCheck::Ok)
        << panelsim::checkName(got.check) << ": " << panelsim::hex(got.raw);

    std::vector<std::uint8_t> expected = {0x05, 0x03, 0x14};
    expected.insert(expected.end(), payload.begin(), payload.end());
    // Here size() is still 18; the CRC has to be computed before its bytes are added.
    const std::uint16_t crc = paneltest::referenceCrc(expected.data(), expected.size());
    expected.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(crc >> 8));
    EXPECT_EQ(got.raw, expected);
}

TEST_F(PanelLinkTest, AnswerKeepsARequestThatArrivedMeanwhile) {
    sendAndSettle(requestBytes(11));
    std::array<std::uint8_t, panel::kPayloadSize> payload{};
    // Answering 10 must leave the waiting request for 11 in place, or a panel asking during an
    // answer would be ignored.
    ASSERT_TRUE(link.answer(10, payload));
    EXPECT_EQ(sim.awaitAnswer(10, kLimit).check, panelsim::AnswerCheck::Ok);
    EXPECT_EQ(link.takeRequest(), 11);
}

TEST_F(PanelLinkTest, PortHasTheBusLineSettings) {
    // Line settings belong to the terminal, not to the descriptor, so a second opening sees what
    // the link has set. O_NOCTTY keeps the terminal from becoming the controlling one of the test
    // process.
    int fd = ::open(sim.linkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) GTEST_SKIP() << "the exclusive port cannot be opened a second time here";
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    // CSIZE masks a field of several bits, so it is compared with CS8 instead of being tested as a
    // flag.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL));
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_TRUE(t.c_cflag & CREAD);
    // The frames are binary, and these flags would alter them: IXON would swallow 0x11, the first
    // byte of a request for 17, ICRNL would turn 0x0D into 0x0A, and ISTRIP would clear the top
    // bit.
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY | INPCK | ICRNL | ISTRIP));
    // ICANON would hold bytes back until a line end, and with ISIG the function byte 0x03 could
    // act as Ctrl-C.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    // Output processing could insert a 0x0D before a 0x0A in an answer.
    EXPECT_FALSE(t.c_oflag & OPOST);
}

TEST_F(PanelLinkTest, OnePortAtATime) {
    // The second port really exists, so the refusal below comes from the link being open already
    // and not from a missing device.
    panelsim::PanelSimulator other(portDir(), kPort + 1);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(link.open(kPort + 1));
    EXPECT_EQ(link.lastOpenFailure(), panel::OpenFailure::AlreadyOpen);
    // The first opening still serves its panel.
    sendAndSettle(requestBytes(3));
    EXPECT_EQ(link.takeRequest(), 3);

    EXPECT_TRUE(link.close());
    EXPECT_FALSE(link.close()) << "nothing left to close";
    EXPECT_FALSE(link.isOpen());
    ASSERT_TRUE(link.open(kPort + 1));
    ASSERT_TRUE(other.ask(4));
    // Relies on the burst count starting over with the new opening; a count kept from request 3
    // would end the wait before request 4 had arrived.
    ASSERT_TRUE(link.waitForBursts(1, kLimit));
    EXPECT_EQ(link.takeRequest(), 4);
}

TEST_F(PanelLinkTest, ClosingDiscardsAWaitingRequestAndStopsAnswers) {
    sendAndSettle(requestBytes(12));
    ASSERT_TRUE(link.close());
    EXPECT_EQ(link.takeRequest(), 0);
    std::array<std::uint8_t, panel::kPayloadSize> payload{};
    EXPECT_FALSE(link.answer(12, payload));
    // A late or buffered answer would show up within this window.
    EXPECT_TRUE(sim.silentFor(300ms));
}

TEST_F(PanelLinkTest, IdleReaderBlocksInsteadOfSpinning) {
    // A busy-waiting reader would burn about one CPU for the whole window.
    timespec before{}, after{};
    // This clock adds up the CPU time of all threads in the process, so it includes the reader
    // while the test thread sleeps.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(1s);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    // The nanosecond difference may be negative and still adds up: from 2.9 s to 3.1 s it is 1 +
    // (0.1 - 0.9) = 0.2.
    const double used = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(used, 0.5) << "CPU seconds used while idle";
    // A reader that had ended would use no CPU either, so the low figure counts only if it is
    // still running.
    EXPECT_TRUE(link.readerRunning());
}

TEST(PanelLinkOpen, FailsWithoutADevice) {
    panel::PanelLink link;
    EXPECT_FALSE(link.open(kPort + 7));  // nothing linked there
    EXPECT_EQ(link.lastOpenFailure(), panel::OpenFailure::NoDevice);
    for (int port : {0, -1}) {
        EXPECT_FALSE(link.open(port)) << port;
        EXPECT_EQ(link.lastOpenFailure(), panel::OpenFailure::NoDevice);
    }
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(link.close());
    EXPECT_EQ(link.takeRequest(), 0);
}

TEST(PanelLinkOpen, ReaderEndsWhenTheLineHangsUp) {
    // Declared outside the block so that it outlives the simulator, whose destruction hangs up the
    // line.
    panel::PanelLink link;
    {
        panelsim::PanelSimulator sim(portDir(), kPort + 2);
        ASSERT_TRUE(sim.ok());
        ASSERT_TRUE(link.open(kPort + 2));
        EXPECT_TRUE(link.readerRunning());
    }
    // The reader notices the hang-up in its own time, so the test polls for its end instead of
    // checking at once.
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (link.readerRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(link.readerRunning());
    EXPECT_EQ(link.takeRequest(), QUBO_LINE_CLOSED) << "the caller learns that the line is gone";
    EXPECT_TRUE(link.isOpen()) << "until the caller closes it";
    EXPECT_TRUE(link.close());
    EXPECT_EQ(link.takeRequest(), 0) << "a closed port has no line to lose";
}

// The way the station's panel service uses the port: one thread polls for
// requests and answers them while the reader collects the next ones.
TEST_F(PanelLinkTest, ServiceThreadAnswersEveryRequest) {
    std::atomic<bool> stop{false};
    std::thread service([&] {
        while (!stop.load()) {
            int n = link.takeRequest();
            if (n == 0) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            std::array<std::uint8_t, panel::kPayloadSize> payload{};
            payload.fill(static_cast<std::uint8_t>(n * 3));
            link.answer(n, payload);
        }
    });
    for (int n = 1; n <= 40; ++n) {
        // Stays within 1 to 255 and so avoids 0, which would look like no request. 37 and 255
        // share no factor, so the 40 numbers differ: n = 1 gives 38, n = 7 gives 5.
        const int number = (n * 37) % 255 + 1;
        auto got = sim.request(number, kLimit);
        ASSERT_EQ(got.check, panelsim::AnswerCheck::Ok) << number << ": " << panelsim::checkName(got.check);
        // The fill is the number times 3 modulo 256, so 223 gives 669 - 512 = 157. Different
        // numbers give different fills, which exposes an answer left over from an earlier request.
        // Bytes 0 and 14 are the two ends of the payload.
        EXPECT_EQ(got.payload[0], static_cast<std::uint8_t>(number * 3));
        EXPECT_EQ(got.payload[14], static_cast<std::uint8_t>(number * 3));
    }
    stop = true;
    // The thread uses the link, so it must be finished before the fixture is destroyed.
    service.join();
    EXPECT_EQ(link.stats().requests, 40u);
    EXPECT_EQ(link.stats().dropped, 0u);
}

}  // namespace
