// Byte-level tests of the binary frames: builders, CRC and length rules.
#include "frames.h"

#include "loggerbus/failure_print.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace lb = loggerbus;
namespace fr = loggerbus::frames;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Bitwise CRC-16/MODBUS, independent of the table the library uses.
std::uint16_t referenceCrc(const Bytes& b) {
    std::uint16_t c = 0xFFFF;
    for (std::uint8_t x : b) {
        c ^= x;
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
    }
    return c;
}

// The CRC goes out low byte first, so 0x0A84 is sent as 84 0A.
Bytes withCrc(Bytes b) {
    std::uint16_t c = referenceCrc(b);
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
    return b;
}

Bytes toBytes(const fr::Request& r) { return Bytes(r.begin(), r.end()); }

}  // namespace

TEST(Crc, CheckValueOfTheStandardString) {
    const char* text = "123456789";
    // A fixed value, so the library's CRC is not judged by referenceCrc alone.
    EXPECT_EQ(fr::crc16(reinterpret_cast<const std::uint8_t*>(text), 9), 0x4B37);
}

TEST(Crc, LengthIsOneByte) {
    Bytes data(300, 0x5A);
    // 300 mod 256 = 44 bytes are covered.
    EXPECT_EQ(fr::crc16(data.data(), static_cast<std::uint8_t>(300 & 0xFF)),
              referenceCrc(Bytes(data.begin(), data.begin() + 44)));
}

struct RequestCase {
    const char* name;
    fr::Request request;
    Bytes expected;
};

TEST(Requests, BuildersLayOutTheFrames) {
    const RequestCase cases[] = {
        {"read 1 register at 0",
         fr::readHoldingRegisters(1, 0, 1),
         {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}},
        {"clock read, address low byte only",
         fr::readHoldingRegisters(0x1FF, 99, 6),
         {0xFF, 0x03, 0x00, 0x63, 0x00, 0x06, 0x20, 0x08}},
        {"device list of 126",
         fr::readHoldingRegisters(7, 122, 126),
         {0x07, 0x03, 0x00, 0x7A, 0x00, 0x7E, 0xE4, 0x55}},
        {"write 17 = 1",
         fr::writeSingleRegister(1, 17, std::uint16_t{1}),
         {0x01, 0x06, 0x00, 0x11, 0x00, 0x01, 0x18, 0x0F}},
        {"write 13 = -200",
         fr::writeSingleRegister(2, 13, std::uint16_t{0xFF38}),
         {0x02, 0x06, 0x00, 0x0D, 0xFF, 0x38, 0x58, 0x18}},
        {"write by bytes",
         fr::writeSingleRegister(2, 13, std::uint8_t{0xFF}, std::uint8_t{0x38}),
         {0x02, 0x06, 0x00, 0x0D, 0xFF, 0x38, 0x58, 0x18}},
        {"input pair index 3 reads registers 6, 7",
         fr::readInputPair(1, 3),
         {0x01, 0x04, 0x00, 0x06, 0x00, 0x02, 0x91, 0xCA}},
        {"coil on", fr::writeSingleCoil(1, true), {0x01, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x8C, 0x3A}},
        {"coil off", fr::writeSingleCoil(1, false), {0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0xCD, 0xCA}},
    };
    for (const auto& c : cases) EXPECT_EQ(toBytes(c.request), c.expected) << c.name;
}

TEST(Requests, EveryRequestCarriesItsCrcLowByteFirst) {
    // Values around the byte border: 255 is 00 FF, 256 is 01 00, and 4660 is 12 34, which would
    // expose swapped bytes.
    for (int reg : {0, 1, 99, 122, 255, 256, 4660, 65535}) {
        Bytes r = toBytes(fr::readHoldingRegisters(3, reg, 2));
        // Rebuilds the frame from its first six bytes and compares all eight.
        EXPECT_EQ(r, withCrc(Bytes(r.begin(), r.begin() + 6))) << reg;
        EXPECT_EQ(r[2], (reg >> 8) & 0xFF);
        EXPECT_EQ(r[3], reg & 0xFF);
    }
}

struct AnswerCase {
    const char* name;
    Bytes answer;
    // What each of the three checks must say about the same bytes.
    lb::Failure holding, echo, inputPair;
};

TEST(Answers, LengthRulesAndCrc) {
    using F = lb::Failure;
    Bytes echo = withCrc({0x01, 0x06, 0x00, 0x11, 0x00, 0x01});
    Bytes pair = withCrc({0x01, 0x04, 0x04, 0x00, 0xFA, 0x02, 0x58});
    Bytes exception = withCrc({0x01, 0x83, 0x02});
    Bytes badEcho = echo;
    badEcho[5] ^= 0x01;
    Bytes badPair = pair;
    badPair[8] ^= 0x80;
    Bytes longest(255, 0x11);
    longest = withCrc(longest);
    Bytes tooLong(256, 0x11);
    tooLong = withCrc(tooLong);  // a valid CRC the one-byte length cannot check
    const AnswerCase cases[] = {
        {"nothing", {}, F::Timeout, F::Timeout, F::Timeout},
        {"one byte", {0x01}, F::WrongLength, F::WrongLength, F::WrongLength},
        {"two bytes: CRC of nothing", {0xFF, 0xFF}, F::None, F::WrongLength, F::WrongLength},
        {"write echo", echo, F::None, F::None, F::WrongLength},
        {"echo with a flipped bit", badEcho, F::BadCrc, F::BadCrc, F::WrongLength},
        {"echo plus a byte",
         [&] {
             Bytes b = echo;
             b.push_back(0x55);
             return b;
         }(),
         F::BadCrc, F::WrongLength, F::BadCrc},
        // CRC-16 leaves the high CRC byte after a frame and its low CRC byte, so
        // a trailing zero byte keeps the CRC valid: only the length rule sees it.
        {"echo plus a zero byte",
         [&] {
             Bytes b = echo;
             b.push_back(0);
             return b;
         }(),
         F::None, F::WrongLength, F::None},
        {"input pair", pair, F::None, F::WrongLength, F::None},
        {"input pair bad CRC", badPair, F::BadCrc, F::WrongLength, F::BadCrc},
        {"exception answer passes the holding rule", exception, F::None, F::WrongLength, F::WrongLength},
        {"257 bytes: still verifiable", longest, F::None, F::WrongLength, F::WrongLength},
        {"258 bytes: unverifiable", tooLong, F::Unverifiable, F::WrongLength, F::WrongLength},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fr::checkHoldingAnswer(c.answer), c.holding) << c.name << " (holding)";
        EXPECT_EQ(fr::checkEchoAnswer(c.answer), c.echo) << c.name << " (echo)";
        EXPECT_EQ(fr::checkInputPairAnswer(c.answer), c.inputPair) << c.name << " (input pair)";
    }
}

