// Exchange times of GetCurrentValue and GetClock through libloggerbus against
// the simulated host, unpaced and paced at 9600 baud, with the same exchanges
// made by libmodbus as the reference; then the reader's CPU time over ten
// idle seconds with three ports open.
//
//   loggerbus_bench [iterations]
#include "hostsim/hostsim.h"
#include "loggerbus/loggerbus.h"

#include <modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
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
        if (ok) ms.push_back(d);
        else ++f.failures;
    }
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    // With an even count this is the upper of the two middle values: for 200 samples, index 100.
    f.median = ms[ms.size() / 2];
    // The cast truncates: 200 samples give index 190, while 10 samples give 9.5 and so index 9,
    // the slowest one.
    f.p95 = ms[std::min(ms.size() - 1, static_cast<std::size_t>(ms.size() * 0.95))];
    return f;
}

// wireMs: request and answer on a 9600-baud line. Only the host's answer is
// paced on the pty; the request arrives at once.
void print(const char* what, const Figures& f, double wireMs, bool paced) {
    std::printf("  %-32s median %6.2f ms  p95 %6.2f ms", what, f.median, f.p95);
    // Part of wireMs, the request, is not spent on the pty, so the difference understates the
    // overhead by that much and can turn negative.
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

}  // namespace

int main(int argc, char** argv) {
    // An argument that isn't a number becomes 0 through atoi and is then raised to 10.
    const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    char dirTemplate[] = "/tmp/loggerbus-bench-XXXXXX";
    if (!::mkdtemp(dirTemplate)) return 1;
    // mkdtemp writes the final name into the array, so the copy has to come after it.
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
    // Used twice: as the argument of GetCurrentValue, and doubled as the first input register for
    // libmodbus, since a logger takes two registers.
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
    // A request is 8 bytes: address, function, start, count and CRC. An answer is 5 bytes plus two
    // per register: 9 for the two value registers, 17 for the six clock registers.
    const double valueWire = (8 + 9) * kByteMs;   // request and answer
    const double clockWire = (8 + 17) * kByteMs;

    std::printf("loggerbus exchange times, %d exchanges each (wire time: request and answer at 9600 baud 8N1)\n",
                iterations);
    for (bool paced : {false, true}) {
        host->setPacing(paced);
        std::printf("%s\n", paced ? "host answers paced at 9600 baud:" : "host answers unpaced:");
        measure(5, loggerbusValue);  // warm-up
        print("loggerbus GetCurrentValue", measure(iterations, loggerbusValue), valueWire, paced);
        print("loggerbus GetClock", measure(iterations, loggerbusClock), clockWire, paced);

        // The same exchanges with libmodbus on the same pty, while the library's
        // port is closed: libmodbus ends a frame by its expected length.
        W_CloseCom(1);
        modbus_t* ctx = modbus_new_rtu(host->linkPath().c_str(), 9600, 'N', 8, 1);
        // The tests run in this order because each needs the one before it; a null context ends in
        // the error branch and is skipped by the free below.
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
            print("libmodbus read input registers", measure(iterations, modbusValue), valueWire, paced);
            print("libmodbus read clock registers", measure(iterations, modbusClock), clockWire, paced);
            modbus_close(ctx);
        } else {
            std::printf("  libmodbus: %s\n", modbus_strerror(errno));
        }
        if (ctx) modbus_free(ctx);
        // Gives the port back to the library, for the next pass and, after the last one, for the
        // idle measurement.
        W_OpenCom(1);
    }
    host->setPacing(false);

    // Idle: three open ports, no exchange for ten seconds.
    auto second = std::make_unique<hostsim::Host>(config, portDir, 2);
    auto third = std::make_unique<hostsim::Host>(config, portDir, 3);
    W_OpenCom(2);
    W_OpenCom(3);
    // One last exchange, then a pause, so that its work is over before the CPU baselines are
    // taken.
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
    // Differences against the baselines leave out the CPU time of the exchanges above; reader0 is
    // added back for the figure over the whole run.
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
    // The hosts go after the library has closed its ports and ended its thread, and before rmdir,
    // which removes a directory only when it is empty.
    third.reset();
    second.reset();
    host.reset();
    ::rmdir(portDir.c_str());
    return 0;
}
