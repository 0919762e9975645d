/*
 * Writes numbers and times as statement text and reads them back from field text, independent of
 * the process locale. The integer and date readers share one scanner that eats a number off the
 * front of a view and works in long long; narrowing to int comes last. Text that holds no number
 * comes back as zero or an empty optional.
 */
#include "sql_text.h"

#include <locale.h>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace store {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view skipBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    return s.substr(i);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One "%d" conversion at the start of s (after blanks); advances s.
bool scanIntField(std::string_view& s, long long& out) {
    s = skipBlanks(s);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size() || !isDigit(s[i])) return false;
    long long value = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        // Accumulation stops before the multiplication could overflow, but the remaining digits
        // are still consumed so that the view ends after the whole number. The capped value lies
        // far outside int, so clampInt still saturates it.
        if (value < LLONG_MAX / 10) value = value * 10 + (s[i] - '0');
    }
    out = negative ? -value : value;
    s.remove_prefix(i);
    return true;
}

int clampInt(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

std::string formatTenths(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    // A value too long for the buffer, from about 1e62 up, is written as "0.0".
    if (r.ec != std::errc{}) return "0.0";
    return std::string(buf, r.ptr);
}

std::string formatDateTime(const platform::LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

int scanInt(std::string_view text) {
    long long v = 0;
    return scanIntField(text, v) ? clampInt(v) : 0;
}

double scanDouble(std::string_view text) {
    // strtod in the C locale is "%f" exactly (blanks, sign, exponent, inf);
    // it needs a terminated copy.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::string copy(text);
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale);
    return end == copy.c_str() ? 0.0 : value;
}

std::optional<platform::LocalTime> scanDateTime(std::string_view text) {
    long long f[6];
    static constexpr char separators[] = {'-', '-', ' ', ':', ':'};
    for (int i = 0; i < 6; ++i) {
        if (!scanIntField(text, f[i])) return std::nullopt;
        // The seconds have no separator after them; text following them is ignored.
        if (i == 5) break;
        if (separators[i] == ' ') continue;  // a blank in the format matches any run of blanks, or none
        if (text.empty() || text[0] != separators[i]) return std::nullopt;
        text.remove_prefix(1);
    }
    // Fields are not range-checked: "2024-13-05 07:08:09" yields month 13.
    platform::LocalTime t;
    t.year = clampInt(f[0]);
    t.month = clampInt(f[1]);
    t.day = clampInt(f[2]);
    t.hour = clampInt(f[3]);
    t.minute = clampInt(f[4]);
    t.second = clampInt(f[5]);
    return t;
}

// Takes a lead byte, then its continuation bytes (10xxxxxx), so a character is never split: "25°C"
// cut to 3 gives "25°", four bytes.
std::string truncateChars(std::string_view utf8, std::size_t count) {
    std::size_t i = 0, chars = 0;
    while (i < utf8.size() && chars < count) {
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return std::string(utf8.substr(0, i));
}

}  // namespace store
