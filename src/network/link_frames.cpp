/*
 * Builds and reads the byte frames exchanged between the station and the cloud server. The
 * builders assemble a body and leave header and checksum to frame(), so the envelope is laid out
 * in one place. For received bytes checkFrame has to come first, because parseCommand looks at
 * lengths and kinds but not at the station id or the checksum. The server-side builders write to
 * the same fixed offsets that parseCommand reads, so the two must change together.
 */
#include "link_frames.h"

#include "platform/crc16_modbus.h"

#include <algorithm>
#include <cmath>

namespace network {

namespace {

constexpr std::uint8_t kOkMark[] = {0x25, 0x4F, 0x4B, 0x0A};                // "%OK\n"
constexpr std::uint8_t kContMark[] = {0x25, 0x43, 0x4F, 0x4E, 0x54, 0x0A};  // "%CONT\n"

// Body byte 0 and the kind byte at frame offset 12.
constexpr std::uint8_t kDataBody = 0x01;
constexpr std::uint8_t kQueryBody = 0x03, kCommandBody = 0x04;
constexpr std::uint8_t kQueryKind = 0x26, kClockKind = 0x20, kLimitsKind = 0x21, kIntervalsKind = 0x23;
constexpr std::uint8_t kQueryBlockMark = 0x0B;
constexpr std::size_t kQueryBlockSize = 13;

// High byte first, negative values in two's complement: -5 is sent as FF FB.
void put16(Bytes& b, std::int16_t v) {
    auto u = static_cast<std::uint16_t>(v);
    b.push_back(static_cast<std::uint8_t>(u >> 8));
    b.push_back(static_cast<std::uint8_t>(u & 0xFF));
}

void putTime(Bytes& b, const TimeField& t) {
    b.insert(b.end(), {t.year1980, t.month, t.day, t.hour, t.minute});
}

// Does no bounds check; callers compare the end of the body with the last offset they need before
// reading.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

TimeField getTime(std::span<const std::uint8_t> b, std::size_t at) {
    return {b[at], b[at + 1], b[at + 2], b[at + 3], b[at + 4]};
}

// The low four bits of the header must name the expected channel and the high four enable it: 0x11
// is channel 1 enabled, 0x02 is channel 2 disabled. With another channel number the block stays
// absent, while the other block of the command can still be present.
LimitBlock limitBlock(std::span<const std::uint8_t> f, std::size_t at, int channel) {
    LimitBlock block;
    std::uint8_t header = f[at];
    if ((header & 0x0F) != channel) return block;
    block.present = true;
    block.enabled = (header >> 4) != 0;
    block.upper = get16(f, at + 1);
    block.lower = get16(f, at + 3);
    return block;
}

Command parseQuery(std::span<const std::uint8_t> f, std::size_t end) {
    // The first block holds the times: device, 0x0B, 0x26, start, end.
    if (end < 10 + kQueryBlockSize) return {};
    QueryCommand q;
    q.start = getTime(f, 13);
    q.end = getTime(f, 18);
    // Device byte 0 asks for every device: q.device keeps its default kAllDevices, and blocks
    // after the first are not looked at.
    if (f[10] == 0 && f[11] == kQueryBlockMark) return q;
    int blocks = 0;
    // Counts the query blocks that follow one another without a break. A body of two ends at
    // offset 36, is counted at 10 and 23, and is refused below because QueryCommand holds a single
    // device.
    for (std::size_t at = 10; at + 2 < end; at += kQueryBlockSize) {
        if (f[at + 1] != kQueryBlockMark || f[at + 2] != kQueryKind) break;
        ++blocks;
    }
    if (blocks != 1) return {};
    q.device = f[10];
    return q;
}

}  // namespace

TimeField timeField(const platform::LocalTime& t) {
    // Clamped so that an odd year cannot wrap: 2026 becomes 46, 1975 becomes 0 and 2300 becomes
    // 255.
    auto byte = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    return {byte(t.year - 1980), byte(t.month), byte(t.day), byte(t.hour), byte(t.minute)};
}

platform::LocalTime localTimeOf(const TimeField& t) {
    return {1980 + t.year1980, t.month, t.day, t.hour, t.minute, 0};
}

std::int16_t readingValue(double value) {
    if (value == 1000.0) return kMissingValue;
    double tenths = std::round(value * 10.0);
    // NaN must leave before the cast: clamp would hand it on, and converting it to an integer is
    // undefined.
    if (!(tenths == tenths)) return 0;  // NaN
    return static_cast<std::int16_t>(std::clamp(tenths, -32768.0, 32767.0));
}

Bytes frame(const StationId& id, std::span<const std::uint8_t> body) {
    Bytes f;
    f.reserve(kHeaderSize + body.size() + kCrcSize);
    f.push_back(kFrameStart);
    f.insert(f.end(), id.begin(), id.end());
    f.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    f.push_back(static_cast<std::uint8_t>(body.size() & 0xFF));
    f.insert(f.end(), body.begin(), body.end());
    std::uint16_t crc = platform::crc16Modbus(f.data(), f.size());
    f.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    return f;
}

std::uint8_t channel2Kind(int probeType) {
    if (probeType == 2) return kKindTemperature;
    if (probeType == 4) return kKindHumidity;
    return kKindNone;
}

Bytes uploadFrame(const StationId& id, const TimeField& time, std::span<const UploadItem> items) {
    Bytes body{kDataBody, 0x20};
    putTime(body, time);
    // Items past the limit are dropped, so callers split their lists first. At 8 bytes an item,
    // 509 items take 4072 bytes; 7 bytes of mark and time and 11 of header and checksum make 4090,
    // and one more item would exceed 4096.
    for (const UploadItem& item : items.first(std::min(items.size(), kMaxUploadItems))) {
        std::uint8_t kind2 = channel2Kind(item.probeType);
        body.insert(body.end(), {deviceByte(item.number), 0x06, kKindTemperature});
        put16(body, item.value1);
        body.push_back(kind2);
        put16(body, kind2 == kKindNone ? std::int16_t{0} : item.value2);
    }
    return frame(id, body);
}

Bytes answerFrame(const StationId& id, std::span<const AnswerRecord> records, bool last) {
    Bytes body{kDataBody};
    for (const AnswerRecord& r : records.first(std::min(records.size(), kMaxAnswerRecords))) {
        body.insert(body.end(), {deviceByte(r.number), 0x0C, 0x20});
        putTime(body, r.time);
        body.push_back(kKindTemperature);
        put16(body, r.value1);
        body.push_back(kKindHumidity);
        put16(body, r.value2);
    }
    if (last)
        body.insert(body.end(), std::begin(kOkMark), std::end(kOkMark));
    else
        body.insert(body.end(), std::begin(kContMark), std::end(kContMark));
    return frame(id, body);
}

std::vector<Bytes> answerFrames(const StationId& id, std::span<const AnswerRecord> records) {
    std::vector<Bytes> frames;
    // 150 records give slices starting at 0, 72 and 144; the third holds 6, reaches 150 and is the
    // only one marked last.
    for (std::size_t first = 0; first < records.size(); first += kMaxAnswerRecords) {
        std::size_t count = std::min(kMaxAnswerRecords, records.size() - first);
        frames.push_back(answerFrame(id, records.subspan(first, count), first + count >= records.size()));
    }
    return frames;
}

Bytes ackFrame(const StationId& id, std::uint8_t device) {
    Bytes body{device, 0x04};
    body.insert(body.end(), std::begin(kOkMark), std::end(kOkMark));
    return frame(id, body);
}

std::size_t bodyLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) return 0;
    return static_cast<std::size_t>((bytes[7] << 8) | bytes[8]);
}

