/*
 * Converts between calendar times, second counts and texts, and builds a Reading from a database
 * row. Times and numbers each have a fast path for the usual form and fall back on the store's
 * scanners for the rest. The calendar arithmetic uses eras of 400 years, or 146097 days, and years
 * that begin in March; civilTime undoes what civilSeconds does.
 */
#include "record_set.h"

#include "store/records.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <charconv>
#include <cstdio>

namespace reports {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // A year counted from March has its leap day last, so one formula serves for the month
    // lengths. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 +
    // 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The caller must make sure that at + count lies within s. out is written only when all the
// characters were digits.
bool digits(std::string_view s, std::size_t at, std::size_t count, int& out) {
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        char c = s[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

double number(std::string_view s) {
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed: "23.5" is taken here, while "+23.5" or "23.5 " goes on to
    // scanDouble.
    if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return v;
    return store::scanDouble(s);  // anything unusual as "%f" reads it
}

std::string formatFixed(double v, int precision) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    // A number too long for the buffer comes out as "0".
    if (r.ec != std::errc()) return "0";
    return std::string(buf, r.ptr);
}

}  // namespace

std::int64_t civilSeconds(const platform::LocalTime& t) {
    return daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

platform::LocalTime civilTime(std::int64_t seconds) {
    // Rounds down for negative times too: -1 gives day -1 and rest 86399, which is 1969-12-31
    // 23:59:59.
    std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    std::int64_t rest = seconds - days * 86400;
    // civil_from_days
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing: doe 135080 gives 134991 / 365 = 369, then doy 306,
    // mp 10 and January 1.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    platform::LocalTime t;
    t.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

std::string timeText(const platform::LocalTime& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

std::string timeText(std::int64_t seconds) { return timeText(civilTime(seconds)); }

std::optional<std::int64_t> parseTime(std::string_view s) {
    platform::LocalTime t;
    // The length is tested first, which keeps the fixed positions within the text.
    if (s.size() == 19 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' && s[16] == ':' &&
        digits(s, 0, 4, t.year) && digits(s, 5, 2, t.month) && digits(s, 8, 2, t.day) &&
        digits(s, 11, 2, t.hour) && digits(s, 14, 2, t.minute) && digits(s, 17, 2, t.second))
        return civilSeconds(t);
    auto scanned = store::scanDateTime(s);
    if (!scanned) return std::nullopt;
    return civilSeconds(*scanned);
}

std::optional<Reading> readingFromRow(const store::RowView& f) {
    namespace col = store::record_col;
    // A row without the AlarmSign column is refused before any field is read.
    if (f.size() <= col::AlarmSign) return std::nullopt;
    auto time = parseTime(f.text(col::RecordDataTime));
    if (!time) return std::nullopt;
    Reading r;
    r.time = *time;
    r.channel1 = number(f.text(col::CHL1));
    r.channel2 = number(f.text(col::CHL2));
    std::string_view sign = f.text(col::AlarmSign);
    r.alarmBits = store::scanInt(sign);
    r.sign = sign == "0" ? SignKind::Zero : sign.empty() ? SignKind::Empty : SignKind::Other;
    // "1" gives Other and an alarm record; "A" gives Other too, but no alarm record.
    r.alarmRecord = r.sign == SignKind::Other && sign != "A";
    r.refilled = store::records::isRefilledSign(sign);
    return r;
}

std::string tenths(double v) { return formatFixed(v, 1); }
std::string fixed2(double v) { return formatFixed(v, 2); }
std::string tenthsOrNa(double v) { return isMissing(v) ? "N/A" : tenths(v); }

}  // namespace reports
