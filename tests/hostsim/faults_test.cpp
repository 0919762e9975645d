// Fault injection, requests in pieces, pacing and concurrent use, over a pty.
#include "port_client.h"

#include <atomic>
#include <functional>

using namespace hostsim_test;
using hostsim::Command;
using hostsim::Fault;
using hostsim::FaultRule;
using Clock = std::chrono::steady_clock;

namespace {

// Adds nothing to HostFixture but a suite name. Each test gets a fresh host and client from SetUp,
// so rules left armed by one test can't reach the next.
class Faults : public HostFixture {};

// ---------------------------------------------------------------- one fault per case

struct FaultCase {
    // Becomes part of the test name through the generator at the end of the suite, so it must be
    // unique and hold just letters, digits and underscores.
    const char* name;
    FaultRule rule;
    std::string request;
    // normal answer, faulted answer, milliseconds from request to the last byte
    std::function<void(const std::string&, const std::string&, long)> check;
};

class FaultKinds : public Faults, public ::testing::WithParamInterface<FaultCase> {};

// Takes the normal answer from the live host first, then arms the rule and sends the same request
// again. The checks can so compare against real bytes instead of fixed ones, provided that
// repeating the request gives the same answer.
TEST_P(FaultKinds, ShapeTheNextMatchingAnswerOnly) {
    const FaultCase& c = GetParam();
    const std::string normal = port->exchange(c.request);
    ASSERT_FALSE(normal.empty());
    host->addFault(c.rule);
    // The clock starts before the send, so the result includes transfer time. That is why the
    // cases set lower bounds on it and no upper ones.
    const auto start = Clock::now();
    port->send(c.request);
    // The quiet period must be longer than the pauses inside an answer (300 ms in the split and
    // late cases), or the second part would be missed. The 700 ms of the slow case falls before
    // the first byte, where the 4000 ms timeout applies. A complete frame does not end this wait,
    // so a late byte is still collected.
    const std::string faulted = port->receive(4000ms, 1000ms);
    // receive() waits a full quiet period after the last byte.
    const long ms = std::chrono::duration_cast<Ms>(Clock::now() - start).count() - 1000;
    c.check(normal, faulted, ms);
    // The log must name the fault even where it cannot alter the answer, as with BadCrc on a text
    // command. This has to run before the next exchange, which would become the new last entry.
    EXPECT_EQ(host->exchanges().back().fault, c.rule.fault);
    EXPECT_EQ(port->exchange(c.request), normal) << "the rule was used up";
}

// Leaves count, register and device at their defaults. The meaning of param depends on the fault:
// a pause in milliseconds for SplitAnswer, LateByte and SlowAnswer, the number of bytes added for
// ExtraBytes, the number of characters kept for ShortText. With 0 the cases below expect three
// extra bytes, or half of the text.
FaultRule rule(Fault f, Command c, int param = 0) {
    FaultRule r;
    r.fault = f;
    r.command = c;
    r.param = param;
    return r;
}

// Two registers from 31 give a 9-byte answer: address, function, byte count, 4 data bytes and 2 of
// CRC. With the fixture's configuration the data are the normal interval 5 and the alarm interval
// 1.
const std::string kReadIntervals = frame(1, 3, 31, 2);
const std::string kReadValues = frame(1, 4, 0, 2);
const std::string kWriteRelay = frame(1, 6, 21, 1);

INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultKinds,
    ::testing::Values(
        FaultCase{"silence", rule(Fault::Silence, Command::ReadHolding), kReadIntervals,
                  [](auto&, auto& f, long) { EXPECT_EQ(f, ""); }},
        FaultCase{"silence_text", rule(Fault::Silence, Command::GetName), "getname:1\r\n",
                  [](auto&, auto& f, long) { EXPECT_EQ(f, ""); }},
        FaultCase{"bad_crc", rule(Fault::BadCrc, Command::ReadInput), kReadValues,
                  [](auto& n, auto& f, long) {
                      // The length stays 9 and the first 7 bytes stay as they were, so the damage
                      // must lie in the two CRC bytes.
                      ASSERT_EQ(f.size(), 9u);
                      EXPECT_FALSE(crcOk(f));
                      EXPECT_EQ(f.substr(0, 7), n.substr(0, 7));
                  }},
        FaultCase{"bad_crc_leaves_text_alone", rule(Fault::BadCrc, Command::SetName), "setname:1,5,x\r\n",
                  [](auto& n, auto& f, long) { EXPECT_EQ(f, n); }},
        FaultCase{"extra_bytes", rule(Fault::ExtraBytes, Command::WriteRegister), kWriteRelay,
                  [](auto& n, auto& f, long) { EXPECT_EQ(f, n + std::string(3, '\xA5')); }},
        FaultCase{"extra_bytes_text", rule(Fault::ExtraBytes, Command::SetPhone, 5), "setphone:1,2,555\r\n",
                  [](auto& n, auto& f, long) {
                      // "PHONE SAVED OK" with its line end is 16 characters, and param 5 adds 5
                      // more, which makes 21.
                      EXPECT_EQ(f.size(), 21u);
                      EXPECT_EQ(f.substr(0, 16), n);
                  }},
        FaultCase{"split", rule(Fault::SplitAnswer, Command::ReadHolding, 300), kReadIntervals,
                  [](auto& n, auto& f, long ms) {
                      EXPECT_EQ(f, n);
                      // The bound lies 10 ms under the 300 ms pause, which leaves room for
                      // rounding down to whole milliseconds.
                      EXPECT_GE(ms, 290) << "the second half waits for the pause";
                  }},
        FaultCase{"split_text", rule(Fault::SplitAnswer, Command::GetPhone, 300), "getphone:1\r\n",
                  [](auto& n, auto& f, long ms) {
                      EXPECT_EQ(f, n);
                      EXPECT_GE(ms, 290);
                  }},
        FaultCase{"late_byte", rule(Fault::LateByte, Command::ReadInput, 300), kReadValues,
                  [](auto& n, auto& f, long ms) {
                      EXPECT_EQ(f, n + std::string(1, '\xA5'));
                      EXPECT_GE(ms, 290) << "the byte waits for the pause";
                  }},
        FaultCase{"slow", rule(Fault::SlowAnswer, Command::GetName, 700), "getname:1\r\n",
                  [](auto& n, auto& f, long ms) {
                      EXPECT_EQ(f, n);
                      // Here the pause comes before the first byte, so the answer arrives late but
                      // in one run.
                      EXPECT_GE(ms, 690);
                  }},
        FaultCase{"short_text", rule(Fault::ShortText, Command::SetName, 10), "setname:1,5,x\r\n",
                  [](auto& n, auto& f, long) { EXPECT_EQ(f, n.substr(0, 10)); }},
        FaultCase{"short_text_half", rule(Fault::ShortText, Command::GetPhone), "getphone:1\r\n",
                  [](auto& n, auto& f, long) { EXPECT_EQ(f, n.substr(0, n.size() / 2)); }},
        FaultCase{"short_leaves_binary_alone", rule(Fault::ShortText, Command::ReadInput), kReadValues,
                  [](auto& n, auto& f, long) { EXPECT_EQ(f, n); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- rule matching

struct FilterCase {
    const char* name;
    FaultRule rule;
    std::string other;     // not affected
    std::string matching;  // affected
};

class FaultFilters : public Faults, public ::testing::WithParamInterface<FilterCase> {};

// The unaffected request goes first while the rule is armed. Silence on the second one then shows
// that the filter matches, and also that the first request did not use the rule up.
TEST_P(FaultFilters, LeaveOtherRequestsAlone) {
    const FilterCase& c = GetParam();
    host->addFault(c.rule);
    EXPECT_FALSE(port->exchange(c.other).empty());
    // Silence costs the whole timeout, so it is shorter here than the default 3000 ms.
    EXPECT_EQ(port->exchange(c.matching, 400ms), "");
}

// A value of -1 for reg or device means that the field does not restrict the match.
FaultRule silenceWhere(Command c, int reg, int device) {
    FaultRule r = rule(Fault::Silence, c);
    r.reg = reg;
    r.device = device;
    return r;
}

// In each case the two requests differ in just the field under test: the function, the start
// register (0 against 31), or the logger number inside a text request (5 against 9).
INSTANTIATE_TEST_SUITE_P(Cases, FaultFilters,
                         ::testing::Values(FilterCase{"by_command", silenceWhere(Command::ReadInput, -1, -1),
                                                      kReadIntervals, kReadValues},
                                           FilterCase{"by_register",
                                                      silenceWhere(Command::ReadHolding, 31, -1),
                                                      frame(1, 3, 0, 1), kReadIntervals},
                                           FilterCase{"by_device", silenceWhere(Command::GetData, -1, 9),
                                                      "getdata:1,5,2014-09-17,10:00,10:10\r\n",
                                                      "getdata:1,9,2014-09-17,10:00,10:10\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Faults, ARuleWithCountMinusOneLastsUntilCleared) {
    FaultRule r = rule(Fault::Silence, Command::ReadHolding);
    r.count = -1;
    host->addFault(r);
    // A rule with a finite count of 1 or 2 would let one of these three requests through.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(port->exchange(kReadIntervals, 300ms), "");
    }
    host->clearFaults();
    EXPECT_EQ(port->exchange(kReadIntervals).size(), 9u);
}

// Three default extra bytes turn the 9-byte answer into 12. The third request is back at 9 because
// the count of 2 is spent by then.
TEST_F(Faults, ACountedRuleAffectsThatManyRequests) {
    FaultRule r = rule(Fault::ExtraBytes, Command::Any);
    r.count = 2;
    host->addFault(r);
    EXPECT_EQ(port->exchange(kReadIntervals).size(), 12u);
    EXPECT_EQ(port->exchange(kReadIntervals).size(), 12u);
    EXPECT_EQ(port->exchange(kReadIntervals).size(), 9u);
}

// ---------------------------------------------------------------- random faults

std::vector<Fault> faultSequence(std::uint32_t seed) {
    // Runs a separate host with a default configuration on COM index 2 and returns the fault
    // logged for each request, in order.
    hostsim::HostConfig c;
    hostsim::Host h(c, portDir(), 2);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns a vector.
    EXPECT_TRUE(h.ok()) << h.error();
    PortClient p(h.linkPath());
    h.setRandomFaults(seed, 0.5, {Fault::BadCrc, Fault::ExtraBytes, Fault::Silence});
    // The requests run strictly one after another, so the n-th random choice belongs to the n-th
    // request. That makes two runs comparable.
    for (int i = 0; i < 24; ++i) p.exchange(frame(1, 3, 0, 1), 300ms);
    std::vector<Fault> seq;
    // The faults come from the host's log and not from the bytes received, so the comparison does
    // not depend on timing at the client.
    for (const hostsim::Exchange& e : h.exchanges()) seq.push_back(e.fault);
    return seq;
}

// At probability 0.5 a run of 24 answers without a single fault has a chance of 1 in 2^24, about 1
// in 17 million. As the seeds are fixed, the outcome does not vary between runs of the same
// generator.
TEST(RandomFaults, AreReproducibleFromTheSeedAndMixedWithGoodAnswers) {
    auto a = faultSequence(42);
    auto b = faultSequence(42);
    ASSERT_EQ(a.size(), 24u);
    EXPECT_EQ(a, b);
    auto count = [&](Fault f) { return std::count(a.begin(), a.end(), f); };
    EXPECT_GT(count(Fault::None), 0);
    EXPECT_GT(count(Fault::None), 0);
    EXPECT_GT(count(Fault::BadCrc) + count(Fault::ExtraBytes) + count(Fault::Silence), 0);
    EXPECT_NE(faultSequence(7), a) << "another seed, another sequence";
}

// With a single fault in the list the result is fully determined. The second call replaces the
// first setting, so no clearFaults is needed in between.
TEST_F(Faults, ProbabilityOneFaultsEveryAnswerAndZeroNone) {
    host->setRandomFaults(3, 1.0, {Fault::Silence});
    EXPECT_EQ(port->exchange(kReadIntervals, 300ms), "");
    EXPECT_EQ(port->exchange("getname:1\r\n", 300ms), "");
    host->setRandomFaults(3, 0.0, {Fault::Silence});
    EXPECT_EQ(port->exchange(kReadIntervals).size(), 9u);
}

// ---------------------------------------------------------------- requests in pieces

struct PieceCase {
    const char* name;
    // Gets the client itself, so that a case controls where the bytes are cut and how long the
    // pauses last. Answers are read after it returns.
    std::function<void(PortClient&)> send;
    std::string expected;  // the answers, in order
};

class Pieces : public Faults, public ::testing::WithParamInterface<PieceCase> {};

// Reads until 400 ms of quiet and compares the whole text, so a missing, extra or misordered
// answer fails the case.
TEST_P(Pieces, AreAssembledIntoTheRightAnswers) {
    const PieceCase& c = GetParam();
    c.send(*port);
    EXPECT_EQ(port->receive(3000ms, 400ms), c.expected);
}

// The explicit length 7 is needed because the data contain zero bytes; a plain literal would end
// at the fourth byte. The values 5 and 1 are the intervals set in HostFixture::config().
std::string intervalsAnswer() { return withCrc(std::string("\x01\x03\x04\x00\x05\x00\x01", 7)); }
std::string badCrc(std::string f) {
    // Index 7 is the last byte of an 8-byte request, the high half of its CRC. Flipping one bit
    // there always breaks the checksum. The frame must have at least 8 bytes.
    f[7] = static_cast<char>(f[7] ^ 0x40);
    return f;
}
// Eleven zero bytes stand where the phone number would be, 26 bytes in all. Cut at 17, the first
// piece ends after four of the zeros and the second brings the other seven and the line end.
const std::string kDelete2 = std::string("setphone:1,2,") + std::string(11, '\0') + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Pieces,
    ::testing::Values(
        PieceCase{"byte_by_byte", [](PortClient& p) { p.sendInPieces(kReadIntervals, 1, 5ms); },
                  intervalsAnswer()},
        PieceCase{"text_in_threes", [](PortClient& p) { p.sendInPieces("setphone:1,2,777\r\n", 3, 5ms); },
                  "PHONE SAVED OK\r\n"},
        PieceCase{"delete_split_in_the_zero_bytes", [](PortClient& p) { p.sendInPieces(kDelete2, 17, 10ms); },
                  "PHONE SAVED OK\r\n"},
        PieceCase{"garbage_first",
                  [](PortClient& p) { p.send(std::string("\xFF\x00\x13zz", 5) + kReadIntervals); },
                  intervalsAnswer()},
        PieceCase{"two_at_once", [](PortClient& p) { p.send(kReadIntervals + "setphone:1,2,9\r\n"); },
                  intervalsAnswer() + "PHONE SAVED OK\r\n"},
        PieceCase{"bad_crc_then_good", [](PortClient& p) { p.send(badCrc(kReadIntervals) + kReadIntervals); },
                  intervalsAnswer()},
        PieceCase{"cr_without_lf_then_request",
                  [](PortClient& p) {
                      p.send("getname:1\r");
                      // The pause must outlast the time the host keeps an unfinished request. The
                      // expected answer then belongs to the binary request alone, with nothing for
                      // the name.
                      std::this_thread::sleep_for(800ms);
                      p.send(kReadIntervals);
                  },
                  intervalsAnswer()},
        PieceCase{"stale_fragment_then_request",
                  [](PortClient& p) {
                      // Five of eight bytes. If the host kept them, they would be joined to the
                      // start of the complete request that follows.
                      p.send(kReadIntervals.substr(0, 5));
                      std::this_thread::sleep_for(800ms);
                      p.send(kReadIntervals);
                  },
                  intervalsAnswer()}),
    [](const auto& info) { return std::string(info.param.name); });

// 'g' is also the first letter of getname and getdata, so the first byte does not tell a binary
// request from a text one. Register 0 is expected to give the address back.
TEST_F(Faults, AnAddressThatIsALetterStillWorks) {
    host->setAddress('g');
    std::string a = port->exchange(frame('g', 3, 0, 1));
    // Stops here on a short answer, since word() throws when it reads past the end.
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(word(a, 3), 'g');
}

// ---------------------------------------------------------------- pacing and the log

TEST_F(Faults, PacedAnswersTakeTheirTimeAtNinetySixHundredBaud) {
    const std::string normal = port->exchange("getname:1\r\n");
    host->setPacing(true);
    const auto start = Clock::now();
    port->send("getname:1\r\n");
    std::string paced = port->receive(10000ms, 500ms);
    const long ms = std::chrono::duration_cast<Ms>(Clock::now() - start).count() - 500;
    EXPECT_EQ(paced, normal);
    // At 9600 baud a byte of 10 bits takes 1.0417 ms, and 5 percent is allowed for. An answer of
    // 100 bytes must therefore take at least 98 ms.
    EXPECT_GE(ms, static_cast<long>(normal.size() * 1.0417 * 0.95)) << normal.size() << " bytes";
}

TEST_F(Faults, TheExchangeLogRecordsRequestAndAnswer) {
    host->clearExchanges();
    std::string a = port->exchange(kWriteRelay);
    // Waits for the log instead of assuming that the entry exists as soon as the answer has been
    // received.
    ASSERT_TRUE(host->waitForExchanges(1, 5000ms));
    auto ex = host->exchanges();
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].command, Command::WriteRegister);
    EXPECT_TRUE(ex[0].addressed);
    EXPECT_EQ(ex[0].reg, 21);
    EXPECT_EQ(ex[0].value, 1);
    EXPECT_EQ(ex[0].request, kWriteRelay);
    EXPECT_EQ(ex[0].answer, a);
    EXPECT_EQ(host->exchangeCount(), 1u);
    // Shows two things at once: the wait reports false on timeout, and the single request left no
    // second entry.
    EXPECT_FALSE(host->waitForExchanges(2, 200ms));
}

// ---------------------------------------------------------------- concurrency

TEST_F(Faults, TheApiMayBeUsedWhileTheHostServes) {
    std::atomic<bool> done{false};
    // The thread captures locals by reference and must be joined before they go out of scope. Keep
    // ASSERT out of the part before the join: it would return early and destroy a running
    // std::thread, which ends the program.
    std::thread steer([&] {
        int i = 0;
        while (!done.load()) {
            // Gives 20.0 to 29.0, so 200 to 290 in tenths, the range checked below. The starting
            // value 25.3 (253) lies inside it too.
            host->setValues(5, 20.0 + i % 10, 50.0);
            host->setAnswering(9, i % 2 == 0);
            (void)host->state();
            (void)host->logger(12);
            // The remainder keeps the minute valid. From the 61st round on, times that were
            // already inserted come again.
            host->insertRecord(12, hostsim::DateTime{2014, 9, 17, 10, i % 60, 0}, 1.0, 2.0);
            // The main loop never sends getphone, so these rules pile up without touching the
            // answers it counts.
            if (i % 5 == 0) host->addFault(rule(Fault::ExtraBytes, Command::GetPhone));
            (void)host->exchanges();
            ++i;
        }
    });
    int good = 0;
    for (int i = 0; i < 40; ++i) {
        std::string a = port->exchange(kReadValues);
        if (a.size() == 9 && crcOk(a)) {
            ++good;
            int v = sword(a, 3);
            EXPECT_TRUE(v >= 200 && v <= 290) << v;
        }
    }
    done.store(true);
    steer.join();
    EXPECT_EQ(good, 40);
}

}  // namespace

namespace {

// A pulled cable: the link is gone, an open port hears nothing; plugged back,
// the link works again and the host answers.
TEST_F(Faults, UnpluggedTheLinkIsGoneAndNothingIsAnsweredUntilPluggedBack) {
    // Copied while the link exists, since the path is needed both during and after the unplugging.
    const std::string link = host->linkPath();
    ASSERT_FALSE(port->exchange(kReadValues).empty());
    ASSERT_TRUE(host->setUnplugged(true));
    EXPECT_TRUE(host->unplugged());
    EXPECT_NE(::access(link.c_str(), F_OK), 0) << "a port opened now fails";
    // The fixture's client still holds its open descriptor here, so this tests silence on an open
    // port and not a failed open.
    EXPECT_EQ(port->exchange(kReadValues, 600ms), "");
    ASSERT_TRUE(host->setUnplugged(false));
    EXPECT_EQ(::access(link.c_str(), F_OK), 0);
    // The answer after plugging back is checked through a newly opened client, not through the one
    // that was open during the break.
    PortClient again(link);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.exchange(kReadValues).empty());
    // Repeats the same change through the text control commands, whose replies end in a newline.
    EXPECT_EQ(hostsim::executeControl(*host, "unplug"), "OK\n");
    EXPECT_NE(::access(link.c_str(), F_OK), 0);
    EXPECT_EQ(hostsim::executeControl(*host, "plug"), "OK\n");
    EXPECT_EQ(::access(link.c_str(), F_OK), 0);
}

}  // namespace
