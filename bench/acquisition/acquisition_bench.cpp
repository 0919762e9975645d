// Figures of the acquisition: scan passes over a simulated line with 1, 10
// and 100 loggers through the real libloggerbus.so into MariaDB, the time per
// answering logger against its floor (the 100 ms pause after each read plus
// the exchange itself), the database time per pass, the same pass with 18,000
// further device rows of other lines registered, and the CPU use of a headless
// station with three lines while it waits between passes.
//
//   acquisition_bench [max loggers] [loggers of the crowded pass]   (100, 50)
//
// Environment as for store_bench (see bench/store/README.md): MYSQL_UNIX_PORT,
// TORLAX_BENCH_DB_USER / TORLAX_BENCH_DB_PASSWORD (else the TORLAX_TEST_DB_*
// variables); TORLAX_DB_NAME (default torlax_bench_acq, dropped at the end).
#include "acquisition/library_bus.h"
#include "acquisition/messages.h"
#include "station/core/station_core.h"

#include "common/bench_station.h"
#include "common/core_rig.h"
#include "common/station_rows.h"
#include "hostsim/hostsim.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/profile_file.h"
#include "store/credential_file.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "support/fake_bus.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bench_station::countIn;
using bench_station::cpuSeconds;
using bench_station::drain;
using bench_station::freshDatabase;
using bench_station::msSince;
using bench_station::SteadyClock;
using bench_station::steadyHost;

using test_support::ForwardingBus;

// One line with `loggers` devices numbered 1.. at list positions 0..; their
// last records at lastRecord, their own record interval 5 minutes.
bool configureLine(store::Session& s, int lineId, int port, int loggers, int recordNormal = 5,
                   const std::string& lastRecord = "2014-09-17 10:00:00") {
    char sql[600];
    std::snprintf(
        sql, sizeof sql,
        "insert into Clemvorlinetable (EraseSign,lineid,lineName,ComType,SerialPortNum,scantimerInter,"
        "wired,ModularAddr,RecordNormal,RecordAlarm,SqlRecord) values (0,%d,'bench',1,%d,3,1,1,%d,2,1);",
        lineId, port, recordNormal);
    if (!s.exec(sql)) return false;
    for (int k = 0; k < loggers; ++k) {
        std::snprintf(
            sql, sizeof sql,
            "insert into Clemvordevicetable (DeviceEraseSign,deviceid,LineID,DeviceName,DeviceNumber,"
            "DeviceProbeType,AlarmGetSign,CHL1Enable,CHL1Lower,CHL1Upper,CHL2Enable,RecordInter,"
            "DownLastTime,DownTime3Hour,RoomID,SqlRecord) values (0,%d,%d,'d%d',%d,4,0,1,-40,80,0,5,"
            "'%s','%s',0,1);",
            k, lineId, k + 1, k + 1, lastRecord.c_str(), lastRecord.c_str());
        if (!s.exec(sql)) return false;
    }
    return true;
}

// One line of `loggers` on a simulated host at port 1, and a station core
// without timers over it, started and idle.
struct LineRig {
    hostsim::Host host;
    station::core::StationCore core;

    LineRig(acquisition::Bus& bus, const std::string& portDir, int loggers)
        : host(steadyHost(loggers), portDir, 1), core(options(bus)) {}
    static station::core::StationCore::Options options(acquisition::Bus& bus) {
        station::core::StationCore::Options o;
        o.makeBus = [&bus] { return std::make_unique<ForwardingBus>(bus); };
        o.runTimers = false;
        return o;
    }
};

std::unique_ptr<LineRig> startLine(acquisition::Bus& bus, const std::string& portDir, int loggers,
                                   platform::ScriptedMessageBoxes& boxes) {
    if (!freshDatabase()) return nullptr;
    {
        store::Session s;
        s.open();
        if (!configureLine(s, 1, 1, loggers)) {
            std::fprintf(stderr, "configuration rows failed\n");
            return nullptr;
        }
    }
    auto rig = std::make_unique<LineRig>(bus, portDir, loggers);
    if (!rig->host.ok()) {
        std::fprintf(stderr, "hostsim: %s\n", rig->host.error().c_str());
        return nullptr;
    }
    for (int k = 0; k < loggers; ++k) rig->host.insertRecord(k + 1, std::time(nullptr), 20.0, 50.0);
    rig->core.start();
    drain(rig->core, boxes, 5ms);
    return rig;
}

