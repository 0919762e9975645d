// A bit-by-bit CRC-16/MODBUS, written apart from the table-driven one the
// code uses, so the tests check frames against an independent computation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace paneltest {

inline std::uint16_t referenceCrc(const std::uint8_t* bytes, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

}  // namespace paneltest
