/*
 * Cuts an incoming byte stream into requests: text ones start with a keyword and end with CR LF,
 * binary ones have a fixed size and a valid CRC. feed() appends and scans, take() hands over what
 * is complete, and expire() settles a leftover after a silence.
 */
#include "assembler.h"

#include "wire.h"

#include <array>
#include <string_view>

namespace hostsim::detail {

namespace {

constexpr std::array<std::string_view, 5> kKeywords = {
    "getdata:", "getname:", "setname:", "getphone:", "setphone:"};

}  // namespace

void Assembler::feed(const char* data, std::size_t size, Clock::time_point now) {
    if (size == 0) return;
    buf_.append(data, size);
    last_ = now;
    scan(false);
}

void Assembler::expire(Clock::time_point now, std::chrono::milliseconds stale) {
    if (!buf_.empty() && now - last_ >= stale) scan(true);
}

std::vector<RawRequest> Assembler::take() {
    std::vector<RawRequest> r;
    r.swap(out_);
    return r;
}

Assembler::Head Assembler::classify(std::size_t start, std::size_t& length) const {
    std::string_view rest(buf_.data() + start, buf_.size() - start);
    bool partialKeyword = false;
    for (std::string_view kw : kKeywords) {
        if (rest.size() >= kw.size()) {
            if (rest.substr(0, kw.size()) != kw) continue;
            // For "getdata:1" plus CR LF, eol is 9 and length 11.
            std::size_t eol = rest.find("\r\n", kw.size());
            if (eol != std::string_view::npos) {
                length = eol + 2;
                return length <= kMaxText ? Head::Text : Head::Garbage;
            }
            return rest.size() >= kMaxText ? Head::Garbage : Head::NeedMore;
        }
        // "getn" may still become "getname:", so it has to wait for more bytes.
        if (kw.substr(0, rest.size()) == rest) partialKeyword = true;
    }
    if (partialKeyword) return Head::NeedMore;
    if (rest.size() < kRequestSize) return Head::NeedMore;
    if (crcValid(reinterpret_cast<const std::uint8_t*>(rest.data()), kRequestSize)) {
        length = kRequestSize;
        return Head::Binary;
    }
    return Head::Garbage;
}

void Assembler::scan(bool final) {
    std::size_t start = 0;
    while (start < buf_.size()) {
        std::size_t length = 0;
        Head h = classify(start, length);
        // With final set, an unfinished head counts as garbage instead, so the loop empties the
        // buffer.
        if (h == Head::NeedMore && !final) break;
        if (h == Head::Binary || h == Head::Text) {
            out_.push_back(RawRequest{h == Head::Binary, buf_.substr(start, length)});
            start += length;
        } else {
            ++garbage_;
            // Skips a single byte, so a request right behind noise is still found.
            ++start;
        }
    }
    // An unfinished tail stays for the next feed().
    buf_.erase(0, start);
}

}  // namespace hostsim::detail
