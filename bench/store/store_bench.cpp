// Figures for the data store: what one database session costs over the unix
// socket, and storing readings one per session (as the station does) against
// many in one session. Needs a MariaDB server; see README.md beside this file.
//
//   store_bench [iterations]     (default 500)
//
// Environment: MYSQL_UNIX_PORT (the server's socket), TORLAX_BENCH_DB_USER and
// TORLAX_BENCH_DB_PASSWORD (else TORLAX_TEST_DB_USER / TORLAX_TEST_DB_PASSWORD),
// TORLAX_DB_NAME (default torlax_bench; created, and dropped at the end).
#include "store/records.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/sql_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string envOr(const char* name, const char* fallbackName) {
    const char* v = std::getenv(name);
    if (!v && fallbackName) v = std::getenv(fallbackName);
    return v ? v : "";
}

struct Figures {
    double meanUs, medianUs, p95Us, totalMs;
};

// Runs `op` n times and reports the time of one run; false stops the bench.
bool measure(const char* what, int n, const std::function<bool(int)>& op) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(n));
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        if (!op(i)) {
            std::fprintf(stderr, "%s: failed at run %d\n", what, i);
            return false;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const double totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    Figures f{sum / n, us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 95 / 100)], totalMs};
    std::printf("%-52s %7d runs  mean %8.1f us  median %8.1f us  p95 %8.1f us  total %8.1f ms\n", what, n,
                f.meanUs, f.medianUs, f.p95Us, f.totalMs);
    return true;
}

platform::LocalTime minuteAt(int i) {
    // Consecutive minutes from 2014-09-17 00:00, so every reading is a new row.
    platform::LocalTime t{2014, 9, 17, 0, 0, 0};
    t.day += i / 1440;
    t.hour = (i / 60) % 24;
    t.minute = i % 60;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    if (!std::getenv("TORLAX_DB_NAME")) ::setenv("TORLAX_DB_NAME", "torlax_bench", 1);
    const store::Account account{envOr("TORLAX_BENCH_DB_USER", "TORLAX_TEST_DB_USER"),
                                 envOr("TORLAX_BENCH_DB_PASSWORD", "TORLAX_TEST_DB_PASSWORD")};
    const char* socket = std::getenv("MYSQL_UNIX_PORT");
    std::printf("store_bench: socket %s, account %s, database %s, %d runs each\n",
                socket ? socket : "(default)", account.user.c_str(), store::databaseName().c_str(), n);

    {
        store::Session setup;
        if (!setup.connect(account)) {
            std::fprintf(stderr, "store_bench: cannot connect: %s\n", setup.lastError().c_str());
            return 1;
        }
        setup.exec(store::schema::dropDatabaseStatement());
        if (!store::schema::createDatabase(setup) || !setup.exec(store::useDatabaseStatement()) ||
            !store::records::createRecordTable(setup, 1001) || !store::records::createRecordTable(setup, 1002) ||
            !store::records::createRecordTable(setup, 1003)) {
            std::fprintf(stderr, "store_bench: cannot prepare the database: %s\n", setup.lastError().c_str());
            return 1;
        }
    }

    bool ok = measure("connect + close", n, [&](int) {
        store::Session s;
        return s.connect(account);
    });
    ok = ok && measure("session: connect + use + close", n, [&](int) {
        store::Session s;
        return s.open(account);
    });
    ok = ok && measure("one reading per session (create if missing, replace)", n, [&](int i) {
        store::Session s;
        return s.open(account) && store::records::createRecordTable(s, 1001) &&
               store::records::replaceLiveReading(s, 1001, minuteAt(i), 21.5, 55.0, 0);
    });
    store::Session many;
    ok = ok && many.open(account) && store::records::createRecordTable(many, 1002);
    ok = ok && measure("many readings in one session (replace each)", n, [&](int i) {
        return store::records::replaceLiveReading(many, 1002, minuteAt(i), 21.5, 55.0, 0);
    });
    ok = ok && measure("many readings in one session (history insert)", n, [&](int i) {
        return store::records::insertHistoryReading(many, 1003, store::formatDateTime(minuteAt(i)), 21.5, 55.0)
            .has_value();
    });
    // One commit for all: shows how much of a write is the commit's flush.
    ok = ok && many.exec("start transaction");
    ok = ok && measure("many readings in one transaction (replace each)", n, [&](int i) {
        return store::records::replaceLiveReading(many, 1002, minuteAt(n + i), 21.5, 55.0, 0);
    });
    const auto commitStart = Clock::now();
    ok = ok && many.exec("commit");
    std::printf("%-52s %8.1f ms\n", "  commit of that transaction",
                std::chrono::duration<double, std::milli>(Clock::now() - commitStart).count());
    many.close();

    store::Session cleanup;
    if (cleanup.connect(account)) cleanup.exec(store::schema::dropDatabaseStatement());
    return ok ? 0 : 1;
}
