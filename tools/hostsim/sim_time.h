// Civil-time arithmetic of the simulated host: its clock and its record
// times are wall-clock fields, counted without any time zone.
#pragma once

#include "hostsim.h"

#include <cstdint>

namespace hostsim::detail {

// Seconds of the fields counted from 1970-01-01 00:00:00 as if UTC; fields out
// of range carry over (month 13 is January of the next year).
std::int64_t civilSeconds(const DateTime& dt);
DateTime fromCivilSeconds(std::int64_t seconds);

inline std::int64_t minuteKey(const DateTime& dt) {
    std::int64_t s = civilSeconds(dt);
    return (s >= 0 ? s : s - 59) / 60;
}
inline DateTime fromMinuteKey(std::int64_t key) { return fromCivilSeconds(key * 60); }

bool isValidDate(int year, int month, int day);

}  // namespace hostsim::detail
