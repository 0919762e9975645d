#include "web_central.h"

#include "web_server.h"

#include "acquisition/device_code.h"
#include "platform/log.h"
#include "store/credential_file.h"
#include "store/records.h"
#include "store/session.h"
#include "store/tables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>

namespace web {

namespace {

constexpr float kMissing = 1000.0f;  // a channel without a valid reading

std::string value(double v) {
    if (v == kMissing || !std::isfinite(v)) return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

struct SiteDevice {
    int line = 0, number = 0, probe = 0, interval = 0;  // interval in minutes
    std::string name;
};

struct Newest {
    std::string time;  // empty: no record yet
    double v1 = kMissing, v2 = kMissing;
    bool alarm = false;
};

std::optional<std::vector<SiteDevice>> devices(store::Session& db) {
    store::Result r = db.query(std::string("select LineID,DeviceNumber,DeviceName,DeviceProbeType,RecordInter from ") +
                               store::kDeviceTable + " where DeviceEraseSign=0 order by LineID,DeviceNumber");
    if (!r.ok) return std::nullopt;
    std::vector<SiteDevice> out;
    for (const store::Row& row : r.rows)
        out.push_back({row.toInt(0), row.toInt(1), row.toInt(3), row.toInt(4), row.text(2)});
    return out;
}

// The device's newest record; empty when a statement failed (a device that
// has stored nothing has no table yet: no record, not a failure).
std::optional<Newest> newest(store::Session& db, const SiteDevice& d) {
    store::Result r = db.query("select date_format(RecordDataTime,'%Y-%m-%d %H:%i:%s'),CHL1,CHL2,AlarmSign from " +
                               store::recordTableName(acquisition::recordTableNumber(d.line, d.number)) +
                               " order by RecordDataTime desc limit 1");
    Newest n;
    if (!r.ok) {
        if (store::isMissingDatabaseOrTable(db.lastErrorNumber())) return n;
        return std::nullopt;
    }
    if (r.empty()) return n;
    const store::Row& row = r.first();
    n.time = row.text(0);
    n.v1 = row.isNull(1) ? kMissing : row.toDouble(1);
    n.v2 = row.isNull(2) ? kMissing : row.toDouble(2);
    const std::string& sign = row.text(3);
    n.alarm = !sign.empty() && sign != "0" && sign != "A";
    return n;
}

// Older than two record intervals of `minutes` (at least one minute) at `now`.
bool olderThanTwoIntervals(const std::string& time, int minutes, std::time_t now) {
    auto t = parseTime(time);
    if (!t) return true;
    return now - *t > 2 * 60 * static_cast<std::time_t>(std::max(1, minutes));
}

// Seconds behind of each replication connection (lower-case name); a
// connection without a figure (stopped, or not yet connected) is absent.
std::map<std::string, long long> replicationLag(store::Session& db) {
    std::map<std::string, long long> lag;
    store::Result r = db.query("SHOW ALL SLAVES STATUS");
    int name = r.column("Connection_name"), behind = r.column("Seconds_Behind_Master");
    if (!r.ok || name < 0 || behind < 0) return lag;
    for (const store::Row& row : r.rows) {
        if (row.isNull(static_cast<std::size_t>(behind))) continue;
        std::string n = row.text(static_cast<std::size_t>(name));
        std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
        lag[n] = std::atoll(row.text(static_cast<std::size_t>(behind)).c_str());
    }
    return lag;
}

}  // namespace

bool validSiteName(std::string_view name) {
    if (name.empty() || name.size() > 32 || name[0] < 'a' || name[0] > 'z') return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::optional<std::vector<std::string>> siteNames(store::Session& session) {
    store::Result r = session.query("show databases like 'site\\_%'");
    if (!r.ok) return std::nullopt;
    std::vector<std::string> names;
    const std::string prefix = kSiteDatabasePrefix;
    for (const store::Row& row : r.rows) {
        std::string name = row.text(0).substr(prefix.size());
        if (validSiteName(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool useSite(store::Session& session, const std::string& name) {
    // The name is checked first: it goes into the statement as it is.
    return validSiteName(name) && session.exec("use `" + std::string(kSiteDatabasePrefix) + name + "`");
}

std::optional<std::string> sitesJson(store::Session& session, std::time_t now) {
    auto names = siteNames(session);
    if (!names) return std::nullopt;
    const auto lag = replicationLag(session);
    std::string out = "[";
    for (const std::string& name : *names) {
        if (!useSite(session, name)) return std::nullopt;
        auto list = devices(session);
        if (!list) {
            // A site whose first tables have not arrived yet.
            if (!store::isMissingDatabaseOrTable(session.lastErrorNumber())) return std::nullopt;
            list.emplace();
        }
        long long alarms = 0;
        std::string latest;
        int shortest = INT_MAX;
        for (const SiteDevice& d : *list) {
            auto n = newest(session, d);
            if (!n) return std::nullopt;
            latest = std::max(latest, n->time);
            shortest = std::min(shortest, std::max(1, d.interval));
            store::Result a = store::records::unacknowledgedAlarms(session, acquisition::recordTableNumber(d.line, d.number));
            if (!a.ok && !store::isMissingDatabaseOrTable(session.lastErrorNumber())) return std::nullopt;
            alarms += static_cast<long long>(a.rowCount());
        }
        const bool stale = !list->empty() && olderThanTwoIntervals(latest, shortest, now);
        auto l = lag.find(name);
        if (out.size() > 1) out.push_back(',');
        out += "{\"site\":" + jsonString(name) + ",\"devices\":" + std::to_string(list->size()) +
               ",\"alarms\":" + std::to_string(alarms) + ",\"newest\":" + (latest.empty() ? "null" : jsonString(latest)) +
               ",\"lag_seconds\":" + (l == lag.end() ? "null" : std::to_string(l->second)) +
               ",\"stale\":" + (stale ? "true" : "false") + "}";
    }
    out.push_back(']');
    return out;
}

std::optional<std::string> siteDevicesJson(store::Session& session, std::time_t now) {
    auto list = devices(session);
    if (!list) return std::nullopt;
    std::string out = "[";
    for (const SiteDevice& d : *list) {
        auto n = newest(session, d);
        if (!n) return std::nullopt;
        const char* state = n->time.empty() || olderThanTwoIntervals(n->time, d.interval, now) ? "no_answer"
                            : n->alarm                                                           ? "alarm"
                                                                                                 : "normal";
        if (out.size() > 1) out.push_back(',');
        out += "{\"line\":" + std::to_string(d.line) + ",\"device\":" + std::to_string(d.number) +
               ",\"name\":" + jsonString(d.name) + ",\"state\":\"" + state + "\",\"values\":[" + value(n->v1) + "," +
               (d.probe == 1 ? "null" : value(n->v2)) + "],\"time\":" + jsonString(n->time) + "}";
    }
    out.push_back(']');
    return out;
}

bool siteHasDevice(store::Session& session, int lineId, int number) {
    store::Result r = session.queryBound(std::string("select 1 from ") + store::kDeviceTable +
                                             " where DeviceEraseSign=0 and LineID=? and DeviceNumber=? limit 1",
                                         {lineId, number});
    return r.ok && !r.empty();
}

int runCentral(const std::string& settingsPath) {
    std::optional<store::Account> account = store::readCredentialFile();
    if (!account) {
        platform::logLine("central: " + store::credentialFilePath() +
                          " is missing or unreadable; store the account with TORLAX --store-credentials");
        return kCentralExitNoCredentials;
    }
    store::setAccount(*account);
    {
        store::Session db;
        if (!db.open() || !siteNames(db)) {
            platform::logLine("central: the central database cannot be used: " + db.lastError());
            return kCentralExitNoDatabase;
        }
    }
    // Blocked before the server's threads start, so they inherit the mask
    // and the signals come to sigwait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    // No acquisition here: the line table stays empty, and nothing is posted.
    acquisition::LineTable table;
    acquisition::AcquisitionState state;
    WebServer::Options options;
    options.central = true;
    auto server = WebServer::start(readWebSettings(settingsPath), WebSources{table, state, {}, {}, {}}, options);
    if (!server) {
        platform::logLine("central: no web view (set Enabled=1 in section [Web] of " + settingsPath + ")");
        return kCentralExitNoWebView;
    }
    platform::logLine("central: serving the sites at " + server->address());
    int signal = 0;
    while (sigwait(&stop, &signal) != 0) {
    }
    platform::logLine("central: stopped");
    return kCentralExitOk;
}

}  // namespace web
