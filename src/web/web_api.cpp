/*
 * Builds the JSON and metrics answers of the web view from the live line table and the database,
 * and parses the flat JSON objects sent to it. Live figures are read inside a callback of the
 * table's read(), while history, statistics and gap minutes come through a store::Session that the
 * caller hands in. Free text goes through jsonString, or through labelValue in the metrics, before
 * it is joined to the output. An empty optional tells the caller that a statement failed or that
 * the input or device was not acceptable, whereas a device without a record table yet gets an
 * ordinary answer with nothing in it. acknowledgeAlarms is the one function here that changes the
 * table, and it does so only after the acknowledgement is stored.
 */
#include "web_api.h"

#include "acquisition/messages.h"
#include "alarms/alarm_ack.h"
#include "alarms/alarm_messages.h"
#include "platform/log.h"
#include "reports/record_query.h"
#include "reports/statistics.h"
#include "store/audit.h"
#include "store/record_hours.h"
#include "store/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace web {

namespace {

// Length of the UTF-8 sequence at s[i], 0 when it is not one.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte matches no case and gives 0, as does a sequence cut off by the end of the
    // text. The caller must keep i below s.size().
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    // The lead byte keeps only its payload bits, then each continuation byte adds six. E2 82 AC
    // starts as 2, becomes 0x82 and ends as 0x20AC.
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // Indexed by the sequence length: the smallest code point that needs that many bytes. C0 80
    // decodes to 0, which is below least[2] = 0x80, so it is refused.
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;  // overlong, surrogate
    return n;
}

// Expects a code point of at most 0x10FFFF that is no surrogate; parseStringObject sorts those out
// before calling. U+00E9 takes the second branch: 0xC0 | 3 gives C3, and 0x80 | 0x29 gives A9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string jsonNumber(double v) {
    // JSON has no notation for NaN or infinity, so both become null.
    if (!std::isfinite(v)) return "null";
    char text[40];
    // One decimal, with the separator of the C locale in force; JSON and the metrics text both
    // need that to be a point.
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string timeText(std::time_t t) {
    platform::LocalTime lt = platform::toLocalTime(t);
    char text[32];
    // Zero-padded from the year down to the second, so comparing two such texts as strings orders
    // them by time. The SQL ranges below use this form, and parseTime reads it back.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", lt.year, lt.month, lt.day, lt.hour,
                  lt.minute, lt.second);
    return text;
}

// The tile's time: the last record's time as the logger gave it.
std::string deviceTime(const acquisition::DeviceSlot& d) {
    // The text may fill its array without a closing NUL, so the length is bounded by the array's
    // size.
    std::string raw(d.recordTimeText.data(), strnlen(d.recordTimeText.data(), d.recordTimeText.size()));
    // Reading and writing the time again brings it to one form: "2024-05-01 08:30" comes out with
    // ":00" seconds. Text that parseTime refuses falls back to the numeric record time, and
    // without that to an empty string.
    if (auto t = parseTime(raw)) return timeText(*t);
    if (d.lastRecordTime > 0) return timeText(static_cast<std::time_t>(d.lastRecordTime));
    return "";
}

constexpr unsigned kNoSuchTable = 1146;  // ER_NO_SUCH_TABLE
constexpr float kMissing = 1000.0f;      // a channel without a valid reading

std::optional<double> shownValue(float v) {
    // 1000 is held exactly by a float, so comparing with == is reliable here. The history queries
    // drop the same value with nullif(CHL1,1000).
    if (v == kMissing || !std::isfinite(v)) return std::nullopt;
    return v;
}

template <class F>
void forEachDevice(const acquisition::LineTableData& t, F&& f) {
    t.forEachDevice(std::forward<F>(f));
}

}  // namespace

std::string jsonString(std::string_view text) {
    // Returns the text with its quotes, ready to be joined to JSON. Multi-byte characters are
    // copied as they are; only single bytes need escapes.
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = utf8Length(text, i);
        if (n == 0) {
            // These three bytes are U+FFFD, the replacement character. One bad byte is skipped at
            // a time, so the valid text after it survives and the result is valid UTF-8 whatever a
            // device name holds.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n == 1) {
            if (c == '"' || c == '\\') {
                out.push_back('\\');
                out.push_back(static_cast<char>(c));
            } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out.push_back(static_cast<char>(c));
            }
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    out.push_back('"');
    return out;
}

