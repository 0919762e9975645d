// "TORLAX --central": the web view over every site_NAME database of a
// central server that replication fills. Read-only: each site's station is
// the only writer of its rows, so nothing here changes them. The accounts
// that may sign in are those of the central server's own station database
// (the one data.kfg names), never a site's: a site's administrator must not
// decide who reads every other site.
#pragma once

#include "site_summary_cache.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {
class Session;
}

namespace web {

inline constexpr const char* kSiteDatabasePrefix = "site_";

// A name as torlax-central gives it to a site: 1 to 32 lower-case letters,
// digits or _, starting with a letter.
bool validSiteName(std::string_view name);

// The NAMEs of the server's site_NAME databases (valid names only), sorted;
// empty when the statement failed.
std::optional<std::vector<std::string>> siteNames(store::Session& session);

// Makes site_NAME the session's database; false for a name that is not
// valid or a database that is not there.
bool useSite(store::Session& session, const std::string& name);

// Every site of the session's server with its devices in use, its
// unacknowledged alarm records and its newest record, read by a few
// sessions side by side; empty when a statement failed.
std::optional<SiteSummaries> readSiteSummaries(store::Session& session);

// [{"site":"NAME","devices":N,"alarms":N,"newest":"YYYY-MM-DD HH:MM:SS","lag_seconds":S,"stale":B}]
// of `sites`: devices in use, unacknowledged alarm records, the newest
// record of any device (null: none), the replication connection NAME's
// seconds behind as the session reads it now (null: unknown), and whether
// that newest record is older than two record intervals of the site's most
// frequent device at `now`.
std::string sitesJson(store::Session& session, const SiteSummaries& sites, std::time_t now);

// The station's /api/v1/devices answer for the session's site database,
// each device's values and time taken from its newest record; its state
// "alarm" when that record is an alarm record, "no_answer" when there is
// none or it is older than two of the device's record intervals at `now`,
// else "normal". Empty when a statement failed.
std::optional<std::string> siteDevicesJson(store::Session& session, std::time_t now);
// Whether the session's site database has the device in use.
bool siteHasDevice(store::Session& session, int lineId, int number);
// The station's /api/v1/devices/L:D answer (name, limits, probe) from the
// session's site database; empty when the device is not in use there.
std::optional<std::string> siteDeviceInfoJson(store::Session& session, int lineId, int number);
// The station's /api/v1/alarms answer for the session's site database: the
// unacknowledged alarm records of every device in use, newest first per
// device. Empty when a statement failed.
std::optional<std::string> siteAlarmsJson(store::Session& session);

// The Prometheus text over every site of the session's server: the
// station's per-device metrics with a `site` label, as far as the site's
// rows tell them (the newest record gives the reading, the alarm and the
// answering), each site's replication lag, and whether the central server
// is up. Empty when a statement failed.
std::optional<std::string> centralMetricsText(store::Session& session, std::time_t now);

// The page served at "/" ("overview") and "/sites/NAME/" ("site") of the
// central server: the station's page, told so and told its site's path.
std::string centralPage(std::string_view page, std::string_view site);

inline constexpr int kCentralExitOk = 0;             // ended by a signal
inline constexpr int kCentralExitNoWebView = 1;      // [Web] Enabled=0, or the server did not start
inline constexpr int kCentralExitNoCredentials = 2;  // data.kfg missing or unreadable
inline constexpr int kCentralExitNoDatabase = 3;     // the central server cannot be used

// Serves the web view of the settings file at `settingsPath` over the
// central server of data.kfg until SIGINT or SIGTERM; logs to standard error.
int runCentral(const std::string& settingsPath);

}  // namespace web