TEST(Answers, InputPairValuesAreSignedTenths) {
    struct Case {
        // High and low byte of the two values, in the order they stand in the answer.
        std::uint8_t h1, l1, h2, l2;
        float v1, v2;
    };
    // 0x00FA is 250, so 25.0. 0xFF38 is -200, so -20.0; read as unsigned it would be 6533.6.
    // 0x8000 and 0x7FFF are the two ends of the range.
    const Case cases[] = {
        {0x00, 0xFA, 0x02, 0x58, 25.0f, 60.0f},
        {0xFF, 0x38, 0x00, 0x00, -20.0f, 0.0f},
        {0x80, 0x00, 0x7F, 0xFF, -3276.8f, 3276.7f},
        {0x27, 0x10, 0xFF, 0xFF, 1000.0f, -0.1f},
    };
    for (const auto& c : cases) {
        Bytes answer = withCrc({0x01, 0x04, 0x04, c.h1, c.l1, c.h2, c.l2});
        float out[2] = {};
        fr::decodeInputPair(answer, out);
        EXPECT_FLOAT_EQ(out[0], c.v1);
        EXPECT_FLOAT_EQ(out[1], c.v2);
    }
}

TEST(Answers, RegisterAtReadsBigEndianWordsFromByteThree) {
    // Register i starts at byte 3 + 2 * i: bytes 3 and 4 are 07 DE, which is 2014, and bytes 5 and
    // 6 are 00 09.
    Bytes answer = withCrc({0x01, 0x03, 0x04, 0x07, 0xDE, 0x00, 0x09});
    EXPECT_EQ(fr::registerAt(answer, 0), 2014);
    EXPECT_EQ(fr::registerAt(answer, 1), 9);
}

TEST(Answers, HoldingAnswerSizeFollowsTheCount) {
    EXPECT_EQ(fr::holdingAnswerSize(1), 7u);
    EXPECT_EQ(fr::holdingAnswerSize(6), 17u);
    EXPECT_EQ(fr::holdingAnswerSize(126), 257u);
}

TEST(Answers, ABinaryAnswerEndsAtItsLengthWithAGoodCrc) {
    const Bytes pair = withCrc({0x01, 0x04, 0x04, 0x00, 0xFD, 0xFF, 0x38});
    const Bytes exception = withCrc({0x01, 0x84, 0x02});
    Bytes badCrc = pair;
    badCrc[8] ^= 0x01;
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        Bytes received;
        std::optional<std::size_t> begin;
    };
    const Case cases[] = {
        {"complete", pair, 0},
        {"one byte short", Bytes(pair.begin(), pair.end() - 1), std::nullopt},
        {"bad CRC at full length", badCrc, std::nullopt},
        {"a byte beyond: not at the end", cat(pair, {0x55}), std::nullopt},
        {"exception answer, five bytes", exception, 0},
        {"exception's first four bytes", Bytes(exception.begin(), exception.end() - 1), std::nullopt},
        {"another address at the start: length and CRC decide", withCrc({0x09, 0x04, 0x04, 0, 1, 0, 2}), 0},
        {"behind a stray byte", cat({0x55}, pair), 1},
        {"behind three stray bytes", cat({0x00, 0x55, 0xAA}, pair), 3},
        {"exception behind a stray byte", cat({0x55}, exception), 1},
        {"behind a stray byte, another address: not ours",
         cat({0x55}, withCrc({0x09, 0x04, 0x04, 0, 1, 0, 2})), std::nullopt},
        {"behind a stray byte, another function", cat({0x55}, withCrc({0x01, 0x03, 0x04, 0, 1, 0, 2})),
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fr::findAnswer(c.received, 9, 0x01, 0x04), c.begin) << c.name;
    // A write echo: eight bytes.
    const Bytes echo = toBytes(fr::writeSingleRegister(1, 31, std::uint16_t{5}));
    EXPECT_EQ(fr::findAnswer(echo, fr::kEchoSize, 0x01, 0x06), std::optional<std::size_t>(0));
    EXPECT_EQ(fr::findAnswer(Bytes(echo.begin(), echo.begin() + 5), fr::kEchoSize, 0x01, 0x06), std::nullopt);
}

TEST(FailureNames, EveryReasonHasAName) {
    for (int i = 0; i < lb::kFailureCount; ++i)
        EXPECT_STRNE(lb::failureName(static_cast<lb::Failure>(i)), "?") << i;
}
