// CRC-16/MODBUS: reflected polynomial 0xA001, initial 0xFFFF, no final XOR.
// Every logger-bus, display-panel and station-link frame carries it, low byte
// first on the wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

namespace detail {
constexpr std::array<std::uint16_t, 256> makeCrc16ModbusTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                             : static_cast<std::uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}
inline constexpr auto kCrc16ModbusTable = makeCrc16ModbusTable();
}  // namespace detail

constexpr std::uint16_t crc16Modbus(const std::uint8_t* bytes, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ detail::kCrc16ModbusTable[(crc ^ bytes[i]) & 0xFFu]);
    return crc;
}

}  // namespace platform
