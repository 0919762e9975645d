// panelsim: a simulated display panel on a pseudo-terminal.
//
// The panel's side of the monitor port: it sends 8-byte requests for logger
// numbers on the pty linked as <portDir>/COM<n> and checks the 20-byte
// answers (number, 0x03, 0x14, 15 payload bytes, CRC-16/MODBUS low byte
// first). Tests use the class in-process; the panelsim program drives it
// from the command line.
#pragma once

#include "ptylink/pty_link.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace panelsim {

inline constexpr std::size_t kRequestSize = 8;
inline constexpr std::size_t kAnswerSize = 20;
inline constexpr std::size_t kPayloadSize = 15;
inline constexpr std::uint8_t kFunction = 0x03;
inline constexpr std::uint8_t kAnswerLength = 0x14;

using Request = std::array<std::uint8_t, kRequestSize>;
using Payload = std::array<std::uint8_t, kPayloadSize>;

// The request the panel sends for logger number (its low byte in byte 0).
// The station looks at byte 0 only; the rest is the read of the panel's
// display registers that the panel firmware sends, with its CRC.
Request makeRequest(int number);

enum class AnswerCheck {
    Ok,
    NoAnswer,         // nothing arrived in time
    WrongSize,        // not 20 bytes
    WrongNumber,      // byte 0 is not the number asked for
    WrongFunction,    // byte 1 is not 0x03
    WrongLengthByte,  // byte 2 is not 0x14
    BadCrc,
};
const char* checkName(AnswerCheck check);

struct CheckedAnswer {
    AnswerCheck check = AnswerCheck::NoAnswer;
    Payload payload{};              // valid when check is Ok
    std::vector<std::uint8_t> raw;  // everything that arrived
};

// Checks one answer frame against the number that was asked for.
CheckedAnswer checkAnswer(std::span<const std::uint8_t> bytes, int expectedNumber);

// The payload as the station's panel service fills it: both channels as
// tenths (high byte, remainder), a zero, ten characters of machine code. A
// high byte of 0 is read as a non-negative value: the layout cannot tell
// -0.5 from 25.1 there.
struct Reading {
    int channel1Tenths = 0;
    int channel2Tenths = 0;
    std::string machineCode;
};
Reading decodePayload(const Payload& payload);

// "05 03 14 ..." for diagnostics.
std::string hex(std::span<const std::uint8_t> bytes);

class PanelSimulator {
public:
    PanelSimulator(const std::string& portDir, int portNumber);
    PanelSimulator(const PanelSimulator&) = delete;
    PanelSimulator& operator=(const PanelSimulator&) = delete;

    bool ok() const { return pty_.ok(); }
    const std::string& error() const { return pty_.error(); }
    const std::string& linkPath() const { return pty_.linkPath(); }

    // Sends bytes in one write, so they arrive as one burst.
    bool sendBurst(std::span<const std::uint8_t> bytes);
    bool ask(int number);

    // Waits up to timeout for an answer and checks it against number.
    CheckedAnswer awaitAnswer(int expectedNumber, std::chrono::milliseconds timeout);
    // True when nothing at all arrives within `window`.
    bool silentFor(std::chrono::milliseconds window);

    // ask() then awaitAnswer().
    CheckedAnswer request(int number, std::chrono::milliseconds timeout);

    void drain() { pty_.drain(); }

private:
    ptylink::PtyLink pty_;
};

}  // namespace panelsim
