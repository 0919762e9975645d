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

// What the answers read; every piece may be read from any thread.
struct WebSources {
    const acquisition::LineTable& table;
    const acquisition::AcquisitionState& state;
    // Whether the cloud link is connected; empty: never.
    std::function<bool()> cloudLinkUp;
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

// [{"line":L,"device":D,"name":"…","state":"…","values":[v1,v2],"time":"…"}]
// over every device of every line in use, in the tiles' order.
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
// {"points":[["YYYY-MM-DD HH:MM:SS",v1,v2],…]} of the device's record table
// over [from, to], oldest first, at most `points` entries: when the range
// holds more rows, the database cuts it into points/2 buckets of equal time
// and gives each bucket's extremes. Empty when a statement failed.
std::optional<std::string> recordsJson(store::Session& session, int lineId, int number, std::time_t from,
                                       std::time_t to, int points);

// {"rows":N,"channels":[{"max":x,"min":x,"average":x,"missing":n},…],"mkt":x,
// "seconds":S} of the device's readings over [from, to] (a figure is null
// without a valid reading), as the data page computes them. Empty when the
// statement failed.
std::optional<std::string> statisticsJson(store::Session& session, int lineId, int number, std::time_t from,
                                          std::time_t to);

// The Prometheus text of every metric; `session` open or not (database down).
std::string metricsText(const WebSources& sources, store::Session& session, std::time_t now);

}  // namespace web
