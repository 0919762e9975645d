// Figures of "TORLAX --backup" and "--restore" against the server's own
// tools on the same year of minute readings: the dump tool writing its plain
// dump, the client loading it, and the station's commands doing the same
// with the scrambling, the temporary file, the staging database and the
// switch. Needs a MariaDB server, its tools and the TORLAX program of the
// build; see README.md beside this file.
//
//   backup_bench [runs]     (default 3; the medians are printed)
//
// Environment: MYSQL_UNIX_PORT (the server's socket), TORLAX_BENCH_DB_USER and
// TORLAX_BENCH_DB_PASSWORD (else TORLAX_TEST_DB_USER / TORLAX_TEST_DB_PASSWORD),
// TORLAX_DB_NAME (default torlax_bench_backup; created, and dropped at the
// end), TORLAX_BIN_DIR (where TORLAX is; default the bench's own directory).
#include "maintenance/server_tool.h"
#include "platform/clock.h"
#include "store/credential_file.h"
#include "store/records.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string envOr(const char* name, const char* fallbackName) {
    const char* v = std::getenv(name);
    if (!v && fallbackName) v = std::getenv(fallbackName);
    return v ? v : "";
}

constexpr int kYearMinutes = 365 * 1440;

// A year of minute readings of one logger from 2013-01-01 00:00.
bool fillYear(store::Session& s, int n) {
    std::string sql;
    for (int i = 0; i < kYearMinutes; ++i) {
        if (sql.empty())
            sql = "insert into " + store::recordTableName(n) + " values ";
        else
            sql += ',';
        const std::time_t t =
            platform::fromLocalTime({2013, 1, 1, 0, 0, 0}) + static_cast<std::time_t>(i) * 60;
        sql += "('" + store::formatDateTime(platform::toLocalTime(t)) + "'," +
               std::to_string(20 + i % 50 / 10.0) + ",55.0,0,0,'0',0,'','')";
        if (i % 2000 == 1999 || i == kYearMinutes - 1) {
            if (!s.exec(sql)) {
                std::fprintf(stderr, "year of readings: %s\n", s.lastError().c_str());
                return false;
            }
            sql.clear();
        }
    }
    return true;
}

// Seconds a shell command took; -1 when it failed.
double timed(const std::string& command) {
    const auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void print(const char* what, const std::vector<double>& v) {
    std::printf("%-44s median %7.3f s  (", what, median(v));
    for (std::size_t i = 0; i < v.size(); ++i) std::printf("%s%.3f", i ? " " : "", v[i]);
    std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!std::getenv("TORLAX_DB_NAME")) setenv("TORLAX_DB_NAME", "torlax_bench_backup", 1);
    const store::Account account{envOr("TORLAX_BENCH_DB_USER", "TORLAX_TEST_DB_USER"),
                                 envOr("TORLAX_BENCH_DB_PASSWORD", "TORLAX_TEST_DB_PASSWORD")};
    std::string bin = envOr("TORLAX_BIN_DIR", nullptr);
    if (bin.empty()) bin = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    const std::string torlax = bin + "/TORLAX";

    // The station directory of the commands, with the account, and the work files.
    char dirTemplate[] = "/tmp/torlax-backup-bench-XXXXXX";
    if (!::mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate;
    setenv("TORLAX_HOME", dir.c_str(), 1);
    if (!store::writeCredentialFile(account)) {
        std::fprintf(stderr, "backup_bench: cannot write %s\n", store::credentialFilePath().c_str());
        return 1;
    }
    const std::string options = dir + "/client.cnf";
    {
        std::ofstream(options) << maintenance::optionFileText(account);
        ::chmod(options.c_str(), 0600);
    }

    store::Session s;
    if (!s.connect(account) || !s.exec("drop database if exists " + store::databaseName()) ||
        !store::schema::createDatabase(s) || !s.exec(store::useDatabaseStatement()) ||
        !store::schema::prepareConfiguration(s)) {
        std::fprintf(stderr, "backup_bench: no database: %s\n", s.lastError().c_str());
        return 1;
    }
    s.exec(
        "insert into Clemvordevicetable "
        "(DeviceEraseSign,deviceid,LineID,DeviceName,DeviceNumber,DeviceProbeType)"
        " values (0,0,1,'bench',1,0)");
    auto t0 = Clock::now();
    if (!store::records::createRecordTable(s, 1001) || !fillYear(s, 1001)) return 1;
    std::printf("a year of minute readings: %d rows in %.1f s\n", kYearMinutes,
                std::chrono::duration<double>(Clock::now() - t0).count());

    const std::string db = store::databaseName(), plain = dir + "/plain.sql", backup = dir + "/TORLAX.morva";
    const std::string dump =
        "mariadb-dump --defaults-file=" + options +
        " --single-transaction --quick --routines --triggers --skip-dump-date --verbose " + db + " >" +
        plain + " 2>/dev/null";
    const std::string load = "mariadb --defaults-file=" + options + " --show-warnings " + db + " <" + plain;
    std::vector<double> dumps, backups, loads, restores;
    for (int i = 0; i < runs; ++i) {
        dumps.push_back(timed(dump));
        backups.push_back(timed(torlax + " --backup " + backup + " 2>/dev/null"));
    }
    for (int i = 0; i < runs; ++i) {
        loads.push_back(timed(load));
        restores.push_back(timed(torlax + " --restore " + backup + " >/dev/null 2>&1"));
    }
    std::printf("dump %.1f MB, backup %.1f MB\n",
                static_cast<double>(std::filesystem::file_size(plain)) / 1e6,
                static_cast<double>(std::filesystem::file_size(backup)) / 1e6);
    print("mariadb-dump > plain.sql", dumps);
    print("TORLAX --backup", backups);
    print("mariadb < plain.sql", loads);
    print("TORLAX --restore", restores);
    std::printf("--backup / dump tool   %.2fx\n", median(backups) / median(dumps));
    std::printf("--restore / client     %.2fx\n", median(restores) / median(loads));

    s.exec("drop database if exists " + db);
    std::filesystem::remove_all(dir);
    return 0;
}