std::optional<std::map<std::string, std::string>> parseStringObject(std::string_view s) {
    // Accepts exactly one object whose members are all strings; numbers, nested values, a trailing
    // comma or a repeated key give an empty optional, while "{}" gives an empty map. The lambdas
    // share the cursor i and leave it just behind what they consumed. After a failure its position
    // means nothing, so the callers return at once.
    std::size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    };
    auto hex4 = [&](std::uint32_t& v) {
        // One check covers the four digits, so the loop can read without testing the end again.
        if (i + 4 > s.size()) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s[i++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    };
    auto str = [&](std::string& out) {
        // Reads one string from its opening quote to just behind its closing one and appends the
        // decoded text to out. Running out of input before the closing quote is a failure.
        if (i >= s.size() || s[i] != '"') return false;
        ++i;
        while (i < s.size()) {
            auto c = static_cast<unsigned char>(s[i]);
            if (c == '"') {
                ++i;
                return true;
            }
            // Raw control characters are not allowed in a JSON string; they must come as escapes
            // such as \n.
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i >= s.size()) return false;
                char e = s[i++];
                switch (e) {
                    case '"': out.push_back('"'); break;
                    case '\\': out.push_back('\\'); break;
                    case '/': out.push_back('/'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'u': {
                        std::uint32_t cp = 0;
                        if (!hex4(cp)) return false;
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            std::uint32_t low = 0;
                            if (i + 2 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
                            i += 2;
                            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                            return false;
                        }
                        if (cp == 0) return false;  // no NUL inside names or passwords
                        appendUtf8(out, cp);
                        break;
                    }
                    default: return false;
                }
                continue;
            }
            // Unescaped characters must be valid UTF-8 too, so an accepted key or value is
            // well-formed text. Here a bad byte fails the whole parse, unlike in jsonString, which
            // replaces it.
            std::size_t n = utf8Length(s, i);
            if (n == 0) return false;
            out.append(s.substr(i, n));
            i += n;
        }
        return false;
    };
    std::map<std::string, std::string> members;
    skip();
    if (i >= s.size() || s[i++] != '{') return std::nullopt;
    skip();
    // The empty object is handled apart because the loop below insists on a member, both at the
    // start and after each comma.
    if (i < s.size() && s[i] == '}') {
        ++i;
    } else {
        for (;;) {
            std::string key, value;
            skip();
            if (!str(key)) return std::nullopt;
            skip();
            if (i >= s.size() || s[i++] != ':') return std::nullopt;
            skip();
            if (!str(value)) return std::nullopt;
            if (!members.emplace(std::move(key), std::move(value)).second) return std::nullopt;  // duplicate
            skip();
            if (i >= s.size()) return std::nullopt;
            if (s[i] == ',') {
                ++i;
                continue;
            }
            if (s[i++] != '}') return std::nullopt;
            break;
        }
    }
    skip();
    // Only white space may follow the closing brace; anything else refuses the whole text.
    if (i != s.size()) return std::nullopt;
    return members;
}

const char* stateName(acquisition::DeviceStatus status) {
    using acquisition::DeviceStatus;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when one is added. The return after the switch covers a value outside the enumeration.
    // deviceJson joins these words without escaping, so they must stay plain.
    switch (status) {
        case DeviceStatus::Stopped: return "stopped";
        case DeviceStatus::Normal: return "normal";
        case DeviceStatus::Alarm: return "alarm";
        case DeviceStatus::AlarmCleared: return "cleared";
        case DeviceStatus::NoAnswer: return "no_answer";
    }
    return "stopped";
}

