// Modbus RTU frames of the logger bus: building requests and judging answers.
// Pure functions on bytes; nothing here touches a port.
#pragma once

#include "failure.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace loggerbus::frames {

inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kReadInputRegisters = 0x04;
inline constexpr std::uint8_t kWriteSingleCoil = 0x05;
inline constexpr std::uint8_t kWriteSingleRegister = 0x06;

inline constexpr std::size_t kRequestSize = 8;
inline constexpr std::size_t kEchoSize = 8;  // write answers echo the request
inline constexpr std::size_t kInputPairAnswerSize = 9;
inline constexpr std::size_t kMinHoldingAnswerSize = 2;
// addr, function | 0x80, exception code, CRC.
inline constexpr std::size_t kExceptionAnswerSize = 5;
inline constexpr std::uint8_t kExceptionFlag = 0x80;
// The CRC routine takes a one-byte length, so only answers whose body (all
// but the two CRC bytes) has at most 255 bytes can be verified.
inline constexpr std::size_t kMaxVerifiableAnswer = 255 + 2;

using Request = std::array<std::uint8_t, kRequestSize>;

// CRC-16/MODBUS over the first (length mod 256) bytes: the one-byte length
// argument of the bus's CRC routine.
std::uint16_t crc16(const std::uint8_t* bytes, std::uint8_t length);

// addr: only its low byte goes on the wire. Register numbers and values are
// taken as 16 bits.
Request readHoldingRegisters(int addr, int firstRegister, int count);
Request writeSingleRegister(int addr, int reg, std::uint8_t valueHigh, std::uint8_t valueLow);
Request writeSingleRegister(int addr, int reg, std::uint16_t value);
Request readInputPair(int addr, int index);  // input registers 2*index and 2*index+1
Request writeSingleCoil(int addr, bool on);  // coil 0

// Length of a full answer to a read of count holding registers: addr,
// function, byte count, the registers, CRC.
std::size_t holdingAnswerSize(int count);

// Where a binary answer of `expected` bytes begins in `received`, once it is
// complete: it ends at the last byte received, has `expected` bytes (or is a
// five-byte exception answer, function byte with 0x80 set) and its CRC
// checks. At the start of `received` only length and CRC decide; behind
// stray bytes it must also carry the request's address and function, so
// that the tail of an earlier answer is not taken for this one. nullopt
// while incomplete.
std::optional<std::size_t> findAnswer(std::span<const std::uint8_t> received, std::size_t expected,
                                      std::uint8_t address, std::uint8_t function);

// None when the last two bytes are the CRC (low byte first) of the others.
Failure checkCrc(std::span<const std::uint8_t> answer);

// Length rule plus CRC of each exchange. Address, function code and byte
// count are not compared with the request: only these decide.
Failure checkHoldingAnswer(std::span<const std::uint8_t> answer);    // at least 2 bytes
Failure checkEchoAnswer(std::span<const std::uint8_t> answer);       // exactly 8
Failure checkInputPairAnswer(std::span<const std::uint8_t> answer);  // exactly 9

// Register i of a read-holding answer held in buf (data from byte 3). buf
// must extend to byte 4 + 2 * i.
std::uint16_t registerAt(std::span<const std::uint8_t> buf, std::size_t i);

// The two values of a 9-byte input-pair answer: signed tenths / 10.
void decodeInputPair(std::span<const std::uint8_t> answer, float out[2]);

}  // namespace loggerbus::frames
