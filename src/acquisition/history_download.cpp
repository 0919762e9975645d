#include "history_download.h"

#include "text_lists.h"

#include "loggerbus/loggerbus.h"
#include "platform/clock.h"
#include "store/records.h"
#include "store/session.h"
#include "store/sql_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

namespace acquisition {

namespace {

constexpr std::time_t kFetchSeconds = kFetchMinutes * 60;

std::time_t midnightOf(std::time_t t) {
    platform::LocalTime lt = platform::toLocalTime(t);
    return platform::fromLocalTime({lt.year, lt.month, lt.day, 0, 0, 0});
}

std::time_t at(std::time_t day, int hour, int minute) {
    platform::LocalTime lt = platform::toLocalTime(day);
    return platform::fromLocalTime({lt.year, lt.month, lt.day, hour, minute, 0});
}

// The next calendar day's midnight (mktime carries the day over; a day of
// a daylight-saving change is not 24 hours long).
std::time_t nextDay(std::time_t midnight) {
    platform::LocalTime lt = platform::toLocalTime(midnight);
    return platform::fromLocalTime({lt.year, lt.month, lt.day + 1, 0, 0, 0});
}

// Reads a decimal number as "%d" does (leading blanks, a sign, digits);
// false when no digit follows.
bool readInt(std::string_view text, std::size_t& pos, int& value) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    std::size_t begin = pos;
    long v = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        if (v < 100000) v = v * 10 + (text[pos] - '0');
        ++pos;
    }
    value = static_cast<int>(negative ? -v : v);
    return pos > begin;
}

// "year-month-day hour:minute" as "%d-%d-%d %d:%d" reads it. False unless
// all five fields are there: a record whose time lost characters on the line
// would otherwise be stored at midnight and keep the real midnight record out
// for good (rows are never overwritten).
bool timeFields(std::string_view text, std::array<int, 5>& f) {
    f = {};
    static constexpr char kSeparators[4] = {'-', '-', ' ', ':'};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (!readInt(text, pos, f[i])) return false;
        if (i + 1 == f.size()) return true;
        if (kSeparators[i] == ' ') continue;  // the number's own blank skipping covers it
        if (pos >= text.size() || text[pos] != kSeparators[i]) return false;
        ++pos;
    }
    return true;
}

// A value field holds a number: blanks, a sign, then a digit. An empty or
// garbled field is no reading (valueTenths would make it 0.0).
bool numberField(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
    return pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]));
}

bool plausible(const std::array<int, 5>& f) {
    return f[0] >= 2013 && f[0] <= 2099 && f[1] >= 1 && f[1] <= 12 && f[2] >= 1 && f[2] <= 31 && f[3] >= 0 &&
           f[3] <= 23 && f[4] >= 0 && f[4] <= 59;
}

}  // namespace

std::vector<TimeRange> daySplit(std::time_t start, std::time_t end) {
    std::vector<TimeRange> pieces;
    if (start > end) return pieces;
    const std::time_t startDay = midnightOf(start), endDay = midnightOf(end);
    if (startDay == endDay) {
        pieces.push_back({start, end});
        return pieces;
    }
    pieces.push_back({start, at(startDay, 23, 59)});
    for (std::time_t day = nextDay(startDay); day < endDay; day = nextDay(day))
        pieces.push_back({day, at(day, 23, 59)});
    pieces.push_back({endDay, end});
    return pieces;
}

std::vector<Fetch> pieceFetches(std::time_t start, std::time_t end) {
    std::vector<Fetch> fetches;
    while (start + kFetchSeconds < end) {
        fetches.push_back({start, kFetchMinutes});
        start += kFetchSeconds;
    }
    fetches.push_back({start, static_cast<int>((end - start) / 60)});
    return fetches;
}

void uploadStartBytes(std::time_t from, unsigned char out[6]) {
    platform::LocalTime t = platform::toLocalTime(from);
    out[0] = static_cast<unsigned char>(t.year - 2000);
    out[1] = static_cast<unsigned char>(t.month);
    out[2] = static_cast<unsigned char>(t.day);
    out[3] = static_cast<unsigned char>(t.hour);
    out[4] = static_cast<unsigned char>(t.minute);
    out[5] = static_cast<unsigned char>(t.second);
}

int valueTenths(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    long tenths = 0;
    constexpr long kLimit = 32767;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        if (tenths <= kLimit) tenths = tenths * 10 + (text[pos] - '0') * 10;
        ++pos;
    }
    if (pos + 1 < text.size() && text[pos] == '.' && std::isdigit(static_cast<unsigned char>(text[pos + 1])))
        tenths += text[pos + 1] - '0';
    if (negative) tenths = -tenths;
    return static_cast<int>(std::clamp(tenths, -kLimit - 1, kLimit));
}

