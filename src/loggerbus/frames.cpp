/*
 * Packs requests into eight bytes and judges the bytes that come back, keeping no state. The
 * request functions go through build and finish, which adds the CRC. On the way back, findAnswer
 * locates a complete answer among the received bytes, and the check functions give the reason if
 * one is unusable. registerAt and decodeInputPair test no lengths, so the answer must be checked
 * before they read it.
 */
#include "frames.h"

#include "platform/crc16_modbus.h"

#include <algorithm>

namespace loggerbus::frames {

namespace {

// The cast to unsigned keeps the shift well defined for negative values. 300 is 0x012C and splits
// into 0x01 and 0x2C.
std::uint8_t high(int v) { return static_cast<std::uint8_t>((static_cast<unsigned>(v) >> 8) & 0xFFu); }
std::uint8_t low(int v) { return static_cast<std::uint8_t>(static_cast<unsigned>(v) & 0xFFu); }

Request finish(Request r) {
    // Covers the first six bytes; the CRC follows with its low byte first, so this must come after
    // all other fields are set.
    std::uint16_t crc = crc16(r.data(), static_cast<std::uint8_t>(kRequestSize - 2));
    r[6] = static_cast<std::uint8_t>(crc & 0xFFu);
    r[7] = static_cast<std::uint8_t>(crc >> 8);
    return r;
}

Request build(int addr, std::uint8_t function, int word1, std::uint8_t b4, std::uint8_t b5) {
    return finish(Request{low(addr), function, high(word1), low(word1), b4, b5, 0, 0});
}

}  // namespace

std::uint16_t crc16(const std::uint8_t* bytes, std::uint8_t length) {
    return platform::crc16Modbus(bytes, length);
}

Request readHoldingRegisters(int addr, int firstRegister, int count) {
    return build(addr, kReadHoldingRegisters, firstRegister, high(count), low(count));
}

Request writeSingleRegister(int addr, int reg, std::uint8_t valueHigh, std::uint8_t valueLow) {
    return build(addr, kWriteSingleRegister, reg, valueHigh, valueLow);
}

Request writeSingleRegister(int addr, int reg, std::uint16_t value) {
    return writeSingleRegister(addr, reg, high(value), low(value));
}

// Each index covers two registers: index 3 reads registers 6 and 7.
Request readInputPair(int addr, int index) { return build(addr, kReadInputRegisters, 2 * index, 0x00, 0x02); }

Request writeSingleCoil(int addr, bool on) {
    return build(addr, kWriteSingleCoil, 0, on ? 0xFF : 0x00, 0x00);
}

std::size_t holdingAnswerSize(int count) {
    // Ten registers give 25 bytes. A negative count is taken as 0, and larger ones are cut to 16
    // bits as in the request.
    return 5 + 2 * static_cast<std::size_t>(std::max(count, 0) & 0xFFFF);
}

std::optional<std::size_t> findAnswer(std::span<const std::uint8_t> received, std::size_t expected,
                                      std::uint8_t address, std::uint8_t function) {
    auto completeAt = [&](std::size_t begin) {
        const std::span<const std::uint8_t> frame = received.subspan(begin);
        const bool exception = frame.size() == kExceptionAnswerSize && (frame[1] & kExceptionFlag) != 0;
        if (frame.size() != expected && !exception) return false;
        if (begin > 0 && (frame[0] != address || (frame[1] & ~kExceptionFlag & 0xFF) != function))
            return false;
        return checkCrc(frame) == Failure::None;
    };
    // Both sizes are measured back from the last byte: with 12 received and 9 expected, the frame
    // would begin at 3. Sizes under five are skipped, so frame[1] exists.
    for (std::size_t size : {expected, kExceptionAnswerSize}) {
        if (size < kExceptionAnswerSize || received.size() < size) continue;
        const std::size_t begin = received.size() - size;
        if (completeAt(begin)) return begin;
    }
    return std::nullopt;
}

Failure checkCrc(std::span<const std::uint8_t> answer) {
    if (answer.size() < 2) return Failure::WrongLength;
    // Must precede the cast below, where a body of 256 bytes would become length 0.
    if (answer.size() > kMaxVerifiableAnswer) return Failure::Unverifiable;
    std::size_t body = answer.size() - 2;
    std::uint16_t crc = crc16(answer.data(), static_cast<std::uint8_t>(body));
    std::uint16_t sent = static_cast<std::uint16_t>(answer[body] | (answer[body + 1] << 8));
    return crc == sent ? Failure::None : Failure::BadCrc;
}

Failure checkHoldingAnswer(std::span<const std::uint8_t> answer) {
    if (answer.empty()) return Failure::Timeout;
    if (answer.size() < kMinHoldingAnswerSize) return Failure::WrongLength;
    return checkCrc(answer);
}

Failure checkEchoAnswer(std::span<const std::uint8_t> answer) {
    if (answer.empty()) return Failure::Timeout;
    if (answer.size() != kEchoSize) return Failure::WrongLength;
    return checkCrc(answer);
}

Failure checkInputPairAnswer(std::span<const std::uint8_t> answer) {
    if (answer.empty()) return Failure::Timeout;
    if (answer.size() != kInputPairAnswerSize) return Failure::WrongLength;
    return checkCrc(answer);
}

std::uint16_t registerAt(std::span<const std::uint8_t> buf, std::size_t i) {
    return static_cast<std::uint16_t>((buf[3 + 2 * i] << 8) | buf[4 + 2 * i]);
}

void decodeInputPair(std::span<const std::uint8_t> answer, float out[2]) {
    // The cast to a signed type comes before the division: 0xFF9C is -100 and gives -10.0, not
    // 6543.6.
    for (std::size_t k = 0; k < 2; ++k)
        out[k] = static_cast<float>(static_cast<std::int16_t>(registerAt(answer, k)) / 10.0);
}

}  // namespace loggerbus::frames
