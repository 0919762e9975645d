// Frames of the station link to the cloud server, both directions, as bytes:
// no socket here. A frame is 0xAA, the 6-byte station id, the body length L
// (big-endian), L body bytes and the CRC-16/MODBUS of everything before it,
// low byte first.
//
//   auto bytes = network::ackFrame(id, 0);
//   network::FrameReader reader(id);
//   for (auto& frame : reader.feed(received)) network::parseCommand(frame);
#pragma once

#include "platform/clock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace network {

using Bytes = std::vector<std::uint8_t>;
using StationId = std::array<std::uint8_t, 6>;

inline constexpr std::uint8_t kFrameStart = 0xAA;
inline constexpr std::size_t kHeaderSize = 9;  // start, id, length
inline constexpr std::size_t kCrcSize = 2;
// One upload frame is built in 4096 bytes: at most 509 items.
inline constexpr std::size_t kMaxUploadItems = 509;
inline constexpr std::size_t kMaxAnswerRecords = 72;
// A missing reading (1000.0) goes out as 10000.
inline constexpr std::int16_t kMissingValue = 10000;
// Channel kinds of the upload items.
inline constexpr std::uint8_t kKindNone = 0, kKindTemperature = 1, kKindHumidity = 3;
// The device number of a query record that asks for every device.
inline constexpr int kAllDevices = 999;

// Year - 1980, month, day, hour, minute.
struct TimeField {
    std::uint8_t year1980 = 0, month = 0, day = 0, hour = 0, minute = 0;
    friend bool operator==(const TimeField&, const TimeField&) = default;
};
TimeField timeField(const platform::LocalTime& t);
platform::LocalTime localTimeOf(const TimeField& t);  // seconds 0

// A channel value in tenths as sent: 1000.0 (no reading) is 10000; the value
// is rounded to the nearest tenth (values are tenths already, and 21.3 * 10
// is 212.99... in binary) and kept within 16 bits.
std::int16_t readingValue(double value);

// The device byte of a device number.
inline std::uint8_t deviceByte(int number) { return static_cast<std::uint8_t>(number & 0xFF); }

// A whole frame around a body.
Bytes frame(const StationId& id, std::span<const std::uint8_t> body);

// ---- station to server ----

struct UploadItem {
    int number = 0;
    int probeType = -1;  // -1: no device slot has the number
    std::int16_t value1 = 0, value2 = 0;
};
// Channel 2's kind for a probe type: 1 for two temperatures, 3 for
// temperature and humidity (4), else none.
std::uint8_t channel2Kind(int probeType);
// One reading upload of at most kMaxUploadItems items.
Bytes uploadFrame(const StationId& id, const TimeField& time, std::span<const UploadItem> items);

struct AnswerRecord {
    int number = 0;
    TimeField time;
    std::int16_t value1 = 0, value2 = 0;
};
// The data query answer: frames of at most 72 records, every one but the
// last with "%CONT\n", the last with "%OK\n". None for no records.
std::vector<Bytes> answerFrames(const StationId& id, std::span<const AnswerRecord> records);
// One answer frame of at most 72 records, "%OK\n" when `last`, else "%CONT\n".
Bytes answerFrame(const StationId& id, std::span<const AnswerRecord> records, bool last);

// The acknowledgement: the updated device's byte for limits, else 0.
Bytes ackFrame(const StationId& id, std::uint8_t device);

// ---- server to station ----

struct QueryCommand {
    int device = kAllDevices;  // the unsigned device byte, or kAllDevices
    TimeField start, end;
    friend bool operator==(const QueryCommand&, const QueryCommand&) = default;
};
struct ClockCommand {
    TimeField time;
    friend bool operator==(const ClockCommand&, const ClockCommand&) = default;
};
struct LimitBlock {
    bool present = false;  // the header named the right channel
    bool enabled = false;
    std::uint16_t upper = 0, lower = 0;  // raw two's complement tenths
    friend bool operator==(const LimitBlock&, const LimitBlock&) = default;
};
struct LimitsCommand {
    int device = 0;  // unsigned device byte
    LimitBlock channel1, channel2;
    friend bool operator==(const LimitsCommand&, const LimitsCommand&) = default;
};
struct IntervalsCommand {
    int normal = 0, alarm = 0;
    friend bool operator==(const IntervalsCommand&, const IntervalsCommand&) = default;
};
using Command = std::variant<std::monostate, QueryCommand, ClockCommand, LimitsCommand, IntervalsCommand>;

// What a whole, checked frame asks; monostate for anything the station does
// not answer (unknown kind, a query naming several devices, too short).
Command parseCommand(std::span<const std::uint8_t> frame);

// Frames of the server, for the simulator and the tests. A limit header is
// (enable x 16) + channel number.
Bytes queryFrame(const StationId& id, int deviceByte, const TimeField& start, const TimeField& end);
Bytes allDevicesQueryFrame(const StationId& id, const TimeField& start, const TimeField& end);
Bytes clockFrame(const StationId& id, const TimeField& time);
Bytes limitsFrame(const StationId& id, int deviceByte, std::uint8_t header1, std::int16_t upper1,
                  std::int16_t lower1, std::uint8_t header2, std::int16_t upper2, std::int16_t lower2);
Bytes intervalsFrame(const StationId& id, int normal, int alarm);

// ---- checking ----

enum class FrameCheck { Ok, TooShort, NoStart, OtherStation, BadCrc };
// Checks one frame as received (bytes after the checksum are ignored).
FrameCheck checkFrame(std::span<const std::uint8_t> bytes, const StationId& id);
// The body length field; 0 for fewer than 9 bytes.
std::size_t bodyLength(std::span<const std::uint8_t> bytes);

}  // namespace network
