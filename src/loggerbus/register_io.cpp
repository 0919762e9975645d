/*
 * Carries one Modbus request to a port and lets only a checked answer through. Each operation
 * builds a frame and gives run the expected answer size and a checker; run does the exchange,
 * reports a refused answer as a line fault, purges the port and records the reason, so callers see
 * just a zero or false.
 */
#include "register_io.h"

#include "frames.h"
#include "transport.h"

#include <algorithm>

namespace loggerbus::regio {

namespace {

using frames::Request;

// One exchange; returns the answer when it passes check, else empty with the
// reason recorded. The port is purged in both cases.
template <typename Check>
transport::Answer run(int port, const Request& request, std::size_t answerSize, Check check) {
    transport::Answer answer = transport::exchange(port, request, transport::kBinaryLimit, answerSize);
    if (answer.failure == Failure::None) {
        // An exchange that failed keeps its own reason; the checker sees only answers that
        // arrived.
        answer.failure = check(answer.bytes);
        // A refused answer may be the first part of one, or a late one.
        if (answer.failure != Failure::None) transport::lineFault(port);
    }
    transport::purge(port);
    if (answer.failure != Failure::None) {
        setLastFailure(answer.failure);
        answer.bytes.clear();
    }
    return answer;
}

}  // namespace

int readHoldingRegisters(int port, int addr, int firstRegister, int count, std::span<std::uint8_t> room) {
    auto answer = run(port, frames::readHoldingRegisters(addr, firstRegister, count),
                      frames::holdingAnswerSize(count), [&](std::span<const std::uint8_t> bytes) {
                          Failure f = frames::checkHoldingAnswer(bytes);
                          // Tested inside the checker so that an oversized answer, say 9 bytes for
                          // a room of 8, is refused before anything is copied.
                          if (f == Failure::None && bytes.size() > room.size()) f = Failure::AnswerTooLong;
                          return f;
                      });
    if (answer.failure != Failure::None) return 0;
    // Bytes of room past the answer keep what the caller put there, hence the zero-filled rooms.
    std::copy(answer.bytes.begin(), answer.bytes.end(), room.begin());
    return static_cast<int>(answer.bytes.size());
}

// Two-byte form for registers whose halves carry separate values, such as the alarm enables.
bool writeSingleRegister(int port, int addr, int reg, std::uint8_t valueHigh, std::uint8_t valueLow) {
    return run(port, frames::writeSingleRegister(addr, reg, valueHigh, valueLow), frames::kEchoSize,
               frames::checkEchoAnswer)
               .failure == Failure::None;
}

bool writeSingleRegister(int port, int addr, int reg, std::uint16_t value) {
    return run(port, frames::writeSingleRegister(addr, reg, value), frames::kEchoSize,
               frames::checkEchoAnswer)
               .failure == Failure::None;
}

int readInputPair(int port, int addr, int index, float out[2]) {
    auto answer = run(port, frames::readInputPair(addr, index), frames::kInputPairAnswerSize,
                      frames::checkInputPairAnswer);
    if (answer.failure != Failure::None) return 0;
    // Decoding waits for the check, so out is untouched on failure.
    frames::decodeInputPair(answer.bytes, out);
    return static_cast<int>(frames::kInputPairAnswerSize);
}

bool writeSingleCoil(int port, int addr, bool on) {
    return run(port, frames::writeSingleCoil(addr, on), frames::kEchoSize, frames::checkEchoAnswer).failure ==
           Failure::None;
}

}  // namespace loggerbus::regio
