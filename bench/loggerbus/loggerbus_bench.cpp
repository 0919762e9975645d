// Exchange times of GetCurrentValue and GetClock through libloggerbus against
// the simulated host, unpaced and paced at 9600 baud, with the same exchanges
// made by libmodbus as the reference; the bus time of one logger with a
// record due against its wire floor; a pass over 18 paced lines at once
// against a pass over one; then the reader's CPU time over ten idle seconds
// with three ports open.
//
//   loggerbus_bench [iterations]
#include "hostsim/hostsim.h"
#include "loggerbus/loggerbus.h"

#include <modbus.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace {

// About 1.04 ms a byte, so the 17 bytes of a value exchange take 17.7 ms on the line and the 25
// bytes of a clock exchange 26.0 ms.
constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;  // 8N1: ten bit times

// Times are in milliseconds and cover successful exchanges; when none succeeds both stay 0 and
// failures holds the count.
struct Figures {
    double median = 0, p95 = 0;
    int failures = 0;
};

Figures measure(int iterations, const std::function<bool()>& exchange) {
    std::vector<double> ms;
    Figures f;
    for (int i = 0; i < iterations; ++i) {
        auto t0 = steady_clock::now();
        bool ok = exchange();
        double d = duration<double, std::milli>(steady_clock::now() - t0).count();
        if (ok)
            ms.push_back(d);
        else
            ++f.failures;
    }
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, static_cast<std::size_t>(ms.size() * 0.95))];
    return f;
}

// wireMs: request and answer on a 9600-baud line. Only the host's answer is
// paced on the pty; the request arrives at once.
void print(const char* what, const Figures& f, double wireMs, bool paced) {
    if (f.failures == 0 && f.median == 0) {
        std::printf("  %-32s no successful exchange\n", what);
        return;
    }
    std::printf("  %-32s median %6.2f ms  p95 %6.2f ms", what, f.median, f.p95);
    if (paced) std::printf("  p95 - wire time (%4.1f ms) = %6.2f ms", wireMs, f.p95 - wireMs);
    std::printf("\n");
    if (f.failures) std::printf("    %d failed exchanges\n", f.failures);
}

// Run time of the library's reader thread, from the scheduler's account.
double readerCpuSeconds() {
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return -1;
    // Stays -1 when no thread carries the reader's name, the same answer as for a directory that
    // can't be opened; main checks for it before the idle wait.
    double seconds = -1;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::ifstream(base + "/comm") >> comm;
        if (comm != "loggerbus-rd") continue;
        unsigned long long ns = 0;
        // The first number in schedstat is the time spent on the CPU in nanoseconds, fine enough
        // for a thread that hardly runs.
        std::ifstream(base + "/schedstat") >> ns;
        seconds = static_cast<double>(ns) / 1e9;
    }
    ::closedir(dir);
    return seconds;
}

