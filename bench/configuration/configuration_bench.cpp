// Figures of the configuration load with a full station: the load's time and
// the resident memory of a headless station with that configuration against
// one without lines.
//
//   configuration_bench [lines] [loggers per line] [runs]   (19, 999, 5)
//
// Environment as for store_bench (see bench/store/README.md); TORLAX_DB_NAME
// defaults to torlax_bench_cfg (dropped at the end).
#include "common/bench_station.h"
#include "common/station_rows.h"

#include "station/core/configuration_load.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/profile_file.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/sql_text.h"

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bench_station::countIn;
using bench_station::msSince;
using bench_station::SteadyClock;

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

struct Memory {
    double peakMb = -1, residentMb = -1;
    std::string loaded;  // the child's log line of its configuration
};

// Starts TORLAX --headless in `home`, waits for its configuration line and
// the start-up messages, reads its memory, stops it.
Memory headlessMemory(const std::string& home) {
    Memory m;
    std::string log = home + "/headless.log";
    pid_t pid = bench_station::startHeadless(log);
    if (pid < 0) return m;
    auto end = SteadyClock::now() + 60s;
    while (countIn(log, "configuration: ") == 0 && SteadyClock::now() < end)
        std::this_thread::sleep_for(10ms);
    if (countIn(log, "configuration: ") == 0) {
        std::fprintf(stderr, "the headless station did not load its configuration; log in %s\n", log.c_str());
    } else {
        // The start-up messages find no open port and no unread setting.
        std::this_thread::sleep_for(3s);
        m.peakMb = statusMb(pid, "VmHWM");
        m.residentMb = statusMb(pid, "VmRSS");
        std::string text;
        platform::readWholeFile(log, text);
        auto p = text.find("configuration: ");
        m.loaded = text.substr(p, text.find('\n', p) - p);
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
    std::optional<bench_station::Directories> dirs =
        bench_station::prepare("torlax_bench_cfg", "torlax-cfg-bench");
    if (!dirs) return 1;
    const std::string home = dirs->home;
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    platform::setLogSink([](const std::string&) {});

    if (!bench_station::freshDatabase()) return 1;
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
    std::printf("configuration_bench: %d lines x %d loggers (%d device rows) written in %.0f ms\n", lines,
                loggers, lines * loggers, msSince(t0));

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
        std::printf(
            "  configuration load (%d devices): median %.1f ms over %d runs (min %.1f, max %.1f); whole "
            "reload with its session median %.1f ms\n",
            devices, median(loadMs), runs, *std::min_element(loadMs.begin(), loadMs.end()),
            *std::max_element(loadMs.begin(), loadMs.end()), median(reloadMs));
    }

    Memory full = headlessMemory(home);
    std::printf("  headless station, no lines:        peak %6.1f MB, resident %6.1f MB (%s)\n", empty.peakMb,
                empty.residentMb, empty.loaded.c_str());
    std::printf(
        "  headless station, %2d x %3d devices: peak %6.1f MB, resident %6.1f MB (%+.1f MB resident over "
        "the empty station) (%s)\n",
        lines, loggers, full.peakMb, full.residentMb, full.residentMb - empty.residentMb,
        full.loaded.c_str());
    bench_station::dropDatabase();
    std::filesystem::remove_all(home);
    return 0;
}