void scanFigures(acquisition::Bus& bus, const std::string& portDir, int loggers,
                 platform::ScriptedMessageBoxes& boxes) {
    std::unique_ptr<LineRig> rig = startLine(bus, portDir, loggers, boxes);
    if (!rig) return;
    station::core::StationCore& core = rig->core;

    // The exchanges alone, with the acquisition thread idle.
    const int samples = 20;
    double readMs = 0, downloadMs = 0;
    core.runBusOperation([&] {
        float v[2];
        char text[acquisition::kRecordTimeTextSize];
        for (int i = 0; i < samples; ++i) {
            auto t0 = SteadyClock::now();
            bus.getCurrentValue(1, 1, i % loggers, v);
            readMs += msSince(t0);
            t0 = SteadyClock::now();
            bus.downloadNow(1, 1, i % loggers + 1, 5, text, v);
            downloadMs += msSince(t0);
        }
    });
    readMs /= samples;
    downloadMs /= samples;

    auto pass = [&](const char* what) {
        auto t0 = SteadyClock::now();
        core.post(acquisition::MSG_SCAN_PASS);
        drain(core, boxes, 5ms);
        double wallMs = msSince(t0);
        const auto& f = core.state().lastPass;
        int read = f.devicesRead.load();
        int stored = f.recordsStored.load();
        double passMs = f.passUs.load() / 1000.0;
        double dbMs = f.databaseUs.load() / 1000.0;
        double perLogger = read ? passMs / read : 0;
        double floor = 100.0 + readMs + (stored ? downloadMs * stored / read : 0);
        std::printf(
            "  %-26s pass %9.1f ms (wall %9.1f)  answering %3d  records %3d  per logger %7.1f ms "
            "(floor %7.1f)  database %7.1f ms/pass (%.2f ms/record)\n",
            what, passMs, wallMs, read, stored, perLogger, floor, dbMs, stored ? dbMs / stored : 0.0);
    };
    std::printf("%d logger(s): exchange GetCurrentValue %.1f ms, DownloadNow %.1f ms\n", loggers, readMs,
                downloadMs);
    pass("records due");
    pass("nothing due");
    core.shutdown();
}

// Passes with records due over one line of `loggers`, in turns with only the
// line's own device rows and with 18,000 more rows of 18 lines that have no
// port (and a few deleted rows), as a full station has them.
void crowdedFigures(acquisition::Bus& bus, const std::string& portDir, int loggers,
                    platform::ScriptedMessageBoxes& boxes) {
    std::unique_ptr<LineRig> rig = startLine(bus, portDir, loggers, boxes);
    if (!rig) return;
    station::core::StationCore& core = rig->core;

    const std::string last = store::formatDateTime(platform::toLocalTime(std::time(nullptr) - 60));
    auto crowd = [&](bool on) {
        store::Session s;
        s.open();
        if (on) {
            for (int line = 2; line <= 19; ++line)
                if (!bench_rows::insertLine(s, line, 100 + line) ||
                    !bench_rows::insertDevices(s, line, 1, 999, last, 0))
                    return false;
            // 18 rows of deleted devices make 18,000.
            if (!bench_rows::insertDevices(s, 1, 901, 918, last, 0) ||
                !s.exec(
                    "update Clemvordevicetable set DeviceEraseSign=1 where LineID=1 and DeviceNumber>900"))
                return false;
        } else {
            s.exec("delete from Clemvordevicetable where LineID>1 or DeviceNumber>900");
            s.exec("delete from Clemvorlinetable where lineid>1");
        }
        return true;
    };
    // Every device of line 1 due for a record again.
    auto pass = [&](const char* what) {
        {
            store::Session s;
            s.open();
            s.exec("update Clemvordevicetable set DownLastTime='2014-09-17 10:00:00' where LineID=1");
        }
        core.reloadConfiguration();
        int loaded =
            core.lineTable().read([](const acquisition::LineTableData& t) { return t.totalDeviceCount; });
        core.post(acquisition::MSG_SCAN_PASS);
        drain(core, boxes, 5ms);
        const auto& f = core.state().lastPass;
        int read = f.devicesRead.load();
        double perLogger = read ? f.passUs.load() / 1000.0 / read : 0;
        std::printf(
            "  %-40s devices loaded %5d  answering %3d  records %3d  per logger %7.2f ms  database "
            "%6.2f ms/record\n",
            what, loaded, read, f.recordsStored.load(), perLogger,
            f.recordsStored.load() ? f.databaseUs.load() / 1000.0 / f.recordsStored.load() : 0.0);
        return perLogger;
    };
    std::printf(
        "%d logger(s) answering, records due, with and without 18,000 other device rows (in turns):\n",
        loggers);
    // The first pass creates the record tables; not measured.
    pass("(first pass, creates the record tables)");
    double alone = 0, crowded = 0;
    for (int round = 0; round < 2; ++round) {
        alone += pass("only the line's own rows");
        if (!crowd(true)) {
            std::fprintf(stderr, "crowding rows failed\n");
            break;
        }
        crowded += pass("with 18,000 other device rows");
        crowd(false);
    }
    std::printf(
        "scan pass per answering logger: %.2f ms with 18,000 other rows against %.2f ms with the line's own "
        "rows only: ratio %.3f\n",
        crowded / 2, alone / 2, alone > 0 ? crowded / alone : 0.0);
    core.shutdown();
}

