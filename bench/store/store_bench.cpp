// Figures for the data store: what one database session costs over the unix
// socket, storing readings one per session (as the station does) against many
// in one session, and the alarm queries of a device with a year of minute
// data with the per-reading insert into such a table. Needs a MariaDB server;
// see README.md beside this file.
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
#include "store/tables.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

// Minute i of the year from 2013-01-01 00:00.
platform::LocalTime yearMinute(int i) {
    std::time_t t = platform::fromLocalTime({2013, 1, 1, 0, 0, 0}) + static_cast<std::time_t>(i) * 60;
    return platform::toLocalTime(t);
}

constexpr int kYearMinutes = 365 * 1440;
// Every 200th reading is an alarm; those before the last 30 days are
// acknowledged.
constexpr int kAlarmEvery = 200;
constexpr int kOpenFrom = kYearMinutes - 30 * 1440;

// A year of minute readings into record table n, 2000 rows per statement.
bool fillYear(store::Session& s, int n) {
    std::string sql;
    for (int i = 0; i < kYearMinutes; ++i) {
        if (sql.empty())
            sql = "insert into " + store::recordTableName(n) + " values ";
        else
            sql += ',';
        bool alarm = i % kAlarmEvery == 0;
        sql += "('" + store::formatDateTime(yearMinute(i)) + "',21.5,55.0,0,0,'" + (alarm ? "2" : "0") +
               "'," + (alarm && i < kOpenFrom ? "1,'root','checked'" : "0,'',''") + ")";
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

// The key EXPLAIN names for a statement ("NULL" for a full scan).
std::string keyOf(store::Session& s, const std::string& sql) {
    store::Result r = s.query("explain " + sql);
    if (r.empty()) return "?";
    const store::Row& row = r.first();
    // id, select_type, table, type, possible_keys, key, ...
    return row.text(3) + "/" + (row.isNull(5) ? "NULL" : row.text(5));
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The alarm queries of a device with a year of data and what a reading costs
// in such a table, against the same table created without any index besides
// the time stamp (the two measured in turns, so that drift hits both alike).
bool yearFigures(const store::Account& account, int n) {
    store::Session s;
    if (!s.open(account)) return false;
    const int indexed = 1010, plain = 1011;
    const std::string plainCreate =
        "Create Table if not exists " + store::recordTableName(plain) +
        " (RecordDataTime datetime not null primary key, CHL1 float, CHL2 float, CHL3 "
        "float, CHL4 float, AlarmSign VARCHAR(8), checksign int(1), user_name "
        "char(16), checkevent char(120))";
    auto t0 = Clock::now();
    if (!store::records::createRecordTable(s, indexed) || !fillYear(s, indexed) || !s.exec(plainCreate) ||
        !s.exec("insert into " + store::recordTableName(plain) + " select * from " +
                store::recordTableName(indexed))) {
        std::fprintf(stderr, "store_bench: year tables: %s\n", s.lastError().c_str());
        return false;
    }
    std::printf("a year of minute readings (%d rows, %d open alarms) in two tables, written in %.1f s\n",
                kYearMinutes, (kYearMinutes - kOpenFrom) / kAlarmEvery,
                std::chrono::duration<double>(Clock::now() - t0).count());

    const platform::LocalTime from = yearMinute(0), to = yearMinute(kYearMinutes - 1);
    const platform::LocalTime dayFrom = yearMinute(kYearMinutes - 1440);
    for (int table : {indexed, plain}) {
        std::vector<double> unack, yearRange, dayRange, summary;
        std::size_t rows = 0, yearRows = 0, dayRows = 0;
        for (int run = 0; run < 11; ++run) {
            auto t = Clock::now();
            rows = store::records::unacknowledgedAlarms(s, table).rowCount();
            unack.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            t = Clock::now();
            yearRows = store::records::alarmsInRange(s, table, from, to).rowCount();
            yearRange.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            t = Clock::now();
            dayRows = store::records::alarmsInRange(s, table, dayFrom, to).rowCount();
            dayRange.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            t = Clock::now();
            store::records::recordSummary(s, table);
            summary.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        }
        const char* what = table == indexed ? "as created by the station" : "without an index";
        std::printf(
            "  table %s: unacknowledged alarms %zu rows %.1f ms (key %s); alarms of the year %zu rows "
            "%.1f ms (key %s); alarms of the last day %zu rows %.1f ms; row count and ends %.1f ms (medians "
            "of 11)\n",
            what, rows, medianOf(unack),
            keyOf(s, "Select * from " + store::recordTableName(table) +
                         " where  AlarmSign!='0' and AlarmSign !='' and AlarmSign !='A' and checksign='0' "
                         "order by RecordDataTime DESC")
                .c_str(),
            yearRows, medianOf(yearRange),
            keyOf(s, "Select * from " + store::recordTableName(table) + " where RecordDataTime>='" +
                         store::formatDateTime(from) + "' and RecordDataTime<='" + store::formatDateTime(to) +
                         "' and AlarmSign!='0' and AlarmSign !='' and AlarmSign !='A' order by "
                         "RecordDataTime DESC")
                .c_str(),
            dayRows, medianOf(dayRange), medianOf(summary));
    }

    // Readings after the year, in turns into both tables, one session as
    // the scan pass has.
    std::vector<double> intoIndexed, intoPlain;
    for (int i = 0; i < n; ++i) {
        for (int table : {indexed, plain}) {
            auto t = Clock::now();
            if (!store::records::replaceLiveReading(s, table, yearMinute(kYearMinutes + i), 21.5, 55.0,
                                                    i % kAlarmEvery == 0 ? 2 : 0))
                return false;
            (table == indexed ? intoIndexed : intoPlain)
                .push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        }
    }
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return sum / static_cast<double>(v.size());
    };
    std::printf(
        "  reading into the year table (%d runs each, in turns): as created by the station mean %.1f us "
        "median %.1f us; without an index mean %.1f us median %.1f us; ratio of the means %.3f, of the "
        "medians "
        "%.3f\n",
        n, mean(intoIndexed), medianOf(intoIndexed), mean(intoPlain), medianOf(intoPlain),
        mean(intoIndexed) / mean(intoPlain), medianOf(intoIndexed) / medianOf(intoPlain));
    return true;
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
            !store::records::createRecordTable(setup, 1001) ||
            !store::records::createRecordTable(setup, 1002) ||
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
             return store::records::insertHistoryReading(many, 1003, store::formatDateTime(minuteAt(i)), 21.5,
                                                         55.0)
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
    ok = ok && yearFigures(account, n);

    store::Session cleanup;
    if (cleanup.connect(account)) cleanup.exec(store::schema::dropDatabaseStatement());
    return ok ? 0 : 1;
}
