/*
 * Lays out a panel answer: header bytes, payload, then a checksum over both.
 */
#include "panel_frames.h"

#include "platform/crc16_modbus.h"

#include <algorithm>

namespace panel {

Answer buildAnswer(int number, std::span<const std::uint8_t, kPayloadSize> payload) {
    Answer a{};
    // Only the low byte fits: 300 goes out as 44.
    a[0] = static_cast<std::uint8_t>(number & 0xFF);
    a[1] = kAnswerFunction;
    a[2] = kAnswerLength;
    std::copy(payload.begin(), payload.end(), a.begin() + kAnswerPayloadOffset);
    // Computed last, since it covers everything written before.
    const std::uint16_t crc = platform::crc16Modbus(a.data(), kAnswerCrcOffset);
    a[kAnswerCrcOffset] = static_cast<std::uint8_t>(crc & 0xFF);
    a[kAnswerCrcOffset + 1] = static_cast<std::uint8_t>(crc >> 8);
    return a;
}

}  // namespace panel
