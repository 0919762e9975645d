// Figures of the configuration load with a full station: the load's time and
// the resident memory of a headless station with that configuration against
// one without lines.
//
//   configuration_bench [lines] [loggers per line] [runs]   (19, 999, 5)
//
// Environment as for store_bench (see bench/store/README.md); TORLAX_DB_NAME
// defaults to torlax_bench_cfg (dropped at the end).
#include "common/station_rows.h"

#include "station/core/configuration_load.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/profile_file.h"
#include "store/credential_file.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/sql_text.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    if (!v) v = std::getenv(fallback);
    return v ? v : "";
}

double msSince(SteadyClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

bool freshDatabase() {
    store::Session s;
    if (!s.connect(*store::installedAccount())) {
        std::fprintf(stderr, "cannot connect: %s\n", s.lastError().c_str());
        return false;
    }
    s.exec("drop database if exists " + store::databaseName());
    store::schema::createDatabase(s);
    s.exec(store::useDatabaseStatement());
    return store::schema::prepareConfiguration(s);
}

void dropDatabase() {
    store::Session s;
    if (s.connect(*store::installedAccount())) s.exec("drop database if exists " + store::databaseName());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A field of /proc/<pid>/status in MB ("VmHWM", "VmRSS").
double statusMb(pid_t pid, const char* field) {
    std::string text;
    platform::readWholeFile("/proc/" + std::to_string(pid) + "/status", text);
    auto p = text.find(std::string(field) + ":");
    return p == std::string::npos ? -1 : std::atof(text.c_str() + p + std::strlen(field) + 1) / 1024.0;
}

int countIn(const std::string& file, const std::string& part) {
    std::string text;
    platform::readWholeFile(file, text);
    int n = 0;
    for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

struct Memory {
    double peakMb = -1, residentMb = -1;
};

// Starts TORLAX --headless in `home`, waits for its configuration line and
// the start-up messages, reads its memory, stops it.
Memory headlessMemory(const std::string& home) {
    Memory m;
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return m;
    self[n] = 0;
    std::string program = std::string(self);
    program = program.substr(0, program.rfind('/')) + "/TORLAX";
    std::string log = home + "/headless.log";
    ::unlink(log.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    char a0[] = "TORLAX", a1[] = "--headless";
    char* argv[] = {a0, a1, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        return m;
    }
    posix_spawn_file_actions_destroy(&actions);
    auto end = SteadyClock::now() + 60s;
    while (countIn(log, "configuration: ") == 0 && SteadyClock::now() < end) std::this_thread::sleep_for(10ms);
    if (countIn(log, "configuration: ") == 0) {
        std::fprintf(stderr, "the headless station did not load its configuration; log in %s\n", log.c_str());
    } else {
        // The start-up messages find no open port and no unread setting.
        std::this_thread::sleep_for(3s);
        m.peakMb = statusMb(pid, "VmHWM");
        m.residentMb = statusMb(pid, "VmRSS");
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    int lines = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 19) : 19;
    int loggers = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 999) : 999;
    int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::string user = env("TORLAX_BENCH_DB_USER", "TORLAX_TEST_DB_USER");
    std::string password = env("TORLAX_BENCH_DB_PASSWORD", "TORLAX_TEST_DB_PASSWORD");
    if (user.empty()) {
        std::fprintf(stderr, "set TORLAX_BENCH_DB_USER / TORLAX_BENCH_DB_PASSWORD and MYSQL_UNIX_PORT\n");
        return 1;
    }
    if (!std::getenv("TORLAX_DB_NAME")) ::setenv("TORLAX_DB_NAME", "torlax_bench_cfg", 1);
    char dir[] = "/tmp/torlax-cfg-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    std::string home = dir, portDir = home + "/ports";
    ::mkdir(portDir.c_str(), 0755);
    ::setenv("TORLAX_HOME", home.c_str(), 1);
    ::setenv("TORLAX_PORT_DIR", portDir.c_str(), 1);
    store::setAccount({user, password});
    store::writeCredentialFile(home + "/data.kfg", *store::installedAccount());
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    platform::setLogSink([](const std::string&) {});

    if (!freshDatabase()) return 1;
    Memory empty = headlessMemory(home);

    // Recent records: nothing overdue, so no lost-data download starts.
    std::string last = store::formatDateTime(platform::toLocalTime(std::time(nullptr) - 60));
    auto t0 = SteadyClock::now();
    {
        store::Session s;
        if (!s.open()) return 1;
        for (int line = 1; line <= lines; ++line) {
            // Ports 101.. have no port file: the lines stay closed.
            if (!bench_rows::insertLine(s, line, 100 + line) || !bench_rows::insertGroups(s, line, 20) ||
                !bench_rows::insertDevices(s, line, 1, loggers, last, 20))
                return 1;
        }
    }
    std::printf("configuration_bench: %d lines x %d loggers (%d device rows) written in %.0f ms\n", lines, loggers,
                lines * loggers, msSince(t0));

    {
        acquisition::LineTable table;
        std::vector<double> loadMs, reloadMs;
        int devices = 0;
        for (int r = 0; r < runs; ++r) {
            store::Session s;
            if (!s.open()) return 1;
            auto t = SteadyClock::now();
            station::core::LoadReport report = station::core::loadConfiguration(s, table, std::time(nullptr));
            loadMs.push_back(msSince(t));
            devices = report.devices;
            s.close();
            t = SteadyClock::now();
            station::core::reloadConfiguration(table, std::time(nullptr));
            reloadMs.push_back(msSince(t));
        }
        std::printf("  configuration load (%d devices): median %.1f ms over %d runs (min %.1f, max %.1f); whole "
                    "reload with its session median %.1f ms\n",
                    devices, median(loadMs), runs, *std::min_element(loadMs.begin(), loadMs.end()),
                    *std::max_element(loadMs.begin(), loadMs.end()), median(reloadMs));
    }

    Memory full = headlessMemory(home);
    std::printf("  headless station, no lines:        peak %6.1f MB, resident %6.1f MB\n", empty.peakMb,
                empty.residentMb);
    std::printf("  headless station, %2d x %3d devices: peak %6.1f MB, resident %6.1f MB (%+.1f MB resident over "
                "the empty station)\n",
                lines, loggers, full.peakMb, full.residentMb, full.residentMb - empty.residentMb);
    dropDatabase();
    std::filesystem::remove_all(home);
    return 0;
}
