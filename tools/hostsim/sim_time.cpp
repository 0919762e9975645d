/*
 * Converts between date fields, counts of seconds and text. civilSeconds and fromCivilSeconds are
 * pure calendar arithmetic without a time zone, and normalized and isValidDate are round trips
 * through that pair. toDateTime and fromDateTime use the platform's local time instead, so a count
 * from one pair must not be fed to the other. parseDateTime reads the fields first and only then
 * checks them as a date and time.
 */
#include "sim_time.h"

#include "platform/clock.h"

#include <charconv>
#include <cstdio>

namespace hostsim {

namespace detail {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so the leap day falls at its end; January and February
    // belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves the origin from 0000-03-01 to 1970-01-01. That
    // day gives era 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil; the last line adds the year back for January and February.
void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// Rounds down where C++ division rounds towards zero. Second -1 thus falls on day -1 with 86399
// seconds left, which is 23:59:59 on 1969-12-31.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::int64_t civilSeconds(const DateTime& dt) {
    // Carry months into years first, then let days and time carry freely.
    std::int64_t months = static_cast<std::int64_t>(dt.year) * 12 + (dt.month - 1);
    // Rounding down keeps m within 1 to 12: month 0 of 2024 gives 24287 months, hence year 2023
    // and month 12.
    std::int64_t y = floorDiv(months, 12);
    unsigned m = static_cast<unsigned>(months - y * 12 + 1);
    // Counting from the first of the month lets any day carry over: 31 April becomes 1 May.
    std::int64_t days = daysFromCivil(y, m, 1) + (dt.day - 1);
    return days * 86400 + static_cast<std::int64_t>(dt.hour) * 3600 +
           static_cast<std::int64_t>(dt.minute) * 60 + dt.second;
}

DateTime fromCivilSeconds(std::int64_t seconds) {
    std::int64_t days = floorDiv(seconds, 86400);
    std::int64_t rest = seconds - days * 86400;
    DateTime dt;
    civilFromDays(days, dt.year, dt.month, dt.day);
    dt.hour = static_cast<int>(rest / 3600);
    dt.minute = static_cast<int>(rest / 60 % 60);
    dt.second = static_cast<int>(rest % 60);
    return dt;
}

bool isValidDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    DateTime dt{year, month, day, 0, 0, 0};
    // A day the month lacks comes back changed: 30 February 2023 returns as 2 March. With day at
    // most 31 it can only slip into the next month, so day and month are enough to compare.
    DateTime back = fromCivilSeconds(civilSeconds(dt));
    return back.day == day && back.month == month;
}

}  // namespace detail

// The station's own conversions, so that host and station agree on every
// local time, daylight-saving changes included.
DateTime toDateTime(std::time_t t) {
    const platform::LocalTime lt = platform::toLocalTime(t);
    return DateTime{lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second};
}

std::time_t fromDateTime(const DateTime& dt) {
    return platform::fromLocalTime({dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second});
}

DateTime normalized(const DateTime& dt) { return detail::fromCivilSeconds(detail::civilSeconds(dt)); }

std::string formatDateTime(const DateTime& dt) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", dt.year, dt.month, dt.day, dt.hour,
                  dt.minute, dt.second);
    return buf;
}

std::optional<DateTime> parseDateTime(std::string_view text) {
    // Fields: year - month - day (space or comma) hour : minute [: second]
    int fields[6] = {0, 0, 0, 0, 0, 0};
    const char seps[5] = {'-', '-', ' ', ':', ':'};
    std::size_t pos = 0;
    int n = 0;
    for (; n < 6; ++n) {
        const char* first = text.data() + pos;
        const char* last = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(first, last, fields[n]);
        // from_chars accepts a minus sign, hence the test for negative values.
        if (ec != std::errc() || ptr == first || ptr - first > 4 || fields[n] < 0) return std::nullopt;
        pos = static_cast<std::size_t>(ptr - text.data());
        if (pos == text.size()) {
            // The break skips the loop's own increment, so n is raised here to count the fields
            // read. "2024-05-01 10:30" ends with 5 and seconds 0; fewer than 5 is refused below.
            ++n;
            break;
        }
        if (n == 5) return std::nullopt;
        char c = text[pos];
        bool ok = c == seps[n] || (n == 2 && c == ',');
        if (!ok) return std::nullopt;
        ++pos;
    }
    if (n < 5) return std::nullopt;
    DateTime dt{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
    if (!detail::isValidDate(dt.year, dt.month, dt.day) || dt.hour > 23 || dt.minute > 59 || dt.second > 59)
        return std::nullopt;
    return dt;
}

}  // namespace hostsim
