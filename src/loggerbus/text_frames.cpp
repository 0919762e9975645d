/*
 * Builds the host's command lines and takes its history answers apart. An answer is cut into fixed
 * 28-byte records, whose stamps become minute keys that checkHistory compares with the window and
 * with each other. lastRecord then reads the newest record by its separators, and truncatedValue
 * turns its value texts into floats. No state is kept between calls; the conversions between
 * time_t and calendar time depend on the PC's time zone.
 */
#include "text_frames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace loggerbus::text {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kEmptyNumberBytes = 11;

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string format(const char* fmt, const std::tm& t) {
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, fmt, &t);
    return std::string(buf, n);
}

std::string prefix(const char* command, int addr, int second) {
    return std::string(command) + ":" + std::to_string(addr) + "," + std::to_string(second) + ",";
}

// Text from pos up to sep; advances pos past sep. Without sep: nullopt.
std::optional<std::string> field(std::string_view text, std::size_t& pos, std::string_view sep) {
    std::size_t at = text.find(sep, pos);
    if (at == std::string_view::npos) return std::nullopt;
    std::string value(text.substr(pos, at - pos));
    pos = at + sep.size();
    return value;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Minutes in calendar order (not a duration: only comparisons are made).
long minuteKey(int year, int month, int day, int hour, int minute) {
    // Counting 13 months and 32 days leaves room for the highest values, 12 and 31, so a later
    // minute has a greater key. For 31 January 2024 the day part is (2024*13+1)*32+31 = 842047,
    // for 1 February 842049: in order, but two apart.
    return (((static_cast<long>(year) * 13 + month) * 32 + day) * 24 + hour) * 60 + minute;
}
long minuteKey(const std::tm& t) {
    return minuteKey(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
}

// "year-month-day hour:minute" with an optional ":second".
std::optional<long> stampKey(std::string_view s) {
    s = trimmed(s);
    const char separators[5] = {'-', '-', ' ', ':', ':'};
    int f[6] = {0, 0, 0, 0, 0, 0};
    std::size_t pos = 0;
    int found = 0;
    for (int i = 0; i < 6 && pos < s.size(); ++i) {
        std::size_t start = pos;
        while (pos < s.size() && pos - start < 4 && std::isdigit(static_cast<unsigned char>(s[pos])))
            f[i] = f[i] * 10 + (s[pos++] - '0');
        if (pos == start) return std::nullopt;
        ++found;
        if (pos == s.size()) break;
        if (i == 5 || s[pos] != separators[i]) return std::nullopt;
        ++pos;
    }
    if (found < 5 || pos != s.size()) return std::nullopt;
    if (f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 || f[5] > 59)
        return std::nullopt;
    return minuteKey(f[0], f[1], f[2], f[3], f[4]);
}

// A decimal number: optional sign, digits, optional point and digits.
bool numberText(std::string_view s) {
    s = trimmed(s);
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t digits = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) ++digits;
    if (i < s.size() && s[i] == '.') ++i;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) ++digits;
    // Digits are counted on both sides of the point together: "5." and ".5" pass, "-" and "." do
    // not.
    return digits > 0 && i == s.size();
}

// The stamp of one 28-byte record line, nullopt when it is not one.
std::optional<long> recordKey(std::string_view line) {
    if (line.size() != kRecordSize || line.substr(kRecordSize - 2) != kLineEnd) return std::nullopt;
    // 26 bytes remain without CR LF, as in "2024-05-01 08:30,25.3,60.1". A third comma would fall
    // into value 2 and fail numberText.
    std::string_view body = line.substr(0, kRecordSize - 2);
    std::size_t c1 = body.find(',');
    if (c1 == std::string_view::npos) return std::nullopt;
    std::size_t c2 = body.find(',', c1 + 1);
    if (c2 == std::string_view::npos) return std::nullopt;
    if (!numberText(body.substr(c1 + 1, c2 - c1 - 1)) || !numberText(body.substr(c2 + 1)))
        return std::nullopt;
    return stampKey(body.substr(0, c1));
}

// The host's word for "no records" (and the end of its lists).
bool endMarker(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == '\0')) s.remove_suffix(1);
    return s == "END";
}

}  // namespace

HistoryCheck checkHistory(std::string_view answer, const std::tm& start, const std::tm& end) {
    HistoryCheck out;
    const long from = minuteKey(start);
    long to = minuteKey(end);
    const bool sameDay = start.tm_year == end.tm_year && start.tm_yday == end.tm_yday;
    // The command sends the end as a time of day without a date, so a window that crosses midnight
    // or runs backwards reaches at least 23:59 of its first day. From 22:00 to 21:00 on one day
    // accepts up to 23:59; an end at 02:00 the next day is later than that and stays.
    if (!sameDay || to < from) {
        std::tm dayEnd = start;
        dayEnd.tm_hour = 23;
        dayEnd.tm_min = 59;
        to = std::max(to, minuteKey(dayEnd));
    }
    const std::size_t whole = answer.size() / kRecordSize;
    const std::string_view rest = answer.substr(whole * kRecordSize);
    if (whole == 0) {
        out.failure = Failure::WrongLength;
        // END on its own is a finished answer, so nothing more is awaited, yet it still counts as
        // WrongLength because it brings no record.
        out.mayContinue = !endMarker(answer);
        return out;
    }
    long previous = 0;
    for (std::size_t i = 0; i < whole; ++i) {
        std::optional<long> key = recordKey(answer.substr(i * kRecordSize, kRecordSize));
        // Equal keys are refused as well. The keys leave out the seconds, so a second record
        // within the same minute fails the whole answer.
        if (!key || *key < from || *key > to || (i > 0 && *key <= previous)) {
            out.failure = key ? Failure::ForeignRecord : Failure::BadRecord;
            out.mayContinue = true;
            return out;
        }
        previous = *key;
    }
    out.records = whole;
    // A last record at 08:50 in a window up to 09:00 sets the flag, since later records may still
    // follow.
    out.mayContinue = (!rest.empty() && !endMarker(rest)) || previous < to;
    return out;
}

