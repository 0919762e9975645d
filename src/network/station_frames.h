// Reading the station's own frames back: what the cloud simulator prints and
// what the tests check. Takes whole, checked frames.
#pragma once

#include "link_frames.h"

#include <optional>
#include <string>

namespace network {

struct DecodedItem {
    std::uint8_t device = 0;
    std::uint8_t kind1 = 0, kind2 = 0;
    std::int16_t value1 = 0, value2 = 0;
};
struct DecodedUpload {
    TimeField time;
    std::vector<DecodedItem> items;
};
struct DecodedRecord {
    std::uint8_t device = 0;
    TimeField time;
    std::int16_t value1 = 0, value2 = 0;
};
struct DecodedAnswer {
    std::vector<DecodedRecord> records;
    bool complete = false;  // "%OK\n" (else "%CONT\n")
};
struct DecodedAck {
    std::uint8_t device = 0;
};

enum class StationFrameKind { Unknown, Upload, Answer, Ack };
StationFrameKind stationFrameKind(std::span<const std::uint8_t> frame);
std::optional<DecodedUpload> decodeUpload(std::span<const std::uint8_t> frame);
std::optional<DecodedAnswer> decodeAnswer(std::span<const std::uint8_t> frame);
std::optional<DecodedAck> decodeAck(std::span<const std::uint8_t> frame);

// One line of text for a frame of either direction, for logs.
std::string describeFrame(std::span<const std::uint8_t> frame);
std::string hexText(std::span<const std::uint8_t> bytes);

}  // namespace network
