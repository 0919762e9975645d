// The two display-panel frames, on bytes only: what counts as a request and
// how an answer is laid out. No file descriptor here.
#pragma once

#include "qubo.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace panel {

inline constexpr std::size_t kRequestSize = QUBO_REQUEST_SIZE;
inline constexpr std::size_t kAnswerSize = QUBO_ANSWER_SIZE;
inline constexpr std::size_t kPayloadSize = QUBO_PAYLOAD_SIZE;
inline constexpr std::size_t kReceiveSize = QUBO_RECEIVE_SIZE;

// Bytes 1 and 2 of every answer: the function code the panel expects and the
// frame length.
inline constexpr std::uint8_t kAnswerFunction = 0x03;
inline constexpr std::uint8_t kAnswerLength = static_cast<std::uint8_t>(kAnswerSize);
inline constexpr std::size_t kAnswerPayloadOffset = 3;
inline constexpr std::size_t kAnswerCrcOffset = kAnswerPayloadOffset + kPayloadSize;

using Answer = std::array<std::uint8_t, kAnswerSize>;

// A burst is a request only when it has exactly kRequestSize bytes.
constexpr bool isRequest(std::size_t burstSize) { return burstSize == kRequestSize; }

// The logger number a request asks for (its byte 0); 0 means none.
constexpr int requestedNumber(std::span<const std::uint8_t> request) {
    return request.empty() ? 0 : request[0];
}

// number (low byte), 0x03, 0x14, payload, CRC-16/MODBUS of bytes 0..17 low
// byte first.
Answer buildAnswer(int number, std::span<const std::uint8_t, kPayloadSize> payload);

}  // namespace panel
