/*
 * Plays the asking side of a request and answer exchange over a pseudo-terminal. A number becomes
 * an 8-byte frame with its CRC and goes out through the pty; whatever comes back is judged by
 * checkAnswer, and decodePayload turns an accepted payload into readings. Framing, checking and
 * decoding are free functions without state, so they can be used on byte buffers without a port.
 */
#include "panelsim.h"

#include "platform/crc16_modbus.h"

#include <cstdio>

namespace panelsim {

namespace {
// The panel reads its display block: holding registers from 0, as many as
// the answer's payload covers.
constexpr std::uint8_t kDisplayRegisterCount = 0x07;
}  // namespace

Request makeRequest(int number) {
    Request r{
        static_cast<std::uint8_t>(number & 0xFF), kFunction, 0x00, 0x00, 0x00, kDisplayRegisterCount, 0, 0};
    // The CRC covers the first six bytes and follows them low byte first: 0x1234 goes out as 0x34,
    // 0x12.
    const std::uint16_t crc = platform::crc16Modbus(r.data(), kRequestSize - 2);
    r[6] = static_cast<std::uint8_t>(crc & 0xFF);
    r[7] = static_cast<std::uint8_t>(crc >> 8);
    return r;
}

const char* checkName(AnswerCheck check) {
    switch (check) {
        case AnswerCheck::Ok: return "ok";
        case AnswerCheck::NoAnswer: return "no answer";
        case AnswerCheck::WrongSize: return "wrong size";
        case AnswerCheck::WrongNumber: return "wrong number";
        case AnswerCheck::WrongFunction: return "wrong function";
        case AnswerCheck::WrongLengthByte: return "wrong length byte";
        case AnswerCheck::BadCrc: return "bad CRC";
    }
    return "?";
}

// The first mismatch decides the result, and the size test has to come before the indexed reads.
// raw is filled in every case; payload stays all zero unless the check is Ok.
CheckedAnswer checkAnswer(std::span<const std::uint8_t> bytes, int expectedNumber) {
    CheckedAnswer out;
    out.raw.assign(bytes.begin(), bytes.end());
    if (bytes.empty()) {
        out.check = AnswerCheck::NoAnswer;
    } else if (bytes.size() != kAnswerSize) {
        out.check = AnswerCheck::WrongSize;
    } else if (bytes[0] != static_cast<std::uint8_t>(expectedNumber & 0xFF)) {
        out.check = AnswerCheck::WrongNumber;
    } else if (bytes[1] != kFunction) {
        out.check = AnswerCheck::WrongFunction;
    } else if (bytes[2] != kAnswerLength) {
        // 0x14 is 20, the size of the whole frame and not of the 15-byte payload.
        out.check = AnswerCheck::WrongLengthByte;
    } else {
        const std::uint16_t crc = platform::crc16Modbus(bytes.data(), kAnswerSize - 2);
        const std::uint16_t sent = static_cast<std::uint16_t>(bytes[18] | (bytes[19] << 8));
        out.check = crc == sent ? AnswerCheck::Ok : AnswerCheck::BadCrc;
        if (out.check == AnswerCheck::Ok)
            std::copy(bytes.begin() + 3, bytes.begin() + 3 + kPayloadSize, out.payload.begin());
    }
    return out;
}

Reading decodePayload(const Payload& p) {
    auto tenths = [](std::uint8_t high, std::uint8_t low) {
        // In a negative value both bytes carry a sign: 0xFF, 0xD4 is -1 * 256 - 44, or -300
        // tenths. With a high byte of 0 the low byte counts as 0..255, so 0x00, 0xFD is 253.
        const int h = static_cast<std::int8_t>(high);
        if (h < 0) return h * 256 + static_cast<std::int8_t>(low);
        return h * 256 + low;
    };
    Reading r;
    r.channel1Tenths = tenths(p[0], p[1]);
    r.channel2Tenths = tenths(p[2], p[3]);
    // Byte 4 is skipped; the ten bytes after it are copied unchanged, zero bytes included.
    for (std::size_t i = 5; i < kPayloadSize; ++i) r.machineCode.push_back(static_cast<char>(p[i]));
    return r;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    char cell[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        if (i) out += ' ';
        out += cell;
    }
    return out;
}

PanelSimulator::PanelSimulator(const std::string& portDir, int portNumber) : pty_(portDir, portNumber) {}

bool PanelSimulator::sendBurst(std::span<const std::uint8_t> bytes) {
    return pty_.write(bytes.data(), bytes.size());
}

bool PanelSimulator::ask(int number) {
    const Request r = makeRequest(number);
    return sendBurst(r);
}

// The read ends at the default 30 ms of silence, so an answer with a longer gap inside is cut
// there and reported as WrongSize.
CheckedAnswer PanelSimulator::awaitAnswer(int expectedNumber, std::chrono::milliseconds timeout) {
    const auto bytes = pty_.read(timeout);
    return checkAnswer(bytes, expectedNumber);
}

// Bytes that do arrive are used up by this test and cannot be read afterwards.
bool PanelSimulator::silentFor(std::chrono::milliseconds window) { return pty_.read(window).empty(); }

CheckedAnswer PanelSimulator::request(int number, std::chrono::milliseconds timeout) {
    // A failed write gives NoAnswer, the default check, at once and without waiting for the
    // timeout.
    if (!ask(number)) return CheckedAnswer{};
    return awaitAnswer(number, timeout);
}

}  // namespace panelsim
