// Reassembles station-link frames from a TCP byte stream: a frame split over
// reads waits for its rest, several frames in one read come out one by one,
// and bytes before a 0xAA that does not start a valid frame are skipped. The
// buffer is bounded: a length field beyond kMaxFrame cannot start a frame.
#pragma once

#include "link_frames.h"

#include <functional>

namespace network {

class FrameReader {
public:
    // The largest frame the station accepts (the server's frames are small).
    static constexpr std::size_t kMaxFrame = 1024;
    // The largest frame the station sends (an upload of 509 items).
    static constexpr std::size_t kMaxStationFrame = 18 + 8 * kMaxUploadItems;

    // Checks the station id of each frame; `anyStation` accepts every id
    // (the simulator reads the station's frames, with maxFrame kMaxStationFrame).
    explicit FrameReader(const StationId& id, bool anyStation = false, std::size_t maxFrame = kMaxFrame)
        : id_(id), anyStation_(anyStation), maxFrame_(maxFrame) {}

    // The whole, checked frames completed by these bytes, in order.
    std::vector<Bytes> feed(std::span<const std::uint8_t> bytes);
    void reset() { buffer_.clear(); }
    std::size_t pending() const { return buffer_.size(); }
    // Bytes dropped so far (garbage, other stations, bad checksums).
    std::size_t skipped() const { return skipped_; }

private:
    // One frame from the front of the buffer when complete; removes what it consumed.
    bool takeOne(Bytes& out);

    StationId id_;
    bool anyStation_;
    std::size_t maxFrame_;
    Bytes buffer_;
    std::size_t skipped_ = 0;
};

}  // namespace network
