// The readings of one query, held compactly: a year of minute readings is
// 525,600 of them, so a row keeps its time as seconds and its values as
// numbers, and every text (list cells, report lines) is formatted when asked.
#pragma once

#include "platform/clock.h"
#include "store/session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

// A channel value that stands for "no valid reading".
inline constexpr double kMissing = 1000.0;
inline bool isMissing(double v) { return v == kMissing; }

// Seconds of a civil time counted from 1970-01-01 00:00:00 as if every day
// had 86400 seconds: differences are the durations of the time texts.
std::int64_t civilSeconds(const platform::LocalTime& t);
platform::LocalTime civilTime(std::int64_t seconds);

// "%04d-%02d-%02d %02d:%02d:%02d", the text the server gives a datetime.
std::string timeText(std::int64_t seconds);
// "%Y-%m-%d %H:%M:%S" of a time, the form of the statements' bounds.
std::string timeText(const platform::LocalTime& t);
// Reads "Y-M-D h:m:s" (the fixed server form fast, anything else as "%d").
std::optional<std::int64_t> parseTime(std::string_view text);

// What AlarmSign held: "0", empty, or anything else (an alarm bit set, "A").
enum class SignKind : std::uint8_t { Zero, Empty, Other };

struct Reading {
    std::int64_t time = 0;  // civilSeconds()
    double channel1 = 0, channel2 = 0;
    int alarmBits = 0;  // AlarmSign read as "%d"
    SignKind sign = SignKind::Zero;
    bool alarmRecord = false;  // AlarmSign none of "0", "", "A"
    bool refilled = false;     // refilled from the logger's memory (store::records::isRefilledSign)
};

// A record table row by column position; empty when its time does not read.
std::optional<Reading> readingFromRow(const store::RowView& row);

// Rows of one query, newest first, as the statements order them.
using RecordSet = std::vector<Reading>;

// "%0.1f", or "N/A" for a missing reading (the record list).
std::string tenthsOrNa(double v);
// "%.2f" without the C locale's decimal point.
std::string fixed2(double v);
// "%0.1f"
std::string tenths(double v);

}  // namespace reports
