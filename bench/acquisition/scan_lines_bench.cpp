// Scan passes over many lines at the wire's pace: simulated hosts on
// pseudo-terminals answering at 9600 baud, the real libloggerbus.so, the
// station core and MariaDB. With every logger's record due, it prints
//  - the pass over one line of L loggers per logger, against the line's
//    wire floor: the request and answer bytes of the pass at 9600 baud (10
//    bits a byte) plus the pauses the settings give, and their ratio;
//  - the pass over N lines of L loggers each against the one-line pass;
//  - the loggers N lines serve at one-minute records: N x L x 60 s over the
//    N-line pass;
// once with the pauses at their defaults and once with [Bus] ReadPauseMs=0
// and RecordPauseMs=0 in ClemvorR.INI.
//
//   scan_lines_bench [loggers per line] [lines] [passes]   (20, 18, 3)
//
// Environment as for acquisition_bench (see README.md); database
// torlax_bench_lines (or $TORLAX_DB_NAME), dropped at the end.
#include "acquisition/library_bus.h"
#include "acquisition/messages.h"
#include "station/core/station_core.h"

#include "common/bench_station.h"
#include "common/core_rig.h"
#include "common/station_rows.h"
#include "hostsim/hostsim.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "support/fake_bus.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bench_station::drain;
using bench_station::msSince;
using bench_station::SteadyClock;
using bench_station::steadyHost;

// One byte on the wire at 9600 baud, 8N1: a start bit, 8 data bits, a stop bit.
constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;

struct Pauses {
    int readMs, recordMs;
    const char* what;
};

struct PassFigure {
    double passMs = 0;
    // Of the longest line: the request and the answer bytes of the pass at
    // 9600 baud, and its pauses.
    double requestMs = 0, answerMs = 0, pausesMs = 0;
    int read = 0, stored = 0;
    // The two exchanges of a logger alone, through the library (mean).
    double currentValueMs = 0, downloadMs = 0;
    double floorMs() const { return requestMs + answerMs + pausesMs; }
};

