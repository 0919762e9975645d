// The panel frames on bytes: the answer layout and the simulator's checks.
#include "crc_reference.h"
#include "panel/panel_frames.h"
#include "panelsim/panelsim.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Consecutive values make a swapped, lost or repeated byte visible. They wrap at 256: starting
// from 0xF8, the fifteen bytes run to 0xFF and go on with 0x00 to 0x06.
panelsim::Payload countingPayload(std::uint8_t first) {
    panelsim::Payload p{};
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(first + i);
    return p;
}

TEST(PanelFrames, ReferenceCrcMatchesTheCheckValue) {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0x4B37 is the published check value of CRC-16/MODBUS for the digits 1 to 9. With length 0
    // the loop does not run and the start value 0xFFFF comes back.
    EXPECT_EQ(paneltest::referenceCrc(check, sizeof check), 0x4B37);
    EXPECT_EQ(paneltest::referenceCrc(check, 0), 0xFFFF);
}

// The expected first byte is kept apart from the number because the two differ above 255: 0x105
// goes out as 0x05.
struct AnswerCase {
    int number;
    std::uint8_t expectedByte0;
    std::uint8_t payloadStart;
};

class AnswerLayout : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerLayout, NumberFunctionLengthPayloadAndCrcLowByteFirst) {
    const auto c = GetParam();
    const auto payload = countingPayload(c.payloadStart);
    const panel::Answer a = panel::buildAnswer(c.number, payload);

    // The length byte 0x14 equals the 20 bytes of the whole frame: 3 in front, 15 of payload and 2
    // of CRC.
    std::vector<std::uint8_t> expected = {c.expectedByte0, 0x03, 0x14};
    expected.insert(expected.end(), payload.begin(), payload.end());
    // The CRC covers the 3 leading bytes and the 15 of the payload, so it must be computed before
    // its own two bytes are appended.
    const std::uint16_t crc = paneltest::referenceCrc(expected.data(), 18);
    expected.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(crc >> 8));

    EXPECT_EQ(std::vector<std::uint8_t>(a.begin(), a.end()), expected);
    // The check is given the byte on the wire, since the full number 0x105 cannot be recovered
    // from the frame.
    EXPECT_EQ(panelsim::checkAnswer(a, c.expectedByte0).check, panelsim::AnswerCheck::Ok);
}

INSTANTIATE_TEST_SUITE_P(Numbers, AnswerLayout,
                         testing::Values(AnswerCase{5, 0x05, 0xA0}, AnswerCase{1, 0x01, 0x00},
                                         AnswerCase{255, 0xFF, 0xF8},
                                         AnswerCase{0x105, 0x05, 0x30}));  // only the low byte goes out

TEST(PanelFrames, OnlyEightByteBurstsAreRequests) {
    // The sizes include both neighbours of 8, and 16, which is two whole requests run together and
    // still does not count as one.
    for (std::size_t size : {0u, 1u, 7u, 9u, 16u, 20u, 124u, 125u, 300u})
        EXPECT_FALSE(panel::isRequest(size)) << size;
    EXPECT_TRUE(panel::isRequest(8));
    const std::array<std::uint8_t, 8> r{42, 3, 0, 0, 0, 7, 1, 2};
    // The number is taken from byte 0; the other seven bytes do not show in the result.
    EXPECT_EQ(panel::requestedNumber(r), 42);
}

TEST(PanelSimFrames, RequestCarriesTheNumberAndAModbusCrc) {
    const auto r = panelsim::makeRequest(5);
    EXPECT_EQ(r[0], 5);
    EXPECT_EQ(r[1], 0x03);
    // The CRC is taken over the first six bytes and sits low byte first in bytes 6 and 7.
    const std::uint16_t crc = paneltest::referenceCrc(r.data(), 6);
    EXPECT_EQ(r[6], crc & 0xFF);
    EXPECT_EQ(r[7], crc >> 8);
}

struct Corruption {
    const char* name;
    std::size_t index;  // byte to change; kTruncate cuts the frame instead
    panelsim::AnswerCheck expected;
};
// Far beyond the last index of a 20-byte frame, so it cannot be mistaken for a byte to change.
constexpr std::size_t kTruncate = 1000;

class AnswerChecks : public testing::TestWithParam<Corruption> {};

// Flipping one bit with 0x40 changes the byte whatever its value, for example 5 to 0x45. The CRC
// is not recomputed, so a changed leading byte breaks the CRC as well; the expected results
// therefore also fix that the specific fault is reported in preference to BadCrc.
TEST_P(AnswerChecks, SimulatorRejectsAFaultyFrame) {
    const auto c = GetParam();
    const panel::Answer good = panel::buildAnswer(5, countingPayload(1));
    std::vector<std::uint8_t> bad(good.begin(), good.end());
    if (c.index == kTruncate)
        bad.pop_back();
    else
        bad[c.index] ^= 0x40;
    EXPECT_EQ(panelsim::checkAnswer(bad, 5).check, c.expected) << c.name;
}

// Index 9 is payload byte 6, after the three leading bytes. Indexes 18 and 19 are the CRC itself,
// and the truncated frame has 19 bytes.
INSTANTIATE_TEST_SUITE_P(Faults, AnswerChecks,
                         testing::Values(Corruption{"number", 0, panelsim::AnswerCheck::WrongNumber},
                                         Corruption{"function", 1, panelsim::AnswerCheck::WrongFunction},
                                         Corruption{"length", 2, panelsim::AnswerCheck::WrongLengthByte},
                                         Corruption{"payload", 9, panelsim::AnswerCheck::BadCrc},
                                         Corruption{"crc low", 18, panelsim::AnswerCheck::BadCrc},
                                         Corruption{"crc high", 19, panelsim::AnswerCheck::BadCrc},
                                         Corruption{"short", kTruncate, panelsim::AnswerCheck::WrongSize}),
                         [](const auto& info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so "crc low" has to become "crc_low".
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST(PanelSimFrames, DecodesTheServicePayload) {
    // 23.5 (235 = 0*256 + 235), -30.0 (-300 = -1*256 - 44), machine code.
    panelsim::Payload p{0x00, 235, 0xFF, static_cast<std::uint8_t>(-44), 0, 'A', 'B', 'C', 'D', 'E', '0', '1',
                        '2',  '3', '4'};
    const auto r = panelsim::decodePayload(p);
    EXPECT_EQ(r.channel1Tenths, 235);
    // The bytes hold quotient and remainder of a division by 256 that rounds toward zero: -300
    // gives -1 (0xFF) and -44 (0xD4). Read as one 16-bit two's complement word, 0xFFD4 would be
    // -44, so the low byte has to be taken as signed here, although 235 in the first channel is
    // unsigned.
    EXPECT_EQ(r.channel2Tenths, -300);
    EXPECT_EQ(r.machineCode, "ABCDE01234");
}

}  // namespace
