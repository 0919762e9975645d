#include "web_central.h"

#include "web_pages.h"
#include "web_server.h"

#include "acquisition/device_code.h"
#include "alarms/alarm_ack.h"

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
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace web {

namespace {

constexpr float kMissing = 1000.0f;  // a channel without a valid reading

std::string oneDecimal(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%0.1f", v);
    return text;
}

std::string value(double v) {
    if (v == kMissing || !std::isfinite(v)) return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

struct SiteDevice {
    int line = 0, number = 0, probe = 0, interval = 0;  // interval in minutes
    std::string name;
    // From its record table: the newest record (time empty: none yet), and
    // the unacknowledged alarm records.
    std::string time;
    double v1 = kMissing, v2 = kMissing;
    bool alarm = false;
    long long unacknowledged = 0;
};

// Devices a statement over record tables takes at a time: each opens two
// tables, and the server's table cache should hold them all.
constexpr std::size_t kDevicesPerStatement = 200;

std::string lowerCase(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

// The record tables of the site database, in lower case (as the binary log
// names them where the server stores names so).
std::optional<std::set<std::string>> recordTables(store::Session& db) {
    store::Result t = db.query("show tables like 'clemvordatatable\\_%'");
    if (!t.ok) return std::nullopt;
    std::set<std::string> tables;
    for (const store::Row& row : t.rows) tables.insert(lowerCase(row.text(0)));
    return tables;
}

// The newest record and the unacknowledged alarm count of stored[from, to),
// in one statement; false when it failed.
bool readNewest(store::Session& db, const std::vector<SiteDevice*>& stored, std::size_t from,
                std::size_t to) {
    const std::string alarm = store::records::alarmRecordCondition();
    std::string sql;
    for (std::size_t i = from; i < to; ++i) {
        const std::string table =
            store::recordTableName(acquisition::recordTableNumber(stored[i]->line, stored[i]->number));
        if (!sql.empty()) sql += " union all ";
        // The newest record by the primary key (no row when the table is
        // empty, and then no alarm record either); the count runs for
        // that one row only.
        sql += "(select " + std::to_string(i) +
               ",date_format(RecordDataTime,'%Y-%m-%d %H:%i:%s'),CHL1,CHL2,"
               "AlarmSign,(select count(*) from " +
               table + " where " + alarm + " and checksign='0') from " + table +
               " order by RecordDataTime desc limit 1)";
    }
    store::Result n = db.query(sql);
    if (!n.ok) return false;
    for (const store::Row& row : n.rows) {
        std::size_t i = static_cast<std::size_t>(row.toInt(0));
        if (i < from || i >= to) continue;
        SiteDevice& d = *stored[i];
        d.time = row.text(1);
        d.v1 = row.isNull(2) ? kMissing : row.toDouble(2);
        d.v2 = row.isNull(3) ? kMissing : row.toDouble(3);
        const std::string& sign = row.text(4);
        d.alarm = !sign.empty() && sign != "0" && sign != "A";
        d.unacknowledged = std::atoll(row.text(5).c_str());
    }
    return true;
}

// The site database's devices in use, each with its newest record and its
// unacknowledged alarm records, in a few statements for the whole site (a
// round trip per device would make the overview of many sites slow). Empty
// when a statement failed; a site whose device table has not arrived yet
// fails with a missing-table error.
std::optional<std::vector<SiteDevice>> devices(store::Session& db) {
    store::Result r =
        db.query(std::string("select LineID,DeviceNumber,DeviceName,DeviceProbeType,RecordInter from ") +
                 store::kDeviceTable + " where DeviceEraseSign=0 order by LineID,DeviceNumber");
    if (!r.ok) return std::nullopt;
    std::vector<SiteDevice> out;
    for (const store::Row& row : r.rows) {
        SiteDevice d;
        d.line = row.toInt(0);
        d.number = row.toInt(1);
        d.probe = row.toInt(3);
        d.interval = row.toInt(4);
        d.name = row.text(2);
        out.push_back(std::move(d));
    }
    // A device that has stored nothing has no table yet: no record, not a failure.
    auto tables = recordTables(db);
    if (!tables) return std::nullopt;
    std::vector<SiteDevice*> stored;
    for (SiteDevice& d : out)
        if (tables->count(
                lowerCase(store::recordTableName(acquisition::recordTableNumber(d.line, d.number)))))
            stored.push_back(&d);
    for (std::size_t from = 0; from < stored.size(); from += kDevicesPerStatement)
        if (!readNewest(db, stored, from, std::min(stored.size(), from + kDevicesPerStatement)))
            return std::nullopt;
    return out;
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

namespace {

// A site as the overview and the metrics show it.
struct Site {
    std::string name;
    std::vector<SiteDevice> devices;
    long long alarms = 0;
    std::string newest;  // empty: no record yet
    int shortest = 1;    // record interval of the most frequent device, minutes
};

bool siteStale(std::size_t devices, const std::string& newest, int shortest, std::time_t now) {
    return devices > 0 && olderThanTwoIntervals(newest, shortest, now);
}

std::optional<Site> site(store::Session& session, const std::string& name) {
    if (!useSite(session, name)) return std::nullopt;
    Site s;
    s.name = name;
    auto list = devices(session);
    if (!list) {
        // A site whose first tables have not arrived yet.
        if (!store::isMissingDatabaseOrTable(session.lastErrorNumber())) return std::nullopt;
        list.emplace();
    }
    s.devices = std::move(*list);
    int shortest = INT_MAX;
    for (const SiteDevice& d : s.devices) {
        s.newest = std::max(s.newest, d.time);
        shortest = std::min(shortest, std::max(1, d.interval));
        s.alarms += d.unacknowledged;
    }
    s.shortest = s.devices.empty() ? 1 : shortest;
    return s;
}

const char* deviceState(const SiteDevice& d, std::time_t now) {
    if (d.time.empty() || olderThanTwoIntervals(d.time, d.interval, now)) return "no_answer";
    return d.alarm ? "alarm" : "normal";
}

// Sessions that read the sites side by side: most of the time goes to the
// server opening each site's tables, which several connections share out.
constexpr std::size_t kSiteReaders = 4;

// Every site of `names` read by up to kSiteReaders sessions (the first is
// `session`), with its gap minutes when `gaps` is given; empty when any
// failed.
std::optional<std::vector<Site>> readSites(store::Session& session, const std::vector<std::string>& names,
                                           std::vector<std::optional<GapMinutes>>* gaps) {
    std::vector<std::optional<Site>> sites(names.size());
    if (gaps) gaps->assign(names.size(), std::nullopt);
    auto readEvery = [&](store::Session& db, std::size_t first) {
        for (std::size_t i = first; i < names.size(); i += kSiteReaders) {
            sites[i] = site(db, names[i]);
            if (!sites[i]) return;
            // A site without a gap table yet has no gaps.
            if (gaps) (*gaps)[i] = gapMinutes(db);
        }
    };
    std::vector<std::thread> readers;
    for (std::size_t r = 1; r < std::min(kSiteReaders, names.size()); ++r)
        readers.emplace_back([&, r] {
            store::Session db;
            if (db.open()) readEvery(db, r);
        });
    readEvery(session, 0);
    for (std::thread& t : readers) t.join();
    std::vector<Site> out;
    for (auto& s : sites) {
        if (!s) return std::nullopt;
        out.push_back(std::move(*s));
    }
    return out;
}

}  // namespace

std::optional<SiteSummaries> readSiteSummaries(store::Session& session) {
    auto names = siteNames(session);
    if (!names) return std::nullopt;
    auto sites = readSites(session, *names, nullptr);
    if (!sites) return std::nullopt;
    SiteSummaries out;
    for (const Site& one : *sites)
        out.push_back({one.name, one.devices.size(), one.alarms, one.newest, one.shortest});
    return out;
}

std::string sitesJson(store::Session& session, const SiteSummaries& sites, std::time_t now) {
    // The lag is one statement for every site, read fresh for each answer.
    const auto lag = replicationLag(session);
    std::string out = "[";
    for (const SiteSummary& one : sites) {
        auto l = lag.find(one.name);
        if (out.size() > 1) out.push_back(',');
        out += "{\"site\":" + jsonString(one.name) + ",\"devices\":" + std::to_string(one.devices) +
               ",\"alarms\":" + std::to_string(one.alarms) +
               ",\"newest\":" + (one.newest.empty() ? "null" : jsonString(one.newest)) +
               ",\"lag_seconds\":" + (l == lag.end() ? "null" : std::to_string(l->second)) + ",\"stale\":" +
               (siteStale(one.devices, one.newest, one.shortestInterval, now) ? "true" : "false") + "}";
    }
    out.push_back(']');
    return out;
}

std::optional<std::string> siteDevicesJson(store::Session& session, std::time_t now) {
    auto list = devices(session);
    if (!list) return std::nullopt;
    std::string out = "[";
    for (const SiteDevice& d : *list) {
        if (out.size() > 1) out.push_back(',');
        out += "{\"line\":" + std::to_string(d.line) + ",\"device\":" + std::to_string(d.number) +
               ",\"name\":" + jsonString(d.name) + ",\"state\":\"" + deviceState(d, now) + "\",\"values\":[" +
               value(d.v1) + "," + (d.probe == 1 ? "null" : value(d.v2)) +
               "],\"time\":" + jsonString(d.time) + ",\"probe\":" + std::to_string(d.probe) + "}";
    }
    out.push_back(']');
    return out;
}

std::optional<std::string> siteDeviceInfoJson(store::Session& session, int lineId, int number) {
    store::Result r = session.queryBound(
        std::string("select DeviceName,CHL1Lower,CHL1Upper,CHL2Lower,CHL2Upper,"
                    "CHL1Enable,CHL2Enable,DeviceProbeType from ") +
            store::kDeviceTable + " where DeviceEraseSign=0 and LineID=? and DeviceNumber=? limit 1",
        {lineId, number});
    if (!r.ok || r.empty()) return std::nullopt;
    const store::Row& row = r.first();
    return "{\"line\":" + std::to_string(lineId) + ",\"device\":" + std::to_string(number) +
           ",\"name\":" + jsonString(row.text(0)) + ",\"limits\":[[" + value(row.toDouble(1)) + "," +
           value(row.toDouble(2)) + "],[" + value(row.toDouble(3)) + "," + value(row.toDouble(4)) +
           "]],\"enabled\":[" + (row.toInt(5) ? "true" : "false") + "," + (row.toInt(6) ? "true" : "false") +
           "],\"probe\":" + std::to_string(row.toInt(7)) + "}";
}

std::optional<std::string> siteAlarmsJson(store::Session& session) {
    auto list = devices(session);
    if (!list) return std::nullopt;
    std::string out = "[";
    for (const SiteDevice& d : *list) {
        if (d.unacknowledged == 0) continue;
        store::Result r =
            store::records::unacknowledgedAlarms(session, acquisition::recordTableNumber(d.line, d.number));
        if (!r.ok) return std::nullopt;
        for (const store::Row& row : r.rows) {
            if (out.size() > 1) out.push_back(',');
            out += "{\"line\":" + std::to_string(d.line) + ",\"device\":" + std::to_string(d.number) +
                   ",\"name\":" + jsonString(d.name) +
                   ",\"time\":" + jsonString(row.text(store::record_col::RecordDataTime)) + ",\"values\":[" +
                   jsonString(oneDecimal(row.toDouble(store::record_col::CHL1))) + "," +
                   jsonString(oneDecimal(row.toDouble(store::record_col::CHL2))) + "],\"event\":" +
                   jsonString(alarms::alarmEventText(row.text(store::record_col::AlarmSign))) + "}";
        }
    }
    out.push_back(']');
    return out;
}

namespace metrics {

void header(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

std::string label(const Site& s, const SiteDevice& d) {
    return "site=\"" + s.name + "\",line=\"" + std::to_string(d.line) + "\",device=\"" +
           std::to_string(d.number) + "\"";
}

// One line per device of every site.
void eachDevice(const std::vector<Site>& sites,
                const std::function<void(const Site&, const SiteDevice&)>& f) {
    for (const Site& s : sites)
        for (const SiteDevice& d : s.devices) f(s, d);
}

void readings(std::string& out, const std::vector<Site>& sites) {
    header(out, "torlax_reading", "gauge", "Newest recorded value of a device channel at a site.");
    eachDevice(sites, [&](const Site& s, const SiteDevice& d) {
        if (d.time.empty()) return;
        const double v[2] = {d.v1, d.probe == 1 ? kMissing : d.v2};
        for (int c = 0; c < 2; ++c)
            if (v[c] != kMissing && std::isfinite(v[c]))
                out += "torlax_reading{" + label(s, d) + ",name=\"" + labelValue(d.name) + "\",channel=\"" +
                       std::to_string(c + 1) + "\"} " + value(v[c]) + "\n";
    });
}

void states(std::string& out, const std::vector<Site>& sites, std::time_t now) {
    header(out, "torlax_device_alarm", "gauge",
           "1 while the newest record of the device at a site is an alarm record.");
    eachDevice(sites, [&](const Site& s, const SiteDevice& d) {
        out += "torlax_device_alarm{" + label(s, d) + "} " +
               (deviceState(d, now) == std::string("alarm") ? "1" : "0") + "\n";
    });
    header(out, "torlax_device_answering", "gauge",
           "1 while the device at a site records within two record intervals.");
    eachDevice(sites, [&](const Site& s, const SiteDevice& d) {
        out += "torlax_device_answering{" + label(s, d) + "} " +
               (deviceState(d, now) == std::string("no_answer") ? "0" : "1") + "\n";
    });
    header(out, "torlax_record_age_seconds", "gauge", "Seconds since the device's newest record at a site.");
    eachDevice(sites, [&](const Site& s, const SiteDevice& d) {
        if (auto t = parseTime(d.time))
            out += "torlax_record_age_seconds{" + label(s, d) + "} " +
                   std::to_string(std::max<std::time_t>(0, now - *t)) + "\n";
    });
}

void gapCounts(std::string& out, const std::vector<Site>& sites,
               const std::map<std::string, GapMinutes>& gaps, const char* metric, bool open) {
    eachDevice(sites, [&](const Site& s, const SiteDevice& d) {
        auto g = gaps.find(s.name);
        if (g == gaps.end()) return;
        auto it = g->second.find({d.line, d.number});
        long long minutes = it == g->second.end() ? 0 : open ? it->second.first : it->second.second;
        out += std::string(metric) + "{" + label(s, d) + "} " +
               std::to_string(minutes / std::max(1, d.interval)) + "\n";
    });
}

void siteFigures(std::string& out, const std::vector<Site>& sites,
                 const std::map<std::string, long long>& lag, std::time_t now) {
    header(out, "torlax_site_replication_lag_seconds", "gauge",
           "Seconds the central copy of a site is behind the site.");
    for (const Site& s : sites) {
        auto l = lag.find(s.name);
        if (l != lag.end())
            out += "torlax_site_replication_lag_seconds{site=\"" + s.name + "\"} " +
                   std::to_string(l->second) + "\n";
    }
    header(out, "torlax_site_stale", "gauge",
           "1 while the newest record of a site is older than two record intervals.");
    for (const Site& s : sites)
        out += "torlax_site_stale{site=\"" + s.name + "\"} " +
               (siteStale(s.devices.size(), s.newest, s.shortest, now) ? "1" : "0") + "\n";
}

}  // namespace metrics

std::optional<std::string> centralMetricsText(store::Session& session, std::time_t now) {
    auto names = siteNames(session);
    if (!names) return std::nullopt;
    const auto lag = replicationLag(session);
    std::vector<std::optional<GapMinutes>> gapList;
    auto read = readSites(session, *names, &gapList);
    if (!read) return std::nullopt;
    const std::vector<Site>& sites = *read;
    std::map<std::string, GapMinutes> gaps;
    for (std::size_t i = 0; i < sites.size(); ++i)
        if (gapList[i]) gaps[sites[i].name] = std::move(*gapList[i]);
    std::string out;
    metrics::readings(out, sites);
    metrics::states(out, sites, now);
    metrics::header(out, "torlax_records_missing", "gauge",
                    "Records in open gaps at a site, still to be fetched from the logger.");
    metrics::gapCounts(out, sites, gaps, "torlax_records_missing", true);
    metrics::header(out, "torlax_records_lost_total", "counter",
                    "Records the logger at a site no longer held when fetched.");
    metrics::gapCounts(out, sites, gaps, "torlax_records_lost_total", false);
    metrics::siteFigures(out, sites, lag, now);
    metrics::header(out, "torlax_database_up", "gauge", "1 while the central server is reached.");
    out += "torlax_database_up 1\n";
    return out;
}

std::string centralPage(std::string_view page, std::string_view site) {
    const Asset* index = findAsset("/");
    std::string html(index->body);
    // The page script reads these; a site name is valid, so it needs no escaping.
    std::string attributes = " data-central=\"" + std::string(page) + "\"";
    if (!site.empty())
        attributes +=
            " data-site=\"" + std::string(site) + "\" data-api-base=\"/sites/" + std::string(site) + "\"";
    auto at = html.find("<html");
    if (at != std::string::npos) html.insert(at + 5, attributes);
    return html;
}

bool siteHasDevice(store::Session& session, int lineId, int number) {
    store::Result r =
        session.queryBound(std::string("select 1 from ") + store::kDeviceTable +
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
    auto server =
        WebServer::start(readWebSettings(settingsPath), WebSources{table, state, {}, {}, {}}, options);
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
