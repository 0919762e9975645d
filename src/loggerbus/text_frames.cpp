/*
 * Builds the command strings, works out the time ranges they carry, and reads values back out of
 * answer text. Builders return nullopt for arguments that cannot be put into a command, so the
 * caller can refuse before sending. For reading, lastRecord() cuts a record into text fields and
 * truncatedValue() turns a value field into a number. Times are converted in the PC's local zone.
 */
#include "text_frames.h"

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
    // pos stays where it was when the separator is missing, so the caller must move it on itself.
    if (at == std::string_view::npos) return std::nullopt;
    std::string value(text.substr(pos, at - pos));
    pos = at + sep.size();
    return value;
}

}  // namespace

std::string getData(int addr, int deviceNumber, const std::tm& start, const std::tm& end) {
    // Device 5 at address 1 gives, for example, "getdata:1,5,2024-03-09,08:30,09:30" and the line
    // end.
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
    // These zeros make the string unfit for c_str() handling; it has to be sent by its size.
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
    // The command carries one date, so both ends must lie on the same day. At 00:20 with 60
    // minutes the start would be 23:20 yesterday, and the window becomes 00:00 to 00:20 today.
    if (start.tm_year != end.tm_year || start.tm_yday != end.tm_yday) {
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
    // Lets mktime decide whether daylight saving applies; the 0 from the initialiser would claim
    // standard time.
    t.tm_isdst = -1;
    std::time_t v = std::mktime(&t);
    // mktime normalises out-of-range fields instead of rejecting them, so 31 April becomes 1 May.
    if (v == static_cast<std::time_t>(-1)) return std::nullopt;
    return v;
}

Record lastRecord(std::string_view text, std::size_t records) {
    std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    Record r;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < records; ++i) {
        // Starting afresh keeps fields of an earlier record out of an incomplete last one. After a
        // missing separator pos is at the end, so any further pass leaves the record empty.
        r = Record{};
        auto time = field(text, pos, ",");
        if (!time) { pos = text.size(); continue; }
        r.time = *time;
        auto v1 = field(text, pos, ",");
        if (!v1) { pos = text.size(); continue; }
        r.value1 = *v1;
        auto v2 = field(text, pos, kLineEnd);
        if (!v2) { pos = text.size(); continue; }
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
    // Whole tenths avoid binary rounding: "25.36" gives 20, then 250, then 253, and the 6 is never
    // read.
    long tenths = 0;
    // Digits past the limit are still consumed so that i reaches the decimal point, but tenths
    // stops growing and cannot overflow.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (tenths <= kLimit) tenths = tenths * 10 + (text[i] - '0') * 10;
    if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9')
        tenths += text[i + 1] - '0';
    // "4000" gives 40000 tenths and is cut to 3276.7; "-4000" becomes -3276.8.
    if (tenths > kLimit) tenths = negative ? kLimit + 1 : kLimit;
    if (negative) tenths = -tenths;
    return static_cast<float>(tenths / 10.0);
}

}  // namespace loggerbus::text
