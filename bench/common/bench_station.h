// What the station benchmarks share: their station directory and account
// from the environment, a fresh database, and a headless station child.
//
// Environment as for store_bench (see bench/store/README.md): MYSQL_UNIX_PORT,
// TORLAX_BENCH_DB_USER / TORLAX_BENCH_DB_PASSWORD (else the TORLAX_TEST_DB_*
// variables), TORLAX_DB_NAME.
#pragma once

#include "platform/profile_file.h"
#include "store/credential_file.h"
#include "store/schema.h"
#include "store/session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

extern char** environ;

namespace bench_station {

using SteadyClock = std::chrono::steady_clock;

inline double msSince(SteadyClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

inline std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    if (!v) v = std::getenv(fallback);
    return v ? v : "";
}

struct Directories {
    std::string home, portDir;
};

// A temporary station directory with a port directory, TORLAX_HOME and
// TORLAX_PORT_DIR pointing at them, the database account set (and stored
// there for a child station), TORLAX_DB_NAME defaulting to `database`.
// Empty, with a message, when no account is given.
inline std::optional<Directories> prepare(const char* database, const char* name) {
    std::string user = env("TORLAX_BENCH_DB_USER", "TORLAX_TEST_DB_USER");
    std::string password = env("TORLAX_BENCH_DB_PASSWORD", "TORLAX_TEST_DB_PASSWORD");
    if (user.empty()) {
        std::fprintf(stderr, "set TORLAX_BENCH_DB_USER / TORLAX_BENCH_DB_PASSWORD and MYSQL_UNIX_PORT\n");
        return std::nullopt;
    }
    if (!std::getenv("TORLAX_DB_NAME")) ::setenv("TORLAX_DB_NAME", database, 1);
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    Directories d{pattern, pattern + "/ports"};
    ::mkdir(d.portDir.c_str(), 0755);
    ::setenv("TORLAX_HOME", d.home.c_str(), 1);
    ::setenv("TORLAX_PORT_DIR", d.portDir.c_str(), 1);
    store::setAccount({user, password});
    store::writeCredentialFile(d.home + "/data.kfg", *store::installedAccount());
    return d;
}

// The station's database dropped and made again with its configuration
// tables and default rows.
inline bool freshDatabase() {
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

inline void dropDatabase() {
    store::Session s;
    if (s.connect(*store::installedAccount())) s.exec("drop database if exists " + store::databaseName());
}

inline int countIn(const std::string& file, const std::string& part) {
    std::string text;
    platform::readWholeFile(file, text);
    int n = 0;
    for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

// CPU time of all threads of a process in seconds (scheduler statistics,
// nanoseconds, rather than the 10 ms ticks of /proc/<pid>/stat).
inline double cpuSeconds(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string stat;
        if (platform::readWholeFile(task.path().string() + "/schedstat", stat))
            total += std::atof(stat.c_str()) / 1e9;
    }
    return total;
}

// Starts the TORLAX beside this program as "TORLAX --headless" with its
// standard error appended to `log` (removed first); its pid, -1 on failure.
inline pid_t startHeadless(const std::string& log) {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = 0;
    std::string program = self;
    program = program.substr(0, program.rfind('/')) + "/TORLAX";
    ::unlink(log.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    char a0[] = "TORLAX", a1[] = "--headless";
    char* argv[] = {a0, a1, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) std::fprintf(stderr, "cannot start %s\n", program.c_str());
    return pid;
}

}  // namespace bench_station