ParsedAnswer parseHistoryAnswer(std::string_view answer) {
    ParsedAnswer out;
    std::size_t pos = 0;
    while (pos < answer.size()) {
        // Each separator is looked for within the record's own line: a
        // record short of a field must not take the next one's time as a value.
        std::size_t eol = answer.find("\r\n", pos);
        if (eol == std::string_view::npos) break;
        std::size_t comma1 = answer.find(',', pos);
        if (comma1 >= eol) break;
        std::size_t comma2 = answer.find(',', comma1 + 1);
        if (comma2 >= eol) break;
        std::array<int, 5> f;
        const std::string_view value1 = answer.substr(comma1 + 1, comma2 - comma1 - 1);
        const std::string_view value2 = answer.substr(comma2 + 1, eol - comma2 - 1);
        if (timeFields(answer.substr(pos, comma1 - pos), f) && plausible(f) && numberField(value1) &&
            numberField(value2)) {
            out.records.push_back({store::formatDateTime({f[0], f[1], f[2], f[3], f[4], 0}),
                                   valueTenths(value1), valueTenths(value2)});
        } else {
            ++out.skipped;
        }
        pos = eol + 2;
    }
    return out;
}

PieceResult& PieceResult::operator+=(const PieceResult& o) {
    fetches += o.fetches;
    received += o.received;
    stored += o.stored;
    skipped += o.skipped;
    failed += o.failed;
    continued += o.continued;
    last = std::max(last, o.last);
    return *this;
}

namespace {

// One getdata exchange over [from, from + minutes] and its inserts.
PieceResult fetchOnce(Bus& bus, store::Session& db, int port, int hostAddress, int number, int n,
                      std::time_t from, int minutes, std::vector<char>& buffer, const RecordSign& sign) {
    PieceResult result;
    std::fill(buffer.begin(), buffer.end(), 0);
    unsigned char start[LOGGERBUS_UPLOAD_START_SIZE];
    uploadStartBytes(from, start);
    // A failed or late answer leaves the buffer empty: no records.
    bus.upLoadDll(port, hostAddress, number, start, minutes, buffer.data());
    ++result.fetches;
    ParsedAnswer answer = parseHistoryAnswer(bufferText(buffer.data(), buffer.size()));
    result.skipped += answer.skipped;
    result.received += static_cast<int>(answer.records.size());
    for (const HistoryRecord& r : answer.records) {
        const auto t = store::scanDateTime(r.time);
        const std::time_t minute = t ? platform::fromLocalTime(*t) : 0;
        const double v1 = r.tenths1 / 10.0, v2 = r.tenths2 / 10.0;
        std::optional<bool> added = store::records::insertHistoryReading(
            db, n, r.time, v1, v2, sign && t ? sign(minute, v1, v2) : "0");
        if (!added)
            ++result.failed;
        else if (*added)
            ++result.stored;
        if (t) result.last = std::max(result.last, minute);
    }
    return result;
}

}  // namespace

PieceResult fetchRange(Bus& bus, store::Session& db, int port, int hostAddress, int number, int n,
                       std::time_t from, int minutes, const std::atomic<bool>& stop, const RecordSign& sign) {
    PieceResult total;
    std::vector<char> buffer(LOGGERBUS_HISTORY_SIZE);
    const std::time_t end = from + static_cast<std::time_t>(minutes) * 60;
    std::time_t cursor = from;
    // Each round moves the cursor past a received record, so the rounds are
    // bounded by the minutes of the range.
    while (!stop.load()) {
        PieceResult r = fetchOnce(bus, db, port, hostAddress, number, n, cursor,
                                  static_cast<int>((end - cursor) / 60), buffer, sign);
        total += r;
        if (r.received == 0 || r.last >= end || r.last < cursor) break;
        cursor = r.last + 60;
        if (cursor > end) break;
        ++total.continued;
    }
    return total;
}

PieceResult downloadPiece(Bus& bus, int port, int hostAddress, int number, int n, const TimeRange& piece,
                          const std::atomic<bool>& stop) {
    PieceResult result;
    store::Session db;
    db.open();  // a closed session fails each insert, which is counted
    for (const Fetch& f : pieceFetches(piece.start, piece.end)) {
        if (stop.load()) break;
        result += fetchRange(bus, db, port, hostAddress, number, n, f.from, f.minutes, stop);
    }
    return result;
}

}  // namespace acquisition
