// What the chart's records cost over a year: GET
// /api/v1/devices/1:1/records?points=2000 over a year of minute rows
// (525,600, made in the database) through the real web server, against the
// `mariadb` client fetching the same rows raw (--batch --quick, output to
// /dev/null). Medians of five runs each and their ratio (goal: 0.5 at most),
// and the same answer computed from the rows alone (as a central copy,
// which has no stored hours of its own, reads it).
//
//   web_records_bench [runs]   (default 5)
//
// Environment as for the other station benchmarks (bench/common/bench_station.h):
// MYSQL_UNIX_PORT, TORLAX_BENCH_DB_USER / _PASSWORD (else TORLAX_TEST_DB_*).
#include "common/bench_station.h"
#include "common/web_rig.h"

#include "admin/rights.h"
#include "store/record_hours.h"
#include "store/tables.h"
#include "web/web_server.h"

#include <curl/curl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string timeText(std::time_t t) {
    char b[32];
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!bench_station::prepare("torlax_bench_web", "web-records-bench") || !bench_station::freshDatabase())
        return 1;
    store::Session db;
    if (!db.open()) return 1;
    db.exec(store::schema::createRecordTable(1001));
    const std::time_t now = std::time(nullptr) / 60 * 60;
    const std::time_t from = now - 365 * 86400 + 60;
    if (!db.exec("insert into Clemvordatatable_1001 (RecordDataTime,CHL1,CHL2) select from_unixtime(" +
                 std::to_string(now) +
                 " - seq * 60), 4 + 3 * sin(seq / 90), 60 + 10 * cos(seq / 200) "
                 "from seq_0_to_525599")) {
        std::fprintf(stderr, "cannot fill the year: %s\n", db.lastError().c_str());
        return 1;
    }
    const std::string rows = db.query("select count(*) from Clemvordatatable_1001").first().text(0);
    // The station keeps the hours as it writes each record; rows filled by
    // SQL get theirs from one build over the whole table, as the first long
    // chart of a table written before the hours existed does.
    auto b0 = bench_station::SteadyClock::now();
    if (!store::record_hours::rebuild(db, 1001)) {
        std::fprintf(stderr, "cannot build the hours: %s\n", db.lastError().c_str());
        return 1;
    }
    const double build = bench_station::msSince(b0);

    acquisition::LineTable table;
    acquisition::AcquisitionState state;
    table.write([](acquisition::LineTableData& t) {
        t.lineCount = 1;
        t.lines[0].lineId = 1;
        t.lines[0].deviceCount = 1;
        t.lines[0].devices[0].number = 1;
        t.lines[0].devices[0].deviceLineId = 1;
        t.lines[0].devices[0].deviceName = "冷库一号";
    });
    auto server = bench_web::startServer(table, state);
    if (!server) return 1;
    const std::string cookie =
        std::string(web::kSessionCookie) + "=" + server->sessions().create("bench", users::Rights::all());
    auto encoded = [](std::string s) {
        s.replace(s.find(' '), 1, "%20");
        return s;
    };
    const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) +
                            "/api/v1/devices/1:1/records?from=" + encoded(timeText(from)) +
                            "&to=" + encoded(timeText(now)) + "&points=2000";
    curl_global_init(CURL_GLOBAL_ALL);
    CURL* c = curl_easy_init();
    std::string body;
    bench_web::prepareGet(c, url, cookie, body);
    std::vector<double> web, client;
    long status = 0;
    std::size_t points = 0;
    for (int i = 0; i < runs; ++i) {
        body.clear();
        auto t0 = bench_station::SteadyClock::now();
        if (curl_easy_perform(c) != CURLE_OK) return 1;
        web.push_back(bench_station::msSince(t0));
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            std::fprintf(stderr, "records answered %ld: %s\n", status, body.c_str());
            return 1;
        }
        points = static_cast<std::size_t>(std::count(body.begin(), body.end(), '[')) - 1;
    }
    curl_easy_cleanup(c);
    // The same answer read from the rows alone, as a central copy does.
    std::vector<double> rowsOnly;
    for (int i = 0; i < runs; ++i) {
        auto t0 = bench_station::SteadyClock::now();
        auto text = web::recordsJson(db, 1, 1, from, now, 2000, false);
        rowsOnly.push_back(bench_station::msSince(t0));
        if (!text || *text != body) {
            std::fprintf(stderr, "the answer from the rows differs from the one from the hours\n");
            return 1;
        }
    }

    // The client as an operator would run it; the password in its environment, not its arguments.
    ::setenv("MYSQL_PWD", bench_station::env("TORLAX_BENCH_DB_PASSWORD", "TORLAX_TEST_DB_PASSWORD").c_str(),
             1);
    const std::string user = bench_station::env("TORLAX_BENCH_DB_USER", "TORLAX_TEST_DB_USER");
    const std::string sql = "select RecordDataTime,CHL1,CHL2 from " + store::databaseName() +
                            ".Clemvordatatable_1001 where RecordDataTime>='" + timeText(from) +
                            "' and RecordDataTime<='" + timeText(now) + "' order by RecordDataTime";
    for (int i = 0; i < runs; ++i) {
        auto t0 = bench_station::SteadyClock::now();
        pid_t pid = fork();
        if (pid == 0) {
            if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
            const char* socket = std::getenv("MYSQL_UNIX_PORT");
            execlp("mariadb", "mariadb", "--batch", "--quick", ("--user=" + user).c_str(),
                   ("--socket=" + std::string(socket ? socket : "")).c_str(), "-e", sql.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        client.push_back(bench_station::msSince(t0));
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            std::fprintf(stderr, "the mariadb client failed\n");
            return 1;
        }
    }
    std::printf("web_records_bench: %s minute rows over a year, %d runs each\n", rows.c_str(), runs);
    std::printf("  building the hours once     %8.1f ms  (a table written before they existed)\n", build);
    std::printf("  GET records?points=2000     median %8.1f ms  (%zu points, %zu bytes)\n", median(web),
                points, body.size());
    std::printf("  the same from the rows only median %8.1f ms  (a central copy; ratio %.3f)\n",
                median(rowsOnly), median(rowsOnly) / median(client));
    std::printf("  mariadb client, rows raw    median %8.1f ms\n", median(client));
    std::printf("  ratio %.3f  (goal <= 0.5)\n", median(web) / median(client));
    server.reset();
    bench_station::dropDatabase();
    return 0;
}
