/*
 * Plays the far end of a serial line for the tests: it builds answer frames and sends them back as
 * a script decides. One thread reads a request, records it, runs the script on it and writes the
 * resulting chunks, pausing before each as told. mutex_ guards the script, the recorded requests
 * and stop_. cv_ wakes both a test waiting for requests and a thread that is pausing when the
 * object is destroyed.
 */
#include "scripted_line.h"

namespace bustest {

// Starts from 0xFFFF and shifts right, applying 0xA001 whenever a one falls out. The low byte is
// appended first, which is the order Modbus RTU sends.
Bytes withCrc(Bytes b) {
    std::uint16_t c = 0xFFFF;
    for (std::uint8_t x : b) {
        c ^= x;
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
    }
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
    return b;
}

Bytes holdingAnswer(int addr, const std::vector<std::uint16_t>& registers) {
    // The count is a single byte, so at most 127 registers fit: 127 give 254, while 128 would wrap
    // to 0.
    Bytes b{static_cast<std::uint8_t>(addr), 0x03, static_cast<std::uint8_t>(registers.size() * 2)};
    for (std::uint16_t r : registers) {
        b.push_back(static_cast<std::uint8_t>(r >> 8));
        b.push_back(static_cast<std::uint8_t>(r & 0xFF));
    }
    return withCrc(b);
}

Bytes inputPairAnswer(int addr, std::int16_t t1, std::int16_t t2) {
    // The casts keep the two's complement bits, so -200 becomes 0xFF38 and is sent as FF 38.
    auto u1 = static_cast<std::uint16_t>(t1), u2 = static_cast<std::uint16_t>(t2);
    return withCrc({static_cast<std::uint8_t>(addr), 0x04, 0x04, static_cast<std::uint8_t>(u1 >> 8),
                    static_cast<std::uint8_t>(u1 & 0xFF), static_cast<std::uint8_t>(u2 >> 8),
                    static_cast<std::uint8_t>(u2 & 0xFF)});
}

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

ScriptedLine::ScriptedLine(const std::string& portDir, int port) : link_(portDir, port) {
    if (link_.ok()) thread_ = std::thread([this] { serve(); });
}

ScriptedLine::~ScriptedLine() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Takes effect with the next request; chunks already taken from the old script are still sent.
void ScriptedLine::setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

void ScriptedLine::answerWith(Bytes answer) {
    setScript([answer](const Bytes&) { return std::vector<Chunk>{{answer, {}}}; });
}

void ScriptedLine::echo() {
    setScript([](const Bytes& request) { return std::vector<Chunk>{{request, {}}}; });
}

void ScriptedLine::silent() {
    setScript([](const Bytes&) { return std::vector<Chunk>{}; });
}

std::vector<Bytes> ScriptedLine::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedLine::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool ScriptedLine::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void ScriptedLine::serve() {
    using namespace std::chrono_literals;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        Bytes request = link_.read(50ms, 5ms);
        // Nothing arrived, so go round and look at stop_ again.
        if (request.empty()) continue;
        std::vector<Chunk> chunks;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // The script runs with the mutex held, which protects counters inside it. It must not
            // call members that lock, such as requests(), or the thread would block on itself.
            if (script_) chunks = script_(request);
        }
        cv_.notify_all();
        for (const Chunk& c : chunks) {
            std::unique_lock lock(mutex_);
            // The pause is a wait on stop_, so the destructor cuts even a long delay short and the
            // remaining chunks are dropped.
            if (cv_.wait_for(lock, c.delayBefore, [&] { return stop_; })) return;
            // Unlocked before writing, so a slow write does not hold up tests that read requests
            // or set a script.
            lock.unlock();
            link_.write(c.bytes.data(), c.bytes.size());
        }
    }
}

}  // namespace bustest