FrameCheck checkFrame(std::span<const std::uint8_t> bytes, const StationId& id) {
    if (bytes.empty() || bytes[0] != kFrameStart) return FrameCheck::NoStart;
    if (bytes.size() < kHeaderSize) return FrameCheck::TooShort;
    const std::size_t length = bodyLength(bytes);
    // The length comes from the frame itself, so it is held against the bytes received before the
    // id or the checksum is read; a truncated frame is TooShort whatever station it names.
    if (bytes.size() < kHeaderSize + length + kCrcSize) return FrameCheck::TooShort;
    if (!std::equal(id.begin(), id.end(), bytes.begin() + 1)) return FrameCheck::OtherStation;
    const std::size_t end = kHeaderSize + length;
    std::uint16_t crc = platform::crc16Modbus(bytes.data(), end);
    if (bytes[end] != (crc & 0xFF) || bytes[end + 1] != (crc >> 8)) return FrameCheck::BadCrc;
    return FrameCheck::Ok;
}

Command parseCommand(std::span<const std::uint8_t> f) {
    if (f.size() < kHeaderSize + kCrcSize) return {};
    // The smaller end wins, so neither a length field larger than the data nor bytes behind the
    // checksum can lead the parsers outside the body.
    const std::size_t end = std::min(f.size() - kCrcSize, kHeaderSize + bodyLength(f));
    if (end < 13) return {};
    const std::uint8_t body = f[9], kind = f[12];
    if (body == kQueryBody && kind == kQueryKind) return parseQuery(f, end);
    if (body != kCommandBody) return {};
    // Each kind needs its last byte before end: the clock reads offsets 13 to 17, the limits two
    // blocks of five up to 22, the intervals 13 and 14. A longer body is accepted and its rest
    // ignored.
    if (kind == kClockKind && end >= 18) return ClockCommand{getTime(f, 13)};
    if (kind == kLimitsKind && end >= 23)
        return LimitsCommand{f[10], limitBlock(f, 13, 1), limitBlock(f, 18, 2)};
    if (kind == kIntervalsKind && end >= 15) return IntervalsCommand{f[13], f[14]};
    return {};
}

// kAllDevices must not be passed here: 999 & 0xFF is 231, which names a single device.
// allDevicesQueryFrame sends the 0 that parseQuery expects.
Bytes queryFrame(const StationId& id, int device, const TimeField& start, const TimeField& end) {
    Bytes body{kQueryBody, deviceByte(device), kQueryBlockMark, kQueryKind};
    putTime(body, start);
    putTime(body, end);
    return frame(id, body);
}

Bytes allDevicesQueryFrame(const StationId& id, const TimeField& start, const TimeField& end) {
    return queryFrame(id, 0, start, end);
}

Bytes clockFrame(const StationId& id, const TimeField& time) {
    Bytes body{kCommandBody, 0x00, 0x06, kClockKind};
    putTime(body, time);
    return frame(id, body);
}

Bytes limitsFrame(const StationId& id, int device, std::uint8_t header1, std::int16_t upper1,
                  std::int16_t lower1, std::uint8_t header2, std::int16_t upper2, std::int16_t lower2) {
    Bytes body{kCommandBody, deviceByte(device), 0x0B, kLimitsKind, header1};
    put16(body, upper1);
    put16(body, lower1);
    body.push_back(header2);
    put16(body, upper2);
    put16(body, lower2);
    return frame(id, body);
}

// Each interval is cut to one byte, so values must lie in 0 to 255; 300 would go out as 44.
Bytes intervalsFrame(const StationId& id, int normal, int alarm) {
    Bytes body{kCommandBody,
               0x00,
               0x03,
               kIntervalsKind,
               static_cast<std::uint8_t>(normal),
               static_cast<std::uint8_t>(alarm)};
    return frame(id, body);
}

}  // namespace network
