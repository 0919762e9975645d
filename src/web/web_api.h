// What the web view's JSON paths and /metrics answer, apart from HTTP: the
// texts built from the line table, the shared state and the store.
#pragma once

#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace store {
class Session;
}

namespace web {

// The audit trail and the log name sign-ins and changes through the web view so.
inline constexpr const char* kWebViewName = "网页视图";

// How old a device's values are, as its tile on the desk shows it: never
// read, or read `age` ago ("3分钟前") and stale once older than the
// station allows for its record interval and scan period.
struct ReadingLook {
    bool read = false;
    bool stale = false;
    std::string age;
};

// What the answers read, and an acknowledgement writes; every piece may be
// used from any thread.
struct WebSources {
    acquisition::LineTable& table;
    acquisition::AcquisitionState& state;
    // Whether the cloud link is connected; empty: never.
    std::function<bool()> cloudLinkUp;
    // A message without parameters to the acquisition thread, and one to
    // the window (the alarm sound), as an acknowledgement at the desk posts
    // them; empty: none.
    std::function<bool(int)> postToThread;
    std::function<void(int)> postToWindow;
    // The desk's rule for a device of a line with this record interval
    // (minutes) last read at `lastReadTime` (0: never); empty: values
    // count as read when they were, and never as stale.
    std::function<ReadingLook(int recordMinutes, std::int64_t lastReadTime, std::time_t now)> readingLook =
        {};
};

// `text` as a JSON string literal (quotes included). Bytes that are not
// UTF-8 become U+FFFD, so the answer stays valid JSON.
std::string jsonString(std::string_view text);

// A flat JSON object of string members, e.g. {"user":"a","password":"b"}.
// Empty on any syntax error, invalid UTF-8, non-string member or depth.
std::optional<std::map<std::string, std::string>> parseStringObject(std::string_view body);

// The state word of the JSON answers: "normal", "alarm", "cleared",
// "no_answer", "stopped".
const char* stateName(acquisition::DeviceStatus status);

// [{"line":L,"device":D,"name":"…","state":"…","values":[v1,v2],"time":"…",
// "probe":P,"battery":B,"read":R,"stale":S,"age":"…"}] over every device of
// every line in use, in the tiles' order: what a tile on the desk shows
// (probe type, battery state 0..4, the values' age by sources.readingLook at
// `now`). The form without sources has no stale values.
std::string devicesJson(const WebSources& sources, std::time_t now);
std::string devicesJson(const acquisition::LineTable& table);

// {"line":L,"device":D,"name":"…","limits":[[lo1,hi1],[lo2,hi2]],"enabled":[e1,e2],
// "probe":P} of one device; empty when no line in use has it.
std::optional<std::string> deviceInfoJson(const acquisition::LineTable& table, int lineId, int number);

// Local time as "YYYY-MM-DD HH:MM:SS".
std::string formatTime(std::time_t t);
// "YYYY-MM-DD HH:MM:SS" (or without seconds) as local time; empty when not a time.
std::optional<std::time_t> parseTime(std::string_view text);

inline constexpr int kDefaultPoints = 2000;
inline constexpr int kMaxPoints = 100000;

// How recordsJson cuts [from, to] into at most points/2 buckets of equal
// time: the rows of bucket k are those stored at t with
// (to_seconds(t) - to_seconds(origin)) div width = k, on the stored local
// times. A bucket of at least an hour is a whole number of hours from a
// whole hour, so that the stored hours of each table serve it.
struct RecordBuckets {
    std::string origin;   // "YYYY-MM-DD HH:MM:SS"
    long long width = 1;  // seconds
    bool hours = false;   // whole hours
};
RecordBuckets recordBuckets(std::time_t from, std::time_t to, int points);

// {"points":[["YYYY-MM-DD HH:MM:SS",v1,v2],…]} of the device's record table
// over [from, to], oldest first, at most `points` entries (null for a
// missing reading): when the range holds more rows, the database gives each
// bucket of recordBuckets() two points, its lowest values at its first time
// and its highest at its last (one point for a bucket of one row). With
// storedHours the whole hours inside the range come from the stored hours
// of the table (store/record_hours.h), built first when they do not
// describe it; the answer is the same. Empty when a statement failed.
std::optional<std::string> recordsJson(store::Session& session, int lineId, int number, std::time_t from,
                                       std::time_t to, int points, bool storedHours = true);

// {"rows":N,"channels":[{"max":x,"min":x,"average":x,"missing":n},…],"mkt":x,
// "seconds":S} of the device's readings over [from, to] (a figure is null
// without a valid reading), as the data page computes them. Empty when the
// statement failed.
std::optional<std::string> statisticsJson(store::Session& session, int lineId, int number, std::time_t from,
                                          std::time_t to);

// [{"line":L,"device":D,"name":"…","time":"…","values":["v1","v2"],"event":"…"}]:
// the unacknowledged alarm records of every device that may have one (in
// alarm, cleared, or flagged in its row), newest first per device, as the
// desktop's alarm list shows them.
std::string alarmsJson(const acquisition::LineTable& table);

// The desktop's acknowledgement of a device's alarms by `user` with `note`:
// the same statements, the line's alarm output off, the slot back to
// normal, the sound stopped; plus an audit row naming the web view. The
// outcome as HTTP: 200, 404 (no such device) or 503 (not stored).
unsigned acknowledgeAlarms(const WebSources& sources, int lineId, int number, const std::string& user,
                           const std::string& note);

// `v` as a Prometheus label value (backslash, quote and newline escaped).
std::string labelValue(std::string_view v);

// Minutes in open gaps (first) and in gaps given up (second) of each
// (line id, device number), from the gap table of the session's database;
// empty when it cannot be read (also when the table is not there yet).
using GapMinutes = std::map<std::pair<int, int>, std::pair<long long, long long>>;
std::optional<GapMinutes> gapMinutes(store::Session& session);

// The Prometheus text of every metric; `session` open or not (database down).
std::string metricsText(const WebSources& sources, store::Session& session, std::time_t now);

}  // namespace web