namespace {

// One tile of /api/v1/devices.
std::string deviceJson(const acquisition::LineSlot& line, const acquisition::DeviceSlot& d,
                       const ReadingLook& look) {
    auto v1 = shownValue(d.value1);
    // With probe type 1 the second value is left out whatever value2 holds. The array keeps two
    // places all the same, with null for a value that isn't shown, so the position tells the
    // channel.
    auto v2 = d.probeType == 1 ? std::nullopt : shownValue(d.value2);
    return "{\"line\":" + std::to_string(line.lineId) + ",\"device\":" + std::to_string(d.number) +
           ",\"name\":" + jsonString(d.deviceName) + ",\"state\":\"" + stateName(d.status) +
           "\",\"values\":[" + (v1 ? jsonNumber(*v1) : "null") + "," + (v2 ? jsonNumber(*v2) : "null") +
           "],\"time\":" + jsonString(deviceTime(d)) + ",\"probe\":" + std::to_string(d.probeType) +
           ",\"battery\":" + std::to_string(static_cast<int>(d.batteryState)) +
           ",\"settings_read\":" + (d.settingsKnown() ? "true" : "false") +
           ",\"read\":" + (look.read ? "true" : "false") + ",\"stale\":" + (look.stale ? "true" : "false") +
           ",\"age\":" + jsonString(look.age) + "}";
}

std::string devicesJson(const acquisition::LineTable& table, const WebSources* sources, std::time_t now) {
    std::string out = "[";
    // The whole text is built inside one read() of the table, so the callback should do no slow
    // work such as database calls.
    table.read([&](const acquisition::LineTableData& t) {
        forEachDevice(t, [&](const acquisition::LineSlot& line, const acquisition::DeviceSlot& d) {
            // The text starts as "[", so a size above 1 means a tile is already there and a comma
            // is due.
            if (out.size() > 1) out.push_back(',');
            ReadingLook look;
            // Without sources, or without a readingLook function in them, the tile only tells
            // whether the device was ever read; stale and age keep their defaults.
            if (sources && sources->readingLook)
                look = sources->readingLook(line.recordNormal, d.lastReadTime, now);
            else
                look.read = d.lastReadTime > 0;
            out += deviceJson(line, d, look);
        });
    });
    out.push_back(']');
    return out;
}

}  // namespace

std::string devicesJson(const WebSources& sources, std::time_t now) {
    return devicesJson(sources.table, &sources, now);
}

// The time 0 is never used: now is looked at only when there are sources.
std::string devicesJson(const acquisition::LineTable& table) { return devicesJson(table, nullptr, 0); }

std::optional<std::string> deviceInfoJson(const acquisition::LineTable& table, int lineId, int number) {
    std::optional<std::string> out;
    table.read([&](const acquisition::LineTableData& t) {
        forEachDevice(t, [&](const acquisition::LineSlot& line, const acquisition::DeviceSlot& d) {
            // The walk goes on after a match, so the test of out keeps the first one and skips the
            // rest. If nothing matches, the result stays empty.
            if (out || line.lineId != lineId || d.number != number) return;
            out = "{\"line\":" + std::to_string(lineId) + ",\"device\":" + std::to_string(number) +
                  ",\"name\":" + jsonString(d.deviceName) + ",\"limits\":[[" + jsonNumber(d.lower1) + "," +
                  jsonNumber(d.upper1) + "],[" + jsonNumber(d.lower2) + "," + jsonNumber(d.upper2) +
                  "]],\"enabled\":[" + (d.enable1 ? "true" : "false") + "," + (d.enable2 ? "true" : "false") +
                  "],\"probe\":" + std::to_string(d.probeType) + "}";
        });
    });
    return out;
}

std::string formatTime(std::time_t t) { return timeText(t); }

std::optional<std::time_t> parseTime(std::string_view text) {
    // sscanf needs a NUL-terminated string, which a string_view doesn't promise.
    std::string s(text);
    platform::LocalTime lt;
    char tail = 0;
    // The closing %c catches text behind the seconds: "2024-05-01 08:30:15Z" yields seven fields
    // and is refused. Five fields mean that the seconds are absent, and they count as 0. A "T"
    // between date and time stops the scan at three fields, so that form is refused as well.
    int n = std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &lt.year, &lt.month, &lt.day, &lt.hour,
                        &lt.minute, &lt.second, &tail);
    if (n == 5)
        lt.second = 0;
    else if (n != 6)
        return std::nullopt;
    if (lt.year < 1970 || lt.year > 2200 || lt.month < 1 || lt.month > 12 || lt.day < 1 || lt.day > 31 ||
        lt.hour > 23 || lt.minute > 59 || lt.second > 59 || lt.hour < 0 || lt.minute < 0 || lt.second < 0)
        return std::nullopt;
    std::time_t t = platform::fromLocalTime(lt);
    if (t == -1) return std::nullopt;
    return t;
}

