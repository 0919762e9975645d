// "TORLAX --export csv" of a year of one-minute readings of one device
// (525,600 rows) against the mariadb client writing the same rows (the data
// page's statement) to a file, on the same server: the wall time of each
// whole process, run in turn A B A B ..., the median of each and of the
// pair-by-pair ratio, and the bytes the server sent for each. Needs a
// MariaDB server, the mariadb client and the TORLAX beside this program; see
// README.md beside this file.
//
//   export_bench [runs]      (default 5)
#include "common/bench_station.h"
#include "common/station_rows.h"
#include "reports/year_rows.h"

#include "reports/record_query.h"
#include "store/account.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bench_station::msSince;
using bench_station::SteadyClock;

constexpr int kTable = 2007;  // line 2, device 7

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The server's count of bytes sent to all its clients.
double bytesSent(store::Session& s) {
    store::Result r = s.query("show global status like 'Bytes_sent'");
    return r.first().toDouble(1);
}

// Runs `command` through the shell; its wall time in seconds, negative when
// it failed.
double timed(const std::string& command) {
    const auto t0 = SteadyClock::now();
    const int status = std::system(command.c_str());
    const double s = msSince(t0) / 1000.0;
    return status == 0 ? s : -1;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::optional<bench_station::Directories> dirs =
        bench_station::prepare("torlax_bench_export", "torlax-export-bench");
    if (!dirs) return 1;
    if (!bench_station::freshDatabase()) return 1;
    store::Session s;
    if (!s.open()) return 1;
    s.exec(
        "insert into Clemvordevicetable "
        "(DeviceEraseSign,deviceid,LineID,DeviceName,DeviceNumber,DeviceProbeType,"
        "CHL1Enable,CHL1Lower,CHL1Upper,CHL2Enable,CHL2Lower,CHL2Upper) values "
        "(0,1,2,'bench',7,0,1,2,30,1,20,80)");
    if (!bench_rows::insertLine(s, 2, 0, 1, 1)) return 1;
    const std::int64_t newest = *reports::parseTime("2014-12-31 23:59:00");
    if (!reports_test::insertMinuteRows(s, kTable, newest, reports_test::kYearMinutes)) {
        std::fprintf(stderr, "export_bench: insert failed: %s\n", s.lastError().c_str());
        return 1;
    }

    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    const std::string bin = std::filesystem::path(self).parent_path().string();
    const std::string from = "2014-01-01 00:00:00", to = "2014-12-31 23:59:59";
    const std::string torlaxOut = dirs->home + "/year.csv", clientOut = dirs->home + "/year.tsv";
    const store::Account account = *store::installedAccount();
    const char* socket = std::getenv("MYSQL_UNIX_PORT");
    const std::string torlax = bin + "/TORLAX --export csv --device 2:7 --from " + quoted(from) + " --to " +
                               quoted(to) + " --out " + quoted(torlaxOut);
    const std::string statement =
        reports::readingsStatement(kTable, {{2014, 1, 1, 0, 0, 0}, {2014, 12, 31, 23, 59, 59}});
    const std::string client = "MYSQL_PWD=" + quoted(account.password) +
                               " mariadb --no-defaults --batch -u " + quoted(account.user) +
                               (socket ? " -S " + quoted(socket) : std::string()) + " " +
                               store::databaseName() + " -e \"" + statement + "\" > " + quoted(clientOut);

    // Warm the server's caches once.
    if (timed(torlax) < 0 || timed(client) < 0) {
        std::fprintf(stderr, "export_bench: a command failed:\n  %s\n  %s\n", torlax.c_str(), client.c_str());
        return 1;
    }
    std::vector<double> a, b, ratio, sentA, sentB;
    for (int r = 0; r < runs; ++r) {
        double before = bytesSent(s);
        a.push_back(timed(torlax));
        sentA.push_back(bytesSent(s) - before);
        before = bytesSent(s);
        b.push_back(timed(client));
        sentB.push_back(bytesSent(s) - before);
        if (a.back() < 0 || b.back() < 0) return 1;
        ratio.push_back(a.back() / b.back());
    }
    std::printf("export_bench: a year of one device (%d rows), median of %d runs in turn\n",
                reports_test::kYearMinutes, runs);
    std::printf("  TORLAX --export csv      %6.3f s, server sent %6.2f MB, file %6.2f MB\n", median(a),
                median(sentA) / 1e6, std::filesystem::file_size(torlaxOut) / 1e6);
    std::printf("  mariadb -e 'select ...'  %6.3f s, server sent %6.2f MB, file %6.2f MB\n", median(b),
                median(sentB) / 1e6, std::filesystem::file_size(clientOut) / 1e6);
    std::printf("  TORLAX / mariadb: %.2f (median of the pairs; goal <= 1.0)\n", median(ratio));
    s.close();
    bench_station::dropDatabase();
    std::filesystem::remove_all(dirs->home);
    return 0;
}