// User and system time of the whole process, with threads that have already ended included.
double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One logger with a record due, as the scan meets it on the bus: its
// current values, then its newest record (DownloadNow over the last two
// minutes of a host recording every minute), back to back, the host paced.
// The pty carries requests at once, so a real wire adds their bytes: the
// figure on a wire is the measured time plus the request bytes' wire time.
// The floor is every byte of request and answer at 9600 baud.
void recordDue(hostsim::Host& host, int position, int iterations) {
    host.setPacing(true);
    host.setIntervals(1, 1);
    host.fillHistory(5, hostsim::toDateTime(host.now() - 3600), hostsim::toDateTime(host.now()), 1);
    std::vector<double> ms, floorMs, requestMs;
    int failures = 0;
    for (int i = 0; i < iterations; ++i) {
        host.clearExchanges();
        auto t0 = steady_clock::now();
        float v[2];
        char time[LOGGERBUS_RECORD_TIME_SIZE] = {};
        float last[2];
        const bool ok = GetCurrentValue(1, 1, position, v) == 9 && DownloadNow(1, 1, 5, 2, time, last) > 0;
        const double d = duration<double, std::milli>(steady_clock::now() - t0).count();
        if (!ok) {
            ++failures;
            continue;
        }
        std::size_t requestBytes = 0, answerBytes = 0;
        for (const hostsim::Exchange& e : host.exchanges()) {
            requestBytes += e.request.size();
            answerBytes += e.answer.size();
        }
        ms.push_back(d);
        requestMs.push_back(static_cast<double>(requestBytes) * kByteMs);
        floorMs.push_back(static_cast<double>(requestBytes + answerBytes) * kByteMs);
    }
    host.setPacing(false);
    std::printf("one logger with a record due (GetCurrentValue + DownloadNow), host paced, %zu scans:\n",
                ms.size());
    if (ms.empty()) {
        std::printf("  every scan failed\n");
        return;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double t = median(ms), wire = median(floorMs), requests = median(requestMs);
    std::printf("  on the pty %.2f ms; on a wire (+ %.1f ms of request bytes) %.2f ms; wire floor %.2f ms\n",
                t, requests, t + requests, wire);
    std::printf(
        "  ratio: scan of one logger with a record due / its wire floor = %.2f (pauses of the scan not "
        "included: they add the same to both)\n",
        (t + requests) / wire);
    if (failures) std::printf("    %d failed scans\n", failures);
}

// A pass of GetCurrentValue over 20 loggers on each of N lines, one thread
// per line, every host paced at 9600 baud: 18 lines at once against one.
// The lines are ports 2 to 19 (port 1 keeps its host).
void parallelLines(const std::string& portDir, int rounds) {
    constexpr int kLoggers = 20;
    constexpr int kLines = 18;
    constexpr int kFirstPort = 2;
    std::vector<std::unique_ptr<hostsim::Host>> hosts;
    for (int port = kFirstPort; port < kFirstPort + kLines; ++port) {
        hostsim::HostConfig c;
        c.address = port;
        c.autoRecord = false;
        c.timing.pace9600 = true;
        for (int k = 0; k < kLoggers; ++k) {
            hostsim::LoggerConfig l;
            l.number = k + 1;
            c.loggers.push_back(l);
        }
        hosts.push_back(std::make_unique<hostsim::Host>(c, portDir, port));
        if (!hosts.back()->ok() || W_OpenCom(port) != 1) {
            std::printf("pass over %d lines: port %d cannot be set up\n", kLines, port);
            for (int p = kFirstPort; p <= port; ++p) W_CloseCom(p);
            return;
        }
    }
    std::atomic<int> failures{0};
    auto pass = [&](int lines) {
        auto t0 = steady_clock::now();
        std::vector<std::thread> threads;
        for (int port = kFirstPort; port < kFirstPort + lines; ++port) {
            threads.emplace_back([port, &failures] {
                for (int k = 0; k < kLoggers; ++k) {
                    float v[2];
                    if (GetCurrentValue(port, port, k, v) != 9) ++failures;
                }
            });
        }
        for (auto& th : threads) th.join();
        return duration<double, std::milli>(steady_clock::now() - t0).count();
    };
    std::vector<double> one, all;
    for (int r = 0; r < rounds; ++r) {
        one.push_back(pass(1));
        all.push_back(pass(kLines));
    }
    std::sort(one.begin(), one.end());
    std::sort(all.begin(), all.end());
    const double a = one[one.size() / 2], b = all[all.size() / 2];
    std::printf(
        "pass of GetCurrentValue over %d loggers per line, a thread per line, hosts paced, %d rounds:\n",
        kLoggers, rounds);
    std::printf("  1 line %.1f ms, %d lines %.1f ms (answer wire time of one line %.1f ms)\n", a, kLines, b,
                kLoggers * 9 * kByteMs);
    std::printf("  ratio: pass over %d lines / pass over 1 line = %.2f\n", kLines, b / a);
    if (failures) std::printf("    %d failed exchanges\n", failures.load());
    for (int port = kFirstPort; port < kFirstPort + kLines; ++port) W_CloseCom(port);
}

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    char dirTemplate[] = "/tmp/loggerbus-bench-XXXXXX";
    if (!::mkdtemp(dirTemplate)) return 1;
    const std::string portDir = dirTemplate;
    ::setenv("TORLAX_PORT_DIR", portDir.c_str(), 1);

    hostsim::HostConfig config;
    config.address = 1;
    hostsim::LoggerConfig logger;
    logger.number = 5;
    config.loggers = {logger};
    auto host = std::make_unique<hostsim::Host>(config, portDir, 1);
    if (!host->ok()) {
        std::fprintf(stderr, "hostsim: %s\n", host->error().c_str());
        return 1;
    }
    const int position = host->logger(5)->listPosition;

    StartThread();
    if (W_OpenCom(1) != 1) {
        std::fprintf(stderr, "W_OpenCom failed\n");
        return 1;
    }
    auto loggerbusValue = [&] {
        float v[2];
        return GetCurrentValue(1, 1, position, v) == 9;
    };
    auto loggerbusClock = [] {
        char text[LOGGERBUS_CLOCK_TEXT_SIZE] = {};
        return GetClock(1, 1, text) == 1;
    };
    const double valueWire = (8 + 9) * kByteMs;  // request and answer
    const double clockWire = (8 + 17) * kByteMs;

    std::printf(
        "loggerbus exchange times, %d exchanges each (wire time: request and answer at 9600 baud 8N1)\n",
        iterations);
    for (bool paced : {false, true}) {
        host->setPacing(paced);
        std::printf("%s\n", paced ? "host answers paced at 9600 baud:" : "host answers unpaced:");
        measure(5, loggerbusValue);  // warm-up
        const Figures ourValue = measure(iterations, loggerbusValue);
        const Figures ourClock = measure(iterations, loggerbusClock);
        print("loggerbus GetCurrentValue", ourValue, valueWire, paced);
        print("loggerbus GetClock", ourClock, clockWire, paced);

        // The same exchanges with libmodbus on the same pty, while the library's
        // port is closed: libmodbus ends a frame by its expected length.
        W_CloseCom(1);
        modbus_t* ctx = modbus_new_rtu(host->linkPath().c_str(), 9600, 'N', 8, 1);
        if (ctx && modbus_set_slave(ctx, 1) == 0 && modbus_connect(ctx) == 0) {
            modbus_set_response_timeout(ctx, 2, 0);
            auto modbusValue = [&] {
                std::uint16_t regs[2];
                return modbus_read_input_registers(ctx, 2 * position, 2, regs) == 2;
            };
            auto modbusClock = [&] {
                std::uint16_t regs[6];
                return modbus_read_registers(ctx, 99, 6, regs) == 6;
            };
            measure(5, modbusValue);
            const Figures theirValue = measure(iterations, modbusValue);
            const Figures theirClock = measure(iterations, modbusClock);
            print("libmodbus read input registers", theirValue, valueWire, paced);
            print("libmodbus read clock registers", theirClock, clockWire, paced);
            if (theirValue.median > 0 && theirClock.median > 0)
                std::printf(
                    "  ratio, medians: GetCurrentValue / libmodbus = %.2f, GetClock / libmodbus = %.2f\n",
                    ourValue.median / theirValue.median, ourClock.median / theirClock.median);
            modbus_close(ctx);
        } else {
            std::printf("  libmodbus: %s\n", modbus_strerror(errno));
        }
        if (ctx) modbus_free(ctx);
        W_OpenCom(1);
    }
    host->setPacing(false);

    recordDue(*host, position, iterations / 4);
    parallelLines(portDir, std::max(3, iterations / 20));

    // Idle: three open ports, no exchange for ten seconds.
    auto second = std::make_unique<hostsim::Host>(config, portDir, 2);
    auto third = std::make_unique<hostsim::Host>(config, portDir, 3);
    W_OpenCom(2);
    W_OpenCom(3);
    loggerbusValue();
    std::this_thread::sleep_for(milliseconds(200));
    const double reader0 = readerCpuSeconds(), process0 = processCpuSeconds();
    if (reader0 < 0) {
        std::fprintf(stderr, "reader thread not found\n");
        return 1;
    }
    const auto t0 = steady_clock::now();
    std::this_thread::sleep_for(seconds(10));
    const double wall = duration<double>(steady_clock::now() - t0).count();
    const double reader = readerCpuSeconds() - reader0, process = processCpuSeconds() - process0;
    std::printf("idle, three ports open, %.1f s:\n", wall);
    std::printf("  reader thread CPU %.6f s = %.4f %% of one core (%.3f s over the whole run)\n", reader,
                100.0 * reader / wall, reader0 + reader);
    std::printf("  whole process CPU %.6f s = %.4f %% (includes the three simulated hosts)\n", process,
                100.0 * process / wall);

    W_CloseCom(1);
    W_CloseCom(2);
    W_CloseCom(3);
    EndThread();
    third.reset();
    second.reset();
    host.reset();
    ::rmdir(portDir.c_str());
    return 0;
}
