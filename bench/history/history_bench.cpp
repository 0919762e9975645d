// One day of one-minute history of one logger, downloaded the way 1179 and
// 1198 do it (day split, two-hour fetches, parsing, inserts) through the
// bound libloggerbus.so from the simulated host, once unpaced and once with
// the host's answers paced at 9600 baud; the paced time is set against the
// wire time of the bytes exchanged. No database is needed: without one the
// inserts fail at once and are not part of the figure.
//
//   history_bench
#include "acquisition/history_download.h"
#include "acquisition/library_bus.h"
#include "hostsim/hostsim.h"

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace std::chrono;

namespace {

constexpr int kPort = 7;
constexpr int kNumber = 5;
constexpr double kByteSeconds = 10.0 / 9600.0;  // 8N1: ten bit times per byte

struct Run {
    double seconds = 0;
    acquisition::PieceResult result;
    std::size_t requestBytes = 0, answerBytes = 0;
};

Run download(acquisition::Bus& bus, hostsim::Host& host, std::time_t start, std::time_t end) {
    host.clearExchanges();
    std::atomic<bool> stop{false};
    Run run;
    auto t0 = steady_clock::now();
    for (const auto& piece : acquisition::daySplit(start, end))
        run.result += acquisition::downloadPiece(bus, kPort, 1, kNumber, 1005, piece, stop);
    run.seconds = duration<double>(steady_clock::now() - t0).count();
    for (const auto& e : host.exchanges()) {
        run.requestBytes += e.request.size();
        run.answerBytes += e.answer.size();
    }
    return run;
}

// The simulator paces only its answers (a request reaches it at once), so
// the answers' wire time is what the paced download is set against; on a
// real line the requests add their own.
void print(const char* what, const Run& r, int expected, bool paced) {
    const double wire = static_cast<double>(r.answerBytes) * kByteSeconds;
    std::printf(
        "  %-9s %7.2f s  %d fetches, %d of %d records received (%zu answer bytes, %zu request bytes)\n", what,
        r.seconds, r.result.fetches, r.result.received, expected, r.answerBytes, r.requestBytes);
    if (paced)
        std::printf(
            "            answers' wire time at 9600 baud %6.2f s (requests would add %.2f s);\n"
            "            download - wire = %5.2f s, %.0f ms per fetch\n",
            wire, static_cast<double>(r.requestBytes) * kByteSeconds, r.seconds - wire,
            (r.seconds - wire) * 1000.0 / std::max(1, r.result.fetches));
}

}  // namespace

int main() {
    char dirTemplate[] = "/tmp/history_bench.XXXXXX";
    if (!::mkdtemp(dirTemplate)) return 1;
    const std::string portDir = dirTemplate;
    ::setenv("TORLAX_PORT_DIR", portDir.c_str(), 1);

    hostsim::HostConfig c;
    c.address = 1;
    c.autoRecord = false;
    hostsim::LoggerConfig l;
    l.number = kNumber;
    l.channel1 = hostsim::Generator::sine(22.0, 4.0, 3600.0);
    l.channel2 = hostsim::Generator::sine(55.0, 10.0, 5400.0);
    c.loggers.push_back(l);
    hostsim::Host host(c, portDir, kPort);
    if (!host.ok()) {
        std::fprintf(stderr, "hostsim: %s\n", host.error().c_str());
        return 1;
    }
    const hostsim::DateTime day{2014, 9, 17, 0, 0, 0};
    const int records = host.fillHistory(kNumber, day, {2014, 9, 17, 23, 59, 0}, 1);

    std::unique_ptr<acquisition::Bus> bus = acquisition::makeLibraryBus();
    if (!bus->available() || !bus->openCom(kPort)) {
        std::fprintf(stderr, "libloggerbus.so could not be bound or COM%d not opened\n", kPort);
        return 1;
    }
    const std::time_t start = hostsim::fromDateTime(day);
    const std::time_t end = hostsim::fromDateTime({2014, 9, 17, 23, 59, 0});
    std::printf(
        "history download of one day (00:00 to 23:59) of one logger, %d one-minute records in its memory\n",
        records);
    // Each fetch returns both of its ends, so a boundary minute comes twice.
    const int expected = records + static_cast<int>(acquisition::pieceFetches(start, end).size()) - 1;
    print("unpaced", download(*bus, host, start, end), expected, false);
    host.setPacing(true);
    print("9600 baud", download(*bus, host, start, end), expected, true);

    bus->closeCom(kPort);
    bus.reset();
    std::filesystem::remove_all(portDir);
    return 0;
}
