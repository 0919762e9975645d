// What the sites overview of "TORLAX --central" costs: GET /api/v1/sites
// through the real server (read-only central mode) over SITES site_NAME
// databases made by a generator, each with DEVICES devices and a day of
// minute records per device (a few of them unacknowledged alarm records),
// as replication leaves them. Also GET /metrics over the same sites. Median
// and slowest of RUNS requests each, one every GAP milliseconds as a page
// polling the overview asks (goal for /api/v1/sites with 100 sites: 50 ms at
// most). The overview answers from the site summaries read in the
// background, so its first request (which waits for the first read) is
// printed apart, with the time of one whole read of every site.
//
//   central_sites_bench [sites=100] [devices=20] [runs=20] [gap=250]
//
// Environment as for the other station benchmarks (bench/common/bench_station.h):
// MYSQL_UNIX_PORT, TORLAX_BENCH_DB_USER / _PASSWORD (else TORLAX_TEST_DB_*).
// The site databases are dropped again at the end (kept with
// TORLAX_BENCH_KEEP=1, for a look with the mariadb client).
//
// The figure depends on the server holding every site's hot pages (the
// newest leaf and the alarm index of each record table, about 64 KiB a
// device) in its buffer pool and every table in its caches: give it
// innodb_buffer_pool_size, innodb_open_files, table_open_cache and
// table_definition_cache to match, as a central server needs them anyway
// (the fixture's 64 MiB pool and 2,000 open files are too few for 2,000
// record tables).
#include "common/bench_station.h"

#include "admin/rights.h"
#include "store/schema.h"
#include "store/tables.h"
#include "web/web_central.h"
#include "web/web_server.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

std::size_t keep(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Milliseconds of each of `runs` GETs of `url`, `gapMs` apart; the last
// body in `body`.
std::vector<double> timedGets(const std::string& url, const std::string& cookie, int runs, int gapMs,
                              std::string& body, long& status) {
    std::vector<double> ms;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_COOKIE, cookie.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    for (int i = 0; i < runs; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        body.clear();
        auto t0 = bench_station::SteadyClock::now();
        curl_easy_perform(c);
        ms.push_back(bench_station::msSince(t0));
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    return ms;
}

std::string siteDatabase(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "site_bench%03d", i);
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    const int sites = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int devices = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 999) : 20;
    const int runs = argc > 3 ? std::max(2, std::atoi(argv[3])) : 20;
    const int gapMs = argc > 4 ? std::max(0, std::atoi(argv[4])) : 250;
    if (!bench_station::prepare("torlax_bench_central", "central-sites-bench") ||
        !bench_station::freshDatabase())
        return 1;
    store::Session db;
    if (!db.open()) return 1;

    // The generator: per site a device table and a record table per device,
    // a day of minute rows up to now, every 500th an unacknowledged alarm.
    auto t0 = bench_station::SteadyClock::now();
    const std::string now = std::to_string(std::time(nullptr) / 60 * 60);
    for (int s = 1; s <= sites; ++s) {
        const std::string site = siteDatabase(s);
        std::string device = store::schema::createDeviceTable();
        device.replace(device.find(store::kDeviceTable), std::string(store::kDeviceTable).size(),
                       site + "." + store::kDeviceTable);
        if (!db.exec("drop database if exists " + site) || !db.exec("create database " + site) ||
            !db.exec(device)) {
            std::fprintf(stderr, "cannot make %s: %s\n", site.c_str(), db.lastError().c_str());
            return 1;
        }
        std::string rows;
        for (int d = 1; d <= devices; ++d)
            rows += std::string(rows.empty() ? "" : ",") + "(0,1," + std::to_string(d) + ",'冷库" +
                    std::to_string(d) + "',0,1)";
        if (!db.exec("insert into " + site + "." + store::kDeviceTable +
                     " (DeviceEraseSign,LineID,DeviceNumber,DeviceName,DeviceProbeType,RecordInter) values " +
                     rows))
            return 1;
        db.exec("use " + site);
        for (int d = 1; d <= devices; ++d) {
            const int n = 1000 + d;
            const std::string table = "Clemvordatatable_" + std::to_string(n);
            if (!db.exec(store::schema::createRecordTable(n)) ||
                !db.exec("insert into " + table +
                         " (RecordDataTime,CHL1,CHL2,AlarmSign,checksign) select from_unixtime(" + now +
                         " - seq * 60), 4 + 3 * sin(seq / 90), 60, if(seq % 500 = 7, '2', '0'), 0 from "
                         "seq_0_to_1439")) {
                std::fprintf(stderr, "cannot fill %s.%s: %s\n", site.c_str(), table.c_str(),
                             db.lastError().c_str());
                return 1;
            }
        }
    }
    std::printf("generator: %d sites x %d devices x 1440 records in %.1f s\n", sites, devices,
                bench_station::msSince(t0) / 1000);

    acquisition::LineTable table;
    acquisition::AcquisitionState state;
    web::WebSettings settings;
    settings.enabled = true;
    settings.port = 0;
    settings.bind = "127.0.0.1";
    web::WebServer::Options options;
    options.central = true;
    auto server = web::WebServer::start(settings, {table, state, {}, {}, {}}, options);
    if (!server) return 1;
    const std::string cookie =
        std::string(web::kSessionCookie) + "=" + server->sessions().create("bench", users::Rights::all());
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    curl_global_init(CURL_GLOBAL_ALL);
    {
        // What each background read costs the central server.
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) {
            auto r0 = bench_station::SteadyClock::now();
            if (!web::readSiteSummaries(db)) return 1;
            ms.push_back(bench_station::msSince(r0));
        }
        std::sort(ms.begin(), ms.end());
        std::printf("one read of every site's summary, %d sites x %d devices: median %.1f ms of 5\n", sites,
                    devices, ms[2]);
    }
    for (const char* path : {"/api/v1/sites", "/metrics"}) {
        std::string body;
        long status = 0;
        std::vector<double> ms = timedGets(base + path, cookie, runs, gapMs, body, status);
        if (std::string(path) == "/api/v1/sites") {
            std::printf("GET %s, first request (waits for the first read): %.1f ms\n", path, ms.front());
            ms.erase(ms.begin());
        }
        std::sort(ms.begin(), ms.end());
        long listed = 0;
        if (std::string(path) == "/metrics")
            listed = std::count(body.begin(), body.end(), '\n');
        else
            for (auto at = body.find("\"site\":"); at != std::string::npos;
                 at = body.find("\"site\":", at + 1))
                ++listed;
        std::printf(
            "GET %s, %d sites x %d devices: median %.1f ms, slowest %.1f ms (%zu runs %d ms apart; HTTP "
            "%ld, %zu bytes%s)\n",
            path, sites, devices, ms[ms.size() / 2], ms.back(), ms.size(), gapMs, status, body.size(),
            (", " + std::to_string(listed) + (std::string(path) == "/metrics" ? " lines" : " sites listed"))
                .c_str());
        if (status != 200) std::fprintf(stderr, "%s\n", body.substr(0, 300).c_str());
    }
    if (!std::getenv("TORLAX_BENCH_KEEP"))
        for (int s = 1; s <= sites; ++s) db.exec("drop database if exists " + siteDatabase(s));
    bench_station::dropDatabase();
    return 0;
}
