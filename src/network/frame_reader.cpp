/*
 * Cuts whole, checksum-tested frames out of a byte stream that arrives in arbitrary pieces. feed()
 * appends to buffer_ and calls takeOne() until it finds no more; takeOne() works from the front
 * and leaves an unfinished frame there for the next call.
 */
#include "frame_reader.h"

#include "platform/crc16_modbus.h"

#include <algorithm>

namespace network {

bool FrameReader::takeOne(Bytes& out) {
    for (;;) {
        auto start = std::find(buffer_.begin(), buffer_.end(), kFrameStart);
        skipped_ += static_cast<std::size_t>(start - buffer_.begin());
        buffer_.erase(buffer_.begin(), start);
        // The length field can only be read once the whole header is there.
        if (buffer_.size() < kHeaderSize) return false;
        const std::size_t total = kHeaderSize + bodyLength(buffer_) + kCrcSize;
        if (total > maxFrame_) {  // not a frame start: look for the next 0xAA
            buffer_.erase(buffer_.begin());
            ++skipped_;
            continue;
        }
        if (buffer_.size() < total) return false;
        std::span<const std::uint8_t> candidate(buffer_.data(), total);
        const std::uint16_t crc = platform::crc16Modbus(candidate.data(), total - kCrcSize);
        // The checksum travels low byte first: 0x1234 is expected as 0x34, 0x12.
        if (candidate[total - 2] != (crc & 0xFF) || candidate[total - 1] != (crc >> 8)) {
            // Only the start byte is given up, because a real frame may begin inside the bytes
            // this false one claimed.
            buffer_.erase(buffer_.begin());
            ++skipped_;
            continue;
        }
        // A sound frame for another station is dropped whole.
        bool ours = anyStation_ || std::equal(id_.begin(), id_.end(), candidate.begin() + 1);
        if (ours)
            out.assign(candidate.begin(), candidate.end());
        else
            skipped_ += total;
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
        if (ours) return true;
    }
}

std::vector<Bytes> FrameReader::feed(std::span<const std::uint8_t> bytes) {
    std::vector<Bytes> frames;
    // Never more than one frame's worth waits: take frames as the bytes come.
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t n = std::min(bytes.size() - at, maxFrame_);
        buffer_.insert(buffer_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        Bytes f;
        while (takeOne(f)) frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace network
