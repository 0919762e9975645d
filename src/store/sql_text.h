// Numbers and times as the statements write them and the readers scan them.
// Independent of the C locale (Qt may set LC_NUMERIC from the environment,
// which would turn "%0.1f" into "21,5").
#pragma once

#include "platform/clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace store {

// "%0.1f"
std::string formatTenths(double value);

// "%Y-%m-%d %H:%M:%S", the form of every time written into a statement.
std::string formatDateTime(const platform::LocalTime& t);

// Scanning as "%d" does: leading blanks, an optional sign, digits; 0 when no
// number starts the text (so also for NULL, read as empty). Values beyond the
// int range are clamped.
int scanInt(std::string_view text);
// As "%f": leading blanks, then the longest number; 0 when none.
double scanDouble(std::string_view text);
// "%d-%d-%d %d:%d:%d"; empty unless all six fields are there.
std::optional<platform::LocalTime> scanDateTime(std::string_view text);

// The first `count` characters (code points) of UTF-8 text: what a char(n) or
// VARCHAR(n) column keeps.
std::string truncateChars(std::string_view utf8, std::size_t count);

}  // namespace store