namespace {

// Seconds of a local date and time counted on the calendar alone from
// 0000-03-01 (as the server's to_seconds, from another day), so that whole
// hours stay whole and every date of our era counts positive.
long long civilSeconds(const platform::LocalTime& t) {
    // The year is taken to start in March, which puts the leap day at its very end; January and
    // February belong to the year before.
    const int y = t.year - (t.month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // (153 * m + 2) / 5 is the number of days before month m counted from March = 0: 0, 31, 61 and
    // so on.
    const long long doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, after which the calendar repeats. For 1970-01-01
    // the era is 4 and the day within it 135080, which makes 719468 days.
    const long long days = era * 146097 + doe;
    return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::string civilText(long long seconds) {
    // The inverse of civilSeconds. A negative count is taken as 0 and gives 0000-03-01 00:00:00.
    const long long days = std::max(0LL, seconds) / 86400;
    const long long rest = std::max(0LL, seconds) - days * 86400;
    const long long era = days / 146097;
    const long long doe = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, becomes
    // 146096 - 100 + 4 - 1 = 145999 and so year 399; without the last term it would come out as
    // 400.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    // Month 0 is March here, so 10 and 11 are January and February, and these move on to the next
    // calendar year below.
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", year, month, day,
                  rest / 3600, rest % 3600 / 60, rest % 60);
    return text;
}

constexpr long long kHour = 3600;

std::optional<double> fieldValue(const store::RowView& r, std::size_t column) {
    if (r.isNull(column)) return std::nullopt;
    return r.toDouble(column);
}

}  // namespace

RecordBuckets recordBuckets(std::time_t from, std::time_t to, int points) {
    // Half as many buckets as points, since a bucket yields up to two points in recordsJson.
    const long long buckets = std::max(1, std::clamp(points, 2, kMaxPoints) / 2);
    const long long a = civilSeconds(platform::toLocalTime(from)),
                    b = civilSeconds(platform::toLocalTime(to));
    // Both ends belong to the range, hence the + 1. If the end lies before the start, the span is
    // taken as one second.
    const long long span = std::max(1LL, b - a + 1);
    const long long width = (span + buckets - 1) / buckets;
    // Narrow buckets start exactly at `from`: 100 buckets over 86400 seconds are 864 seconds wide.
    // The false says that they don't follow whole hours, so recordsJson must not use stored hours
    // for them.
    if (width < kHour) return {civilText(a), width, false};
    // From the hour that holds `from`, in whole hours, as few as keep the
    // buckets within their number.
    const long long origin = a / kHour * kHour;
    // Moving the origin back to the full hour can cost one bucket too many, so the width grows
    // until the number fits. With two buckets for 08:30:00 to 10:29:59 the width is first one
    // hour; from 08:00 that would take three, so it becomes two hours. The loop ends at the latest
    // when one bucket covers everything.
    long long hours = (width + kHour - 1) / kHour * kHour;
    while ((b - origin) / hours + 1 > buckets) hours += kHour;
    return {civilText(origin), hours, true};
}

std::optional<std::string> recordsJson(store::Session& session, int lineId, int number, std::time_t from,
                                       std::time_t to, int points, bool storedHours) {
    // The same limits as in recordBuckets, so the row count below is compared with the number of
    // points the buckets were planned for.
    points = std::clamp(points, 2, kMaxPoints);
    const int n = acquisition::recordTableNumber(lineId, number);
    const std::string table = "Clemvordatatable_" + std::to_string(n);
    const std::string fromText = timeText(from), toText = timeText(to);
    // The statements are joined from integers, constants and times formatted in this code, with no
    // escaping. Text from a request would need escaping before it could go in here.
    const std::string range =
        " where RecordDataTime>='" + fromText + "' and RecordDataTime<='" + toText + "'";
    const RecordBuckets plan = recordBuckets(from, to, points);

    // The whole hours inside the range, [firstHour, endHour), from the stored
    // hours; the rows of the part hours at its ends from the table.
    const long long a = civilSeconds(platform::toLocalTime(from)),
                    b = civilSeconds(platform::toLocalTime(to));
    // The start is rounded up and the end down; b is the last second included, so b + 1 is the
    // open end. For 08:30:00 to 11:59:59 this gives 09:00 to 12:00, and only the rows from 08:30
    // up to 09:00 come from the table itself.
    const long long firstHour = (a + kHour - 1) / kHour * kHour, endHour = (b + 1) / kHour * kHour;
    // A stored hour can't be split, so it serves only when the buckets consist of whole hours and
    // at least one full hour lies in the range. ready() stands last so that the session is asked
    // only when the rest holds.
    const bool hours =
        storedHours && plan.hours && firstHour < endHour && store::record_hours::ready(session, n);
    const std::string hourRange = std::string(" from ") + store::record_hours::kHourTable +
                                  " where TableNo=" + std::to_string(n) + " and HourTime>='" +
                                  civilText(firstHour) + "' and HourTime<'" + civilText(endHour) +
                                  "' and RowCount>0";
    // These two pieces and the stored hours don't overlap, so no record is counted twice.
    const std::string ends = " where (RecordDataTime>='" + fromText + "' and RecordDataTime<'" +
                             civilText(firstHour) + "') or (RecordDataTime>='" + civilText(endHour) +
                             "' and RecordDataTime<='" + toText + "')";

    // The count decides between sending single rows and sending buckets. coalesce is needed
    // because a sum over no rows is NULL, which would make the whole addition NULL.
    store::Result count = session.query(hours ? "select (select coalesce(sum(RowCount),0)" + hourRange +
                                                    ")+(select count(*) from " + table + ends + ")"
                                              : "select count(*) from " + table + range);
    if (!count.ok) {
        // A device that has stored nothing yet has no table yet either.
        if (session.lastErrorNumber() == kNoSuchTable) return std::string("{\"points\":[]}");
        return std::nullopt;
    }
    long long rows = std::atoll(count.first().text(0).c_str());
    std::string out = "{\"points\":[";
    bool first = true;
    auto value = [](std::optional<double> v) { return v ? jsonNumber(*v) : std::string("null"); };
    auto add = [&](std::string_view time, std::optional<double> v1, std::optional<double> v2) {
        if (!first) out.push_back(',');
        first = false;
        out += "[" + jsonString(time) + "," + value(v1) + "," + value(v2) + "]";
    };
    bool ok = false;
    // Few enough rows go out one by one with their own times. nullif turns the 1000 of a missing
    // reading into NULL, which fieldValue and value pass on as null.
    if (rows <= points) {
        ok = session.queryEach(
            "select date_format(RecordDataTime,'%Y-%m-%d %H:%i:%s'),nullif(CHL1,1000),"
            "nullif(CHL2,1000) from " +
                table + range + " order by RecordDataTime",
            [&](const store::RowView& r) { add(r.text(0), fieldValue(r, 1), fieldValue(r, 2)); });
    } else {
        // Each bucket gives two points, its lowest values at its first time
        // and its highest at its last, so no peak or dip is lost. Buckets by
        // to_seconds, plain arithmetic on the stored local time: unix_timestamp
        // converts every row through the time zone. The extremes go out as
        // the floats they are stored as (the aggregate would give a double's
        // digits, which round differently to one decimal).
        auto bucket = [&](const char* time) {
            // Groups by the number of whole widths since the origin: from 08:00 with 7200 seconds,
            // 09:59 falls into bucket 0 and 10:00 into bucket 1. "order by 1" sorts by the first
            // column, the bucket's earliest time as text, which is also the order in time.
            return std::string(" group by (to_seconds(") + time + ")-to_seconds('" + plan.origin +
                   "')) div " + std::to_string(plan.width) + " order by 1";
        };
        // With stored hours, the union makes a single row look like an hour that holds one record:
        // the same first and last time, its value as both minimum and maximum, count 1. Both
        // statements must return the same seven columns in the same order, because one callback
        // reads them.
        const std::string sql =
            hours ? "select date_format(min(f),'%Y-%m-%d %H:%i:%s'),date_format(max(l),'%Y-%m-%d %H:%i:%s'),"
                    "cast(min(a1) as float),cast(min(a2) as float),cast(max(b1) as float),cast(max(b2) as "
                    "float),"
                    "sum(c) from (select HourTime t,FirstTime f,LastTime l,Min1 a1,Min2 a2,Max1 b1,Max2 "
                    "b2,RowCount c" +
                        hourRange +
                        " union all select RecordDataTime,RecordDataTime,RecordDataTime,nullif(CHL1,1000),"
                        "nullif(CHL2,1000),nullif(CHL1,1000),nullif(CHL2,1000),1 from " +
                        table + ends + ") u" + bucket("t")
                  : "select date_format(min(RecordDataTime),'%Y-%m-%d %H:%i:%s'),"
                    "date_format(max(RecordDataTime),'%Y-%m-%d %H:%i:%s'),cast(min(nullif(CHL1,1000)) as "
                    "float),"
                    "cast(min(nullif(CHL2,1000)) as float),cast(max(nullif(CHL1,1000)) as float),"
                    "cast(max(nullif(CHL2,1000)) as float),count(*) from " +
                        table + range + bucket("RecordDataTime");
        ok = session.queryEach(sql, [&](const store::RowView& r) {
            add(r.text(0), fieldValue(r, 2), fieldValue(r, 3));
            // A bucket with a single row has the same first and last time, so a second point would
            // only repeat the first.
            if (r.toInt(6) > 1) add(r.text(1), fieldValue(r, 4), fieldValue(r, 5));
        });
    }
    // A failure may come after some rows were added; the partial text is dropped instead of being
    // sent as complete.
    if (!ok) return std::nullopt;
    out += "]}";
    return out;
}

std::optional<std::string> statisticsJson(store::Session& session, int lineId, int number, std::time_t from,
                                          std::time_t to) {
    reports::RecordStats stats;
    reports::TimeRange range{platform::toLocalTime(from), platform::toLocalTime(to)};
    bool ok = reports::forEachReading(session, acquisition::recordTableNumber(lineId, number), range,
                                      [&](const reports::Reading& r) {
                                          stats.add(r);
                                          return true;
                                      });
    if (!ok) {
        if (session.lastErrorNumber() != kNoSuchTable) return std::nullopt;
        // Without a table the answer is that of a range without records, so anything added so far
        // is cleared. Other errors have already returned an empty optional.
        stats = {};
    }
    auto channel = [](const reports::ChannelStats& c) {
        // With no valid reading there is no extreme or average to give, but the number of missing
        // readings is still reported.
        if (!c.hasValues())
            return "{\"max\":null,\"min\":null,\"average\":null,\"missing\":" + std::to_string(c.missing) +
                   "}";
        return "{\"max\":" + jsonNumber(c.maximum) + ",\"min\":" + jsonNumber(c.minimum) +
               ",\"average\":" + jsonNumber(c.average()) + ",\"missing\":" + std::to_string(c.missing) + "}";
    };
    auto mkt = stats.meanKineticTemperature();
    return "{\"rows\":" + std::to_string(stats.rows()) + ",\"channels\":[" + channel(stats.channel1()) + "," +
           channel(stats.channel2()) + "],\"mkt\":" + (mkt ? jsonNumber(*mkt) : "null") +
           ",\"seconds\":" + std::to_string(stats.durationSeconds()) + "}";
}

std::string alarmsJson(const acquisition::LineTable& table) {
    // Works in two steps: the devices are collected inside read(), and findAlarmTarget, which gets
    // the table itself, is called only after that read has ended.
    std::vector<std::pair<int, int>> candidates;
    table.read([&](const acquisition::LineTableData& t) {
        forEachDevice(t, [&](const acquisition::LineSlot& line, const acquisition::DeviceSlot& d) {
            using acquisition::DeviceStatus;
            // alarmGetSign counts besides the state, so a device whose state is back to normal is
            // still asked for its alarm list while the sign is set.
            if (d.status == DeviceStatus::Alarm || d.status == DeviceStatus::AlarmCleared ||
                d.alarmGetSign != 0)
                candidates.emplace_back(line.lineId, d.number);
        });
    });
    std::string out = "[";
    for (const auto& [lineId, number] : candidates) {
        alarms::AlarmTarget target = alarms::findAlarmTarget(table, lineId, number);
        // The device may have gone from the table since it was collected; it is then left out.
        if (!target.found()) continue;
        for (const alarms::AlarmListRow& row : alarms::readAlarmList(target)) {
            if (out.size() > 1) out.push_back(',');
            out += "{\"line\":" + std::to_string(lineId) + ",\"device\":" + std::to_string(number) +
                   ",\"name\":" + jsonString(target.deviceName) + ",\"time\":" + jsonString(row.time) +
                   ",\"values\":[" + jsonString(row.channel1) + "," + jsonString(row.channel2) +
                   "],\"event\":" + jsonString(row.event) + "}";
        }
    }
    out.push_back(']');
    return out;
}

unsigned acknowledgeAlarms(const WebSources& sources, int lineId, int number, const std::string& user,
                           const std::string& note) {
    // Returns an HTTP status: 404 when the device isn't found, 503 when the acknowledgement could
    // not be stored, 200 when done. The storing comes first, so on 503 the alarm output, the table
    // and the sound are left as they were.
    alarms::AlarmTarget target = alarms::findAlarmTarget(sources.table, lineId, number);
    if (!target.found()) return 404;
    // Its audit row, stored with it, names the web view.
    alarms::AckResult result =
        alarms::storeAcknowledgement(target, user, note, std::string(kWebViewName) + " ");
    if (result.outcome != alarms::AckOutcome::Acknowledged) return 503;
    platform::logLine("alarm acknowledged: line " + std::to_string(lineId) + " device " +
                      std::to_string(number) + " by " + user + " in the web view, " +
                      std::to_string(result.records) + " records");
    // The line's alarm output off, as alarms::switchOffAlarmOutput does at the desk.
    const int slot = sources.table.findLine(lineId);
    if (slot >= 0 && sources.postToThread) {
        // The slot is set before the message is posted, so that it is in place when the message is
        // handled.
        sources.state.lineCommandSlot.store(slot);
        sources.postToThread(acquisition::MSG_ALARM_OUTPUT_OFF);
    }
    alarms::markAcknowledged(sources.table, target);
    // The row's AlarmGetSign is 0 now; the slot's copy follows, so the alarm list forgets the device.
    sources.table.write([&](acquisition::LineTableData& t) {
        // The target's position was looked up earlier, so device number and line ID are compared
        // again before the sign is cleared. Should the position hold another device by now, that
        // one keeps its sign.
        acquisition::DeviceSlot& d = t.device({target.line, target.device});
        if (d.number == number && t.line(target.line).lineId == lineId) d.alarmGetSign = 0;
    });
    if (sources.postToWindow) sources.postToWindow(alarms::MSG_ALARM_SOUND_STOP);
    return 200;
}

std::string labelValue(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

std::optional<GapMinutes> gapMinutes(store::Session& session) {
    GapMinutes minutes;
    // Both ends of a gap count, hence the + 1: 10:00 to 10:04 is five minutes. Gaps in state 0 are
    // counted from RefillFrom, those in state 2 from GapFrom. The grouping gives a device at most
    // one row for each state.
    bool ok = session.queryEach(
        "select LineID,DeviceNumber,GapState,sum(timestampdiff(minute,"
        "if(GapState=0,RefillFrom,GapFrom),GapTo)+1) from ClemvorGapTable where GapState in (0,2) "
        "group by LineID,DeviceNumber,GapState",
        [&](const store::RowView& r) {
            // The first access creates the device's pair with zeros, so a device with gaps in only
            // one state has 0 for the other. A negative sum, possible when RefillFrom lies behind
            // GapTo, counts as 0.
            auto& g = minutes[{r.toInt(0), r.toInt(1)}];
            long long m = std::max(0LL, std::atoll(std::string(r.text(3)).c_str()));
            (r.toInt(2) == 0 ? g.first : g.second) += m;
        });
    if (!ok) return std::nullopt;
    return minutes;
}

namespace {

// A copy of what the metrics need from a device, so that the database is queried and the text
// written after the table's read has ended.
struct DeviceFigures {
    int lineId = 0, number = 0, interval = 1;
    std::string name;
    acquisition::DeviceStatus status = acquisition::DeviceStatus::Stopped;
    std::optional<double> v1, v2;
    std::int64_t lastRecord = 0;
};

}  // namespace

std::string metricsText(const WebSources& sources, store::Session& session, std::time_t now) {
    std::vector<DeviceFigures> devices;
    std::vector<std::pair<int, bool>> lines;
    sources.table.read([&](const acquisition::LineTableData& t) {
        // Lines are walked by slot and not through their devices, so a line without devices gets
        // its torlax_line_open as well. A web service line counts as open whatever portOpen says.
        for (int l = 0; l < t.lineSlotsUsed(); ++l) {
            const acquisition::LineSlot& line = t.line(l);
            lines.emplace_back(line.lineId, line.isWebService() || line.portOpen != 0);
        }
        forEachDevice(t, [&](const acquisition::LineSlot& line, const acquisition::DeviceSlot& d) {
            DeviceFigures f;
            f.lineId = line.lineId;
            f.number = d.number;
            // At least 1, because the gap minutes are divided by it below.
            f.interval = std::max(1, d.recordInterval);
            f.name = d.deviceName;
            f.status = d.status;
            f.v1 = shownValue(d.value1);
            f.v2 = d.probeType == 1 ? std::nullopt : shownValue(d.value2);
            f.lastRecord = d.lastRecordTime;
            devices.push_back(std::move(f));
        });
    });

    // Minutes in open gaps and in gaps given up, per device.
    GapMinutes gapMinutes;
    bool databaseUp = session.isOpen();
    if (databaseUp) {
        // The namespace is needed because the local variable gapMinutes hides the function of that
        // name.
        auto gaps = web::gapMinutes(session);
        if (gaps) gapMinutes = std::move(*gaps);
        // A station without a gap table yet has no gaps; the server is up all the same.
        else
            databaseUp = session.exec("select 1");
    }

    std::string out;
    // The text format wants the samples of one metric together behind its HELP and TYPE lines.
    // That is why the devices are walked once per metric and not once for all.
    auto header = [&](const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    // Gives the labels without their braces, so that torlax_reading can add name and channel to
    // them.
    auto dev = [](const DeviceFigures& f) {
        return "line=\"" + std::to_string(f.lineId) + "\",device=\"" + std::to_string(f.number) + "\"";
    };
    header("torlax_reading", "gauge", "Current value of a device channel.");
    for (const auto& f : devices) {
        const std::optional<double>* v[2] = {&f.v1, &f.v2};
        for (int c = 0; c < 2; ++c) {
            // A channel without a valid reading gets no sample at all; a number here would be
            // taken as a measurement.
            if (!*v[c]) continue;
            out += "torlax_reading{" + dev(f) + ",name=\"" + labelValue(f.name) + "\",channel=\"" +
                   std::to_string(c + 1) + "\"} " + jsonNumber(**v[c]) + "\n";
        }
    }
    header("torlax_device_alarm", "gauge", "1 while the device is in alarm.");
    for (const auto& f : devices)
        out += "torlax_device_alarm{" + dev(f) + "} " +
               (f.status == acquisition::DeviceStatus::Alarm ? "1" : "0") + "\n";
    header("torlax_device_answering", "gauge", "1 while the device answers its host.");
    for (const auto& f : devices) {
        bool answering =
            f.status != acquisition::DeviceStatus::NoAnswer && f.status != acquisition::DeviceStatus::Stopped;
        out += "torlax_device_answering{" + dev(f) + "} " + (answering ? "1" : "0") + "\n";
    }
    header("torlax_record_age_seconds", "gauge", "Seconds since the device's last stored record.");
    // A device without a record has no age and is left out. A record time ahead of this clock
    // gives 0 instead of a negative age.
    for (const auto& f : devices)
        if (f.lastRecord > 0)
            out += "torlax_record_age_seconds{" + dev(f) + "} " +
                   std::to_string(std::max<std::int64_t>(0, now - f.lastRecord)) + "\n";
    header("torlax_records_missing", "gauge", "Records in open gaps, still to be fetched from the logger.");
    for (const auto& f : devices) {
        // Minutes become records by whole division: 50 minutes at an interval of 15 are 3 records.
        // A device without gaps reports 0, but with the database down the sample is left out, so
        // that an outage doesn't look like a station without gaps.
        auto it = gapMinutes.find({f.lineId, f.number});
        long long minutes = it == gapMinutes.end() ? 0 : it->second.first;
        if (databaseUp)
            out += "torlax_records_missing{" + dev(f) + "} " + std::to_string(minutes / f.interval) + "\n";
    }
    header("torlax_records_lost_total", "counter", "Records the logger no longer held when fetched.");
    for (const auto& f : devices) {
        // The second figure of the pair, the gaps in state 2, by the same division and also left
        // out while the database is down.
        auto it = gapMinutes.find({f.lineId, f.number});
        long long minutes = it == gapMinutes.end() ? 0 : it->second.second;
        if (databaseUp)
            out += "torlax_records_lost_total{" + dev(f) + "} " + std::to_string(minutes / f.interval) + "\n";
    }
    header("torlax_line_open", "gauge", "1 while the line's port is open.");
    for (const auto& [id, open] : lines)
        out += "torlax_line_open{line=\"" + std::to_string(id) + "\"} " + (open ? "1" : "0") + "\n";
    header("torlax_database_up", "gauge", "1 while the station reaches its database.");
    out += std::string("torlax_database_up ") + (databaseUp ? "1" : "0") + "\n";
    header("torlax_cloud_link_up", "gauge", "1 while the station link to the cloud server is connected.");
    // A station without a cloudLinkUp function reports 0, the same as one whose link is down.
    out += std::string("torlax_cloud_link_up ") + (sources.cloudLinkUp && sources.cloudLinkUp() ? "1" : "0") +
           "\n";
    header("torlax_records_stored_total", "counter", "Records stored by the scan passes since the start.");
    // Read from a counter in memory, so it is available even while the database is not.
    out += "torlax_records_stored_total " + std::to_string(sources.state.lastPass.recordsStoredTotal.load()) +
           "\n";
    return out;
}

}  // namespace web