void idleCpuFigures(const std::string& home, const std::string& portDir) {
    if (!freshDatabase()) return;
    {
        store::Session s;
        s.open();
        // Records 3 minutes old: due at the line's 1-minute interval, but not
        // overdue for the loggers' own 5 minutes, so no lost-data download.
        std::string last = store::formatDateTime(platform::toLocalTime(std::time(nullptr) - 180));
        for (int line = 1; line <= 3; ++line) configureLine(s, line, line, 3, 1, last);
    }
    std::vector<std::unique_ptr<hostsim::Host>> hosts;
    for (int line = 1; line <= 3; ++line) {
        hosts.push_back(std::make_unique<hostsim::Host>(steadyHost(3), portDir, line));
        for (int k = 1; k <= 3; ++k) hosts.back()->insertRecord(k, std::time(nullptr), 20.0, 50.0);
    }
    std::string log = home + "/headless.log";
    pid_t pid = bench_station::startHeadless(log);
    if (pid < 0) return;

    // The first scan pass (timer 5, 10 s after the start) stores a record of
    // each of the 9 loggers and then goes idle.
    auto waitFor = [&](const char* part, int count) {
        auto end = SteadyClock::now() + 120s;
        while (countIn(log, part) < count && SteadyClock::now() < end) std::this_thread::sleep_for(20ms);
        return countIn(log, part) >= count;
    };
    bool firstPass = waitFor("record device", 9);
    if (firstPass)
        firstPass = waitFor("state: 空闲", countIn(log, "state: 空闲") + (countIn(log, "state: 检测设备中") >
                                                                          countIn(log, "state: 空闲")));
    if (firstPass) {
        // Between passes: the 8 s after a pass ended (the next starts 10 s
        // after the last), three times.
        double idleSum = 0, idleMax = 0;
        for (int i = 0; i < 3; ++i) {
            if (i > 0) waitFor("state: 空闲", countIn(log, "state: 空闲") + 1);
            double c0 = cpuSeconds(pid);
            auto t0 = SteadyClock::now();
            std::this_thread::sleep_for(8s);
            double idle = (cpuSeconds(pid) - c0) / (msSince(t0) / 1000.0) * 100.0;
            idleSum += idle;
            idleMax = std::max(idleMax, idle);
            std::printf("  idle window %d: %.3f %%\n", i + 1, idle);
        }
        // Over three whole periods, passes included.
        double c0 = cpuSeconds(pid);
        auto t0 = SteadyClock::now();
        std::this_thread::sleep_for(30s);
        double overall = (cpuSeconds(pid) - c0) / (msSince(t0) / 1000.0) * 100.0;
        std::printf(
            "headless, 3 lines x 3 loggers: CPU between passes %.3f %% of one core (mean of 3 windows of "
            "8 s, max %.3f %%); %.3f %% over 30 s with a pass every 10 s\n",
            idleSum / 3, idleMax, overall);
    } else {
        std::fprintf(stderr, "the headless station did not finish its first pass; log in %s\n", log.c_str());
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (std::getenv("TORLAX_BENCH_SHOW_LOG")) {
        std::string text;
        platform::readWholeFile(log, text);
        std::fputs(text.c_str(), stdout);
    }
    std::printf("headless exit code after SIGTERM: %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace

int main(int argc, char** argv) {
    int maxLoggers = argc > 1 ? std::atoi(argv[1]) : 100;
    if (maxLoggers < 1 || maxLoggers > hostsim::kMaxLoggers) maxLoggers = 100;
    int crowdedLoggers = argc > 2 ? std::atoi(argv[2]) : 50;
    if (crowdedLoggers < 0 || crowdedLoggers > hostsim::kMaxLoggers) crowdedLoggers = 50;
    std::optional<bench_station::Directories> dirs =
        bench_station::prepare("torlax_bench_acq", "torlax-acq-bench");
    if (!dirs) return 1;
    const std::string home = dirs->home, portDir = dirs->portDir;

    QCoreApplication app(argc, argv);
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    platform::setLogSink([](const std::string&) {});  // the figures only

    {
        std::unique_ptr<acquisition::Bus> bus = acquisition::makeLibraryBus();
        if (!bus->available()) {
            std::fprintf(stderr, "libloggerbus.so could not be loaded\n");
            return 1;
        }
        for (int loggers : {1, 10, 100})
            if (loggers <= maxLoggers) scanFigures(*bus, portDir, loggers, boxes);
        if (crowdedLoggers > 0) crowdedFigures(*bus, portDir, crowdedLoggers, boxes);
    }
    idleCpuFigures(home, portDir);
    bench_station::dropDatabase();
    std::filesystem::remove_all(home);
    return 0;
}
