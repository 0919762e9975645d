/*
 * Answers the bus commands from memory: exchange passes each request to the current answerer and
 * sorts its reply into bytes, a timeout or an answer too long. The answerer is one process-wide
 * value under a mutex, so it must be set before a command runs and replaced before anything it
 * refers to goes away.
 */
#include "bus_script.h"

#include "loggerbus/transport.h"

#include <algorithm>
#include <mutex>

namespace fuzz {

namespace {

std::mutex g_mutex;
Answerer g_answerer;

}  // namespace

void setBusAnswerer(Answerer answerer) {
    std::lock_guard lock(g_mutex);
    g_answerer = std::move(answerer);
}

// A single leftover byte ends the script. 05 00 AA BB yields just AA BB, and a zero length yields
// an empty answer, after which later chunks still follow.
std::optional<std::vector<std::uint8_t>> AnswerScript::next() {
    if (rest_.size() < 2) return std::nullopt;
    std::size_t length = rest_[0] | (static_cast<std::size_t>(rest_[1]) << 8);
    rest_ = rest_.subspan(2);
    length = std::min(length, rest_.size());
    std::vector<std::uint8_t> answer(rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(length));
    rest_ = rest_.subspan(length);
    return answer;
}

// The length field has two bytes, so anything beyond 65535 is cut; 300 is written as 2C 01.
void appendChunk(std::vector<std::uint8_t>& script, std::span<const std::uint8_t> answer) {
    std::size_t n = std::min<std::size_t>(answer.size(), 0xFFFF);
    script.push_back(static_cast<std::uint8_t>(n & 0xFF));
    script.push_back(static_cast<std::uint8_t>(n >> 8));
    script.insert(script.end(), answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace fuzz

// The transport's interface (see loggerbus/transport.h) over the answerer.
namespace loggerbus::transport {

bool validPort(int port) { return port >= 1 && port < kPortCount; }
bool openPort(int port) { return validPort(port); }
bool closePort(int port) { return validPort(port); }
void startReader() {}
bool endReader() { return true; }
bool readerRunning() { return true; }
void purge(int) {}
// A scripted answer never has a rest still on the line.
void lineFault(int) {}
std::uint64_t lateByteFaults(int) { return 0; }

Answer exchange(int port, std::span<const std::uint8_t> request, std::chrono::milliseconds, std::size_t) {
    Answer a;
    if (!validPort(port)) {
        a.failure = Failure::BadPort;
        return a;
    }
    // Copied under the lock and called outside it, so an answerer may itself call setBusAnswerer
    // without deadlock.
    fuzz::Answerer answerer;
    {
        std::lock_guard lock(fuzz::g_mutex);
        answerer = fuzz::g_answerer;
    }
    std::optional<std::vector<std::uint8_t>> bytes = answerer ? answerer(request) : std::nullopt;
    // An empty answer counts as silence, and one of exactly kReceiveBufferSize bytes still passes.
    if (!bytes || bytes->empty()) {
        a.failure = Failure::Timeout;
    } else if (bytes->size() > kReceiveBufferSize) {
        a.failure = Failure::AnswerTooLong;
    } else {
        a.bytes = std::move(*bytes);
    }
    return a;
}

}  // namespace loggerbus::transport
