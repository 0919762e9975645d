// The four binary exchanges: request frame out, answer judged by its length
// rule and CRC, port purged either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace loggerbus::regio {

// Answer length, or 0. The whole answer is copied to room, which must be
// large enough for it (a longer answer fails as AnswerTooLong).
int readHoldingRegisters(int port, int addr, int firstRegister, int count, std::span<std::uint8_t> room);
bool writeSingleRegister(int port, int addr, int reg, std::uint8_t valueHigh, std::uint8_t valueLow);
bool writeSingleRegister(int port, int addr, int reg, std::uint16_t value);
// 9 or 0.
int readInputPair(int port, int addr, int index, float out[2]);
bool writeSingleCoil(int port, int addr, bool on);

}  // namespace loggerbus::regio
