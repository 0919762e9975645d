// Modbus RTU framing as the host sees it. The CRC is computed bit by bit
// here, independently of the station's table-driven one, so that each side
// checks the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostsim::detail {

inline constexpr std::size_t kRequestSize = 8;

inline constexpr std::uint8_t kReadHolding = 0x03;
inline constexpr std::uint8_t kReadInput = 0x04;
inline constexpr std::uint8_t kWriteCoil = 0x05;
inline constexpr std::uint8_t kWriteRegister = 0x06;

inline constexpr std::uint8_t kIllegalFunction = 0x01;
inline constexpr std::uint8_t kIllegalAddress = 0x02;
inline constexpr std::uint8_t kIllegalValue = 0x03;

constexpr std::uint16_t crc16(const std::uint8_t* p, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                             : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

inline std::uint16_t crc16(std::string_view s) {
    return crc16(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Appends the CRC, low byte first.
inline void appendCrc(std::string& frame) {
    std::uint16_t c = crc16(frame);
    frame.push_back(static_cast<char>(c & 0xFF));
    frame.push_back(static_cast<char>(c >> 8));
}

inline bool crcValid(const std::uint8_t* p, std::size_t n) {
    if (n < 3) return false;
    std::uint16_t c = crc16(p, n - 2);
    return p[n - 2] == (c & 0xFF) && p[n - 1] == (c >> 8);
}

inline void putU16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
}

inline std::string exceptionFrame(std::uint8_t address, std::uint8_t function, std::uint8_t code) {
    std::string f;
    f.push_back(static_cast<char>(address));
    f.push_back(static_cast<char>(function | 0x80));
    f.push_back(static_cast<char>(code));
    appendCrc(f);
    return f;
}

}  // namespace hostsim::detail