std::string getData(int addr, int deviceNumber, const std::tm& start, const std::tm& end) {
    return prefix("getdata", addr, deviceNumber) + format("%Y-%m-%d,%H:%M", start) + "," +
           format("%H:%M", end) + std::string(kLineEnd);
}

std::string getName(int addr) { return "getname:" + std::to_string(addr) + std::string(kLineEnd); }

std::string getPhone(int addr) { return "getphone:" + std::to_string(addr) + std::string(kLineEnd); }

std::optional<std::string> setName(int addr, int deviceNumber, std::string_view name) {
    if (hasLineBreak(name)) return std::nullopt;
    return prefix("setname", addr, deviceNumber) + std::string(name) + std::string(kLineEnd);
}

std::optional<std::string> setPhone(int addr, int slot, std::string_view number) {
    if (hasLineBreak(number)) return std::nullopt;
    return prefix("setphone", addr, slot) + std::string(number) + std::string(kLineEnd);
}

std::optional<std::string> deletePhone(int addr, int slot) {
    if (slot < 1) return std::nullopt;
    // The slot is one digit for slots 1..9; slot 10 (and anything above,
    // which the host does not have) is written "10".
    std::string out = "setphone:" + std::to_string(addr) + ",";
    out += slot >= kMaxPhoneSlot ? std::string("10") : std::string(1, static_cast<char>('0' + slot));
    out += ",";
    // Appended by count, since a literal would end at its first zero byte; the string's length
    // carries them to the port.
    out.append(kEmptyNumberBytes, '\0');
    out += kLineEnd;
    return out;
}

std::tm localTime(std::time_t t) {
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

Window downloadWindow(std::time_t now, int minutes) {
    std::tm end = localTime(now);
    std::tm start = localTime(now - static_cast<std::time_t>(minutes) * 60);
    if (start.tm_year != end.tm_year || start.tm_yday != end.tm_yday) {
        // Copying end brings today's date fields along. At 00:10 a request for 30 minutes starts
        // at 23:40 yesterday and becomes 00:00 to 00:10.
        start = end;
        start.tm_hour = start.tm_min = start.tm_sec = 0;
    }
    return {start, end};
}

std::optional<std::time_t> uploadStart(const unsigned char start[6]) {
    std::tm t{};
    t.tm_year = start[0] + 2000 - 1900;
    t.tm_mon = start[1] - 1;
    t.tm_mday = start[2];
    t.tm_hour = start[3];
    t.tm_min = start[4];
    t.tm_sec = start[5];
    // Lets mktime find out whether daylight saving applies; 0 would move summer times by an hour.
    t.tm_isdst = -1;
    std::time_t v = std::mktime(&t);
    if (v == static_cast<std::time_t>(-1)) return std::nullopt;
    return v;
}

Record lastRecord(std::string_view text, std::size_t records) {
    std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    Record r;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < records; ++i) {
        // Cleared each round, so that a broken last record does not show fields of the one before.
        r = Record{};
        auto time = field(text, pos, ",");
        if (!time) {
            // Moves to the end, so the rounds left find nothing and the result stays empty rather
            // than shifted by a field.
            pos = text.size();
            continue;
        }
        r.time = *time;
        auto v1 = field(text, pos, ",");
        if (!v1) {
            pos = text.size();
            continue;
        }
        r.value1 = *v1;
        auto v2 = field(text, pos, kLineEnd);
        if (!v2) {
            pos = text.size();
            continue;
        }
        r.value2 = *v2;
    }
    return r;
}

float truncatedValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    constexpr long kLimit = 32767;
    long tenths = 0;
    // Each digit adds tenths: "25.36" goes 20, 250, then 253 with the first decimal. Growth stops
    // beyond the limit so that long digit runs cannot overflow, but the digits are still stepped
    // over to reach the point.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (tenths <= kLimit) tenths = tenths * 10 + (text[i] - '0') * 10;
    if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9')
        tenths += text[i + 1] - '0';
    // Applied before the sign, so the ends are 3276.7 and -3276.8.
    if (tenths > kLimit) tenths = negative ? kLimit + 1 : kLimit;
    // Negating an integer zero gives plain 0, so "-0.05" does not become -0.0.
    if (negative) tenths = -tenths;
    return static_cast<float>(tenths / 10.0);
}

}  // namespace loggerbus::text
