// Cuts the byte stream from the station into requests. Bytes may arrive in
// any pieces; anything that is neither a CRC-valid 8-byte binary request nor a
// text command ended by CR LF is dropped one byte at a time (resynchronising
// on the next request).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace hostsim::detail {

struct RawRequest {
    bool binary = false;
    std::string bytes;
};

class Assembler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxText = 512;

    void feed(const char* data, std::size_t size, Clock::time_point now);
    // Once nothing has arrived for `stale`, takes what still forms a request
    // and drops the rest.
    void expire(Clock::time_point now, std::chrono::milliseconds stale);
    std::vector<RawRequest> take();

    bool hasPending() const { return !buf_.empty(); }
    Clock::time_point lastByte() const { return last_; }
    std::size_t garbageBytes() const { return garbage_; }

private:
    enum class Head { NeedMore, Binary, Text, Garbage };
    Head classify(std::size_t start, std::size_t& length) const;
    void scan(bool final);

    std::string buf_;
    std::vector<RawRequest> out_;
    std::size_t garbage_ = 0;
    Clock::time_point last_{};
};

}  // namespace hostsim::detail
