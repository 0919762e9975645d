// A pty line whose far end answers each request from a script: exact bytes,
// in chunks with pauses, late or not at all. For transport edge cases that
// need byte-exact control of what the library receives.
#pragma once

#include "ptylink/pty_link.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bustest {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    Bytes bytes;
    std::chrono::milliseconds delayBefore{0};
};
using Script = std::function<std::vector<Chunk>(const Bytes& request)>;

// Appends CRC-16/MODBUS, low byte first (bitwise, not the library's table).
Bytes withCrc(Bytes body);
Bytes holdingAnswer(int addr, const std::vector<std::uint16_t>& registers);
Bytes inputPairAnswer(int addr, std::int16_t tenths1, std::int16_t tenths2);
Bytes textBytes(const std::string& s);

class ScriptedLine {
public:
    ScriptedLine(const std::string& portDir, int port);
    ~ScriptedLine();
    ScriptedLine(const ScriptedLine&) = delete;
    ScriptedLine& operator=(const ScriptedLine&) = delete;

    bool ok() const { return link_.ok(); }
    const std::string& error() const { return link_.error(); }
    const std::string& slavePath() const { return link_.slavePath(); }

    void setScript(Script script);
    // The same answer to every request (echoes when answer is empty and echo is set).
    void answerWith(Bytes answer);
    void echo();
    void silent();

    std::vector<Bytes> requests() const;
    void clearRequests();
    // Waits until at least n requests arrived.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

private:
    void serve();

    ptylink::PtyLink link_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    Script script_;
    std::vector<Bytes> requests_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace bustest