// `lines` lines of `loggers` on paced hosts at ports 1.., every record due
// in each pass; the median pass of `passes`.
PassFigure measure(acquisition::Bus& bus, const std::string& portDir, int lines, int loggers, int passes,
                   const Pauses& pauses, platform::ScriptedMessageBoxes& boxes) {
    PassFigure none;
    if (!bench_station::freshDatabase()) return none;
    // Each pass finds the record of the current minute due: the device rows
    // say the minute before.
    auto lastMinute = [] {
        std::time_t t = std::time(nullptr);
        return store::formatDateTime(platform::toLocalTime(t - t % 60 - 60));
    };
    {
        store::Session s;
        s.open();
        for (int line = 1; line <= lines; ++line)
            if (!bench_rows::insertLine(s, line, line, 1, 1) ||
                !bench_rows::insertDevices(s, line, 1, loggers, lastMinute(), 0, 1)) {
                std::fprintf(stderr, "configuration rows failed\n");
                return none;
            }
    }
    const std::string ini = "[Bus]\nReadPauseMs=" + std::to_string(pauses.readMs) +
                            "\nRecordPauseMs=" + std::to_string(pauses.recordMs) + "\n";
    if (platform::writeWholeFile(platform::settingsFilePath(), ini)) {
        std::fprintf(stderr, "cannot write %s\n", platform::settingsFilePath().c_str());
        return none;
    }
    std::vector<std::unique_ptr<hostsim::Host>> hosts;
    for (int line = 1; line <= lines; ++line) {
        hosts.push_back(std::make_unique<hostsim::Host>(steadyHost(loggers, true), portDir, line));
        if (!hosts.back()->ok()) {
            std::fprintf(stderr, "hostsim: %s\n", hosts.back()->error().c_str());
            return none;
        }
    }
    station::core::StationCore::Options o;
    o.makeBus = [&bus] { return std::make_unique<test_support::ForwardingBus>(bus); };
    o.runTimers = false;
    station::core::StationCore core(o);
    core.start();
    drain(core, boxes, 2ms);

    // The exchanges alone, on line 1 with the acquisition thread idle.
    double currentValueMs = 0, downloadMs = 0;
    const int samples = 10;
    hosts[0]->insertRecord(1, std::time(nullptr), 20.0, 50.0);
    core.runBusOperation([&] {
        float v[2];
        char text[acquisition::kRecordTimeTextSize];
        for (int i = 0; i < samples; ++i) {
            auto t0 = SteadyClock::now();
            bus.getCurrentValue(1, 1, i % loggers, v);
            currentValueMs += msSince(t0);
            t0 = SteadyClock::now();
            bus.downloadNow(1, 1, 1, 1, text, v);
            downloadMs += msSince(t0);
        }
    });

    std::vector<PassFigure> figures;
    // The first pass creates the record tables: not measured.
    for (int p = 0; p <= passes; ++p) {
        const std::time_t now = std::time(nullptr);
        for (auto& h : hosts) {
            // One record in each logger's memory: the same answer every pass.
            h->clearHistory();
            for (int k = 1; k <= loggers; ++k) h->insertRecord(k, now, 20.0, 50.0);
            h->clearExchanges();
        }
        {
            store::Session s;
            s.open();
            s.exec("update Clemvordevicetable set DownLastTime='" + lastMinute() + "'");
        }
        core.reloadConfiguration();
        auto t0 = SteadyClock::now();
        core.post(acquisition::MSG_SCAN_PASS);
        drain(core, boxes, 2ms);
        const double wall = msSince(t0);
        const auto& f = core.state().lastPass;
        PassFigure r;
        r.passMs = f.passUs.load() / 1000.0;
        if (r.passMs <= 0) r.passMs = wall;
        r.read = f.devicesRead.load();
        r.stored = f.recordsStored.load();
        r.currentValueMs = currentValueMs / samples;
        r.downloadMs = downloadMs / samples;
        for (auto& h : hosts) {
            std::size_t requestBytes = 0, answerBytes = 0;
            int reads = 0, records = 0;
            for (const hostsim::Exchange& e : h->exchanges()) {
                requestBytes += e.request.size();
                answerBytes += e.answer.size();
                reads += e.command == hostsim::Command::ReadInput && !e.answer.empty() ? 1 : 0;
                records += e.command == hostsim::Command::GetData && !e.answer.empty() ? 1 : 0;
            }
            PassFigure line = r;
            line.requestMs = static_cast<double>(requestBytes) * kByteMs;
            line.answerMs = static_cast<double>(answerBytes) * kByteMs;
            line.pausesMs = reads * pauses.readMs + records * pauses.recordMs;
            if (line.floorMs() > r.floorMs()) r = line;
        }
        if (p > 0) figures.push_back(r);
    }
    core.shutdown();
    if (figures.empty()) return none;
    std::sort(figures.begin(), figures.end(),
              [](const auto& a, const auto& b) { return a.passMs < b.passMs; });
    return figures[figures.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int loggers = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 200) : 20;
    const int lines = argc > 2 ? std::clamp(std::atoi(argv[2]), 2, 19) : 18;
    const int passes = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 20) : 3;
    std::optional<bench_station::Directories> dirs =
        bench_station::prepare("torlax_bench_lines", "torlax-lines-bench");
    if (!dirs) return 1;

    QCoreApplication app(argc, argv);
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    platform::setLogSink([](const std::string&) {});
    {
        std::unique_ptr<acquisition::Bus> bus = acquisition::makeLibraryBus();
        if (!bus->available()) {
            std::fprintf(stderr, "libloggerbus.so could not be loaded\n");
            return 1;
        }
        std::printf("paced hosts at 9600 baud, every record due, median of %d passes\n", passes);
        for (const Pauses& pauses : {Pauses{100, 10, "pauses at their defaults (100 ms, 10 ms)"},
                                     Pauses{0, 0, "pauses at 0 ([Bus] ReadPauseMs=0, RecordPauseMs=0)"}}) {
            std::printf("%s:\n", pauses.what);
            const PassFigure one = measure(*bus, dirs->portDir, 1, loggers, passes, pauses, boxes);
            const PassFigure many = measure(*bus, dirs->portDir, lines, loggers, passes, pauses, boxes);
            if (one.read == 0 || many.read == 0) {
                std::fprintf(stderr, "a pass read nothing\n");
                continue;
            }
            const double n = one.read;
            const double perLogger = one.passMs / n;
            // hostsim paces its answers only; a request reaches it at once.
            // On a real wire the request bytes take their time as well, so
            // the real-wire figure adds them to what was measured.
            const double simulatedFloor = (one.answerMs + one.pausesMs) / n;
            const double realFloor = one.floorMs() / n;
            const double realEstimate = perLogger + one.requestMs / n;
            std::printf("  1 line x %d: pass %.1f ms, answering %d, records %d; per logger %.2f ms\n",
                        loggers, one.passMs, one.read, one.stored, perLogger);
            std::printf(
                "    exchanges alone: GetCurrentValue %.2f ms, DownloadNow %.2f ms; bytes per logger: "
                "requests %.2f ms, answers %.2f ms at 9600 baud; pauses %.2f ms\n",
                one.currentValueMs, one.downloadMs, one.requestMs / n, one.answerMs / n, one.pausesMs / n);
            std::printf("    ÷ the paced wire's floor (answers + pauses, %.2f ms): %.3f\n", simulatedFloor,
                        perLogger / simulatedFloor);
            std::printf(
                "    real wire: measured + request bytes %.2f ms ÷ floor (requests + answers + pauses, %.2f "
                "ms): %.3f\n",
                realEstimate, realFloor, realEstimate / realFloor);
            std::printf(
                "    the station's own part (per logger, less both exchanges and the pauses): %.2f ms\n",
                perLogger - one.currentValueMs - one.downloadMs - one.pausesMs / n);
            std::printf("  %d lines x %d: pass %.1f ms, answering %d, records %d; / 1 line -> ratio %.3f\n",
                        lines, loggers, many.passMs, many.read, many.stored, many.passMs / one.passMs);
            std::printf("  loggers served at one-minute records on %d lines: %.0f (%d x 60 s / %.1f ms)\n",
                        lines, many.read * 60000.0 / many.passMs, many.read, many.passMs);
        }
    }
    bench_station::dropDatabase();
    std::filesystem::remove_all(dirs->home);
    return 0;
}
