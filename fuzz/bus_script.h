// The logger-bus library's transport replaced by a script: each exchange
// takes its answer from a function instead of a serial port, so the
// commands' parsing and buffer handling run on arbitrary bytes at full speed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace fuzz {

// nullopt: the host stays silent (the exchange times out).
using Answerer =
    std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t> request)>;
void setBusAnswerer(Answerer answerer);

// The answers of a fuzz input: chunks of [length, 2 bytes little endian]
// [bytes]; a chunk cut short by the end of the input takes what is left.
class AnswerScript {
public:
    explicit AnswerScript(std::span<const std::uint8_t> bytes) : rest_(bytes) {}
    std::optional<std::vector<std::uint8_t>> next();

private:
    std::span<const std::uint8_t> rest_;
};

// Appends one chunk in that form (the seed generator writes scripts).
void appendChunk(std::vector<std::uint8_t>& script, std::span<const std::uint8_t> answer);

}  // namespace fuzz
