/*
 * Turns the bytes of a station frame back into structs and into text. The body is cut out by the
 * length in the header and sorted by its marks into upload, answer or ack, and each decoder starts
 * with that sorting, so it reads fixed offsets only once the kind has been settled. The frame's
 * check sum is not looked at here. describeFrame tries the decoders in turn and falls back to
 * plain hex.
 */
#include "station_frames.h"

#include <cstdio>

namespace network {

namespace {

// High byte first, then taken as signed: FF 9C is 0xFF9C, which is -100 and prints as -10.0. The
// caller makes sure that at + 1 lies inside the span.
std::int16_t value16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]));
}

TimeField timeAt(std::span<const std::uint8_t> b, std::size_t at) {
    return {b[at], b[at + 1], b[at + 2], b[at + 3], b[at + 4]};
}

// Empty when the frame is shorter than its header promises, which the kind tests then turn into
// Unknown. Bytes after the body are left out.
std::span<const std::uint8_t> bodyOf(std::span<const std::uint8_t> f) {
    std::size_t length = bodyLength(f);
    if (f.size() < kHeaderSize + length) return {};
    return f.subspan(kHeaderSize, length);
}

bool endsWith(std::span<const std::uint8_t> body, std::string_view mark) {
    if (body.size() < mark.size()) return false;
    auto tail = body.last(mark.size());
    return std::equal(mark.begin(), mark.end(), tail.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

std::string timeText(const TimeField& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", 1980 + t.year1980, t.month, t.day, t.hour,
                  t.minute);
    return buf;
}

// The missing mark is tested before the division, or it would print as a measured value. Otherwise
// -5 gives "-0.5".
std::string tenthsText(std::int16_t v) {
    if (v == kMissingValue) return "N/A";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", v / 10.0);
    return buf;
}

}  // namespace

StationFrameKind stationFrameKind(std::span<const std::uint8_t> f) {
    auto body = bodyOf(f);
    // Ack goes first: the body 01 04 %OK\n from device 1 would also pass the answer test below.
    if (body.size() == 6 && body[1] == 0x04 && endsWith(body, "%OK\n")) return StationFrameKind::Ack;
    if (body.size() >= 7 && body[0] == 0x01 && body[1] == 0x20 && (body.size() - 7) % 8 == 0)
        return StationFrameKind::Upload;
    if (body.size() >= 5 && body[0] == 0x01 && (endsWith(body, "%OK\n") || endsWith(body, "%CONT\n")))
        return StationFrameKind::Answer;
    return StationFrameKind::Unknown;
}

std::optional<DecodedUpload> decodeUpload(std::span<const std::uint8_t> f) {
    if (stationFrameKind(f) != StationFrameKind::Upload) return std::nullopt;
    auto body = bodyOf(f);
    DecodedUpload u;
    u.time = timeAt(body, 2);
    // Items are 8 bytes long and start after the two mark bytes and the five time bytes. A body of
    // 23 bytes holds (23 - 7) / 8 = 2 items, at 7 and 15. The byte at + 1 is not read.
    for (std::size_t at = 7; at + 8 <= body.size(); at += 8)
        u.items.push_back(
            {body[at], body[at + 2], body[at + 5], value16(body, at + 3), value16(body, at + 6)});
    return u;
}

std::optional<DecodedAnswer> decodeAnswer(std::span<const std::uint8_t> f) {
    if (stationFrameKind(f) != StationFrameKind::Answer) return std::nullopt;
    auto body = bodyOf(f);
    DecodedAnswer a;
    a.complete = endsWith(body, "%OK\n");
    // This cannot wrap below zero: byte 0 is 0x01, so the end mark never covers it and end is at
    // least 1. With one record and %CONT\n the body has 21 bytes, end is 15 and (15 - 1) % 14 is
    // 0.
    std::size_t end = body.size() - (a.complete ? 4 : 6);
    if ((end - 1) % 14 != 0) return std::nullopt;
    for (std::size_t at = 1; at + 14 <= end; at += 14)
        a.records.push_back({body[at], timeAt(body, at + 3), value16(body, at + 9), value16(body, at + 12)});
    return a;
}

std::optional<DecodedAck> decodeAck(std::span<const std::uint8_t> f) {
    if (stationFrameKind(f) != StationFrameKind::Ack) return std::nullopt;
    return DecodedAck{bodyOf(f)[0]};
}

std::string hexText(std::span<const std::uint8_t> bytes) {
    std::string s;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!s.empty()) s += ' ';
        s += buf;
    }
    return s;
}

// An answer whose records don't fill whole blocks of 14 bytes is refused by decodeAnswer and so
// ends up as hex too.
std::string describeFrame(std::span<const std::uint8_t> f) {
    if (auto u = decodeUpload(f)) {
        std::string s = "upload " + timeText(u->time) + " " + std::to_string(u->items.size()) + " items:";
        for (const DecodedItem& i : u->items)
            s += " [" + std::to_string(i.device) + " " + tenthsText(i.value1) + " kind" +
                 std::to_string(i.kind2) + " " + tenthsText(i.value2) + "]";
        return s;
    }
    if (auto a = decodeAnswer(f)) {
        std::string s = std::string("answer ") + (a->complete ? "%OK" : "%CONT") + " " +
                        std::to_string(a->records.size()) + " records:";
        for (const DecodedRecord& r : a->records)
            s += " [" + std::to_string(r.device) + " " + timeText(r.time) + " " + tenthsText(r.value1) + " " +
                 tenthsText(r.value2) + "]";
        return s;
    }
    if (auto k = decodeAck(f)) return "ack device " + std::to_string(k->device);
    return "frame " + hexText(f);
}

}  // namespace network
