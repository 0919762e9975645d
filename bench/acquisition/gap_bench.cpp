// Figures of the gap list: the refill of G one-minute gaps over a bus that
// answers at once (the station's own cost per gap, which must not grow with
// G), and the CPU use of a "TORLAX --headless" that waits between passes with
// 18,000 open gaps of loggers it cannot reach.
//
//   gap_bench [largest G] [open gaps while idle]   (4000, 18000)
//
// Environment as for acquisition_bench (bench/acquisition/README.md).
#include "acquisition/acquisition_thread.h"
#include "acquisition/messages.h"
#include "station/core/configuration_load.h"

#include "common/bench_station.h"
#include "common/station_rows.h"
#include "hostsim/hostsim.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "store/gaps.h"
#include "store/session.h"
#include "store/sql_text.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bench_station::countIn;
using bench_station::cpuSeconds;
using bench_station::freshDatabase;
using bench_station::msSince;
using bench_station::SteadyClock;

// Gap bounds lie on whole minutes: a time divided and multiplied by this is rounded down to its
// minute.
constexpr std::time_t kMinute = 60;

std::string timeText(std::time_t t) { return store::formatDateTime(platform::toLocalTime(t)); }

// Every logger answers at once; a history request gets the one record of its
// first minute.
class InstantBus final : public acquisition::Bus {
public:
    bool available() const override { return true; }
    int openCom(int) override { return 1; }
    int closeCom(int) override { return 1; }
    int getCurrentValue(int, int, int, float* out) override {
        out[0] = 21.5f;
        out[1] = 40.0f;
        return 9;
    }
    int downloadNow(int, int, int, int, char*, float*) override { return 0; }
    // Builds the record from the start bytes alone: 14, 9, 17, 10, 0 gives "2014-09-17
    // 10:00,21.5,40.0" and a line end, 28 characters, so out must offer the 64 bytes snprintf is
    // told of. The length of the request is ignored, which is enough here because spreadGaps makes
    // gaps whose first and last minute are the same.
    int upLoadDll(int, int, int, const unsigned char* start, int, char* out) override {
        std::snprintf(out, 64, "%04d-%02d-%02d %02d:%02d,21.5,40.0\r\n", 2000 + start[0], start[1], start[2],
                      start[3], start[4]);
        return 1;
    }
};

// Writes the gaps as multi-row inserts instead of one statement per gap, which keeps the setup of
// thousands of rows short. Each row starts with RefillFrom at the gap's first minute and GapState
// 0, the state refillFigures counts as open. An empty list sends nothing and returns true; a
// failed statement returns false without undoing the batches before it.
bool insertGaps(store::Session& s, const std::vector<store::gaps::Gap>& gaps) {
    std::string sql;
    for (std::size_t k = 0; k < gaps.size(); ++k) {
        const store::gaps::Gap& g = gaps[k];
        if (sql.empty())
            sql = std::string("insert into ") + store::gaps::kGapTable +
                  " (LineID,DeviceNumber,GapFrom,GapTo,RefillFrom,GapState,Received) values ";
        else
            sql += ',';
        sql += "(" + std::to_string(g.lineId) + "," + std::to_string(g.deviceNumber) + ",'" +
               timeText(g.from) + "','" + timeText(g.to) + "','" + timeText(g.from) + "',0,0)";
        // Sends a batch after every 1000th row and after the last one: 2500 gaps go out as 1000,
        // 1000 and 500.
        if (k % 1000 == 999 || k + 1 == gaps.size()) {
            if (!s.exec(sql)) {
                std::fprintf(stderr, "gap rows: %s\n", s.lastError().c_str());
                return false;
            }
            // An empty text is also the sign for the next row to begin a new insert head rather
            // than add a comma.
            sql.clear();
        }
    }
    return true;
}

// `count` one-minute gaps spread over `devices` loggers of each of lines
// 1..lines, two minutes apart on each logger from `first` on.
std::vector<store::gaps::Gap> spreadGaps(int count, int lines, int devices, std::time_t first) {
    std::vector<store::gaps::Gap> gaps;
    for (int k = 0; k < count; ++k) {
        const int slot = k % (lines * devices);
        const std::time_t minute = first + static_cast<std::time_t>(k / (lines * devices)) * 2 * kMinute;
        gaps.push_back({0, 1 + slot / devices, 1 + slot % devices, minute, minute, minute, 0});
    }
    return gaps;
}

// User and system time of this whole process, all threads together. The database server's work is
// not in it, so the difference to the wall time includes the waiting for MariaDB.
double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Doubles G from an eighth of the largest size, 500, 1000, 2000 and 4000 by default, each on a
// fresh database, so that a cost per gap that grows with G shows from line to line.
void refillFigures(int largest) {
    constexpr int kDevices = 500;
    std::printf("refill of G one-minute gaps over %d loggers, bus answering at once:\n", kDevices);
    for (int g = largest / 8; g <= largest; g *= 2) {
        if (g < 1) continue;
        if (!freshDatabase()) return;
        const std::time_t now = std::time(nullptr) / kMinute * kMinute;
        {
            store::Session s;
            s.open();
            s.exec(store::gaps::createGapTable());
            // The gaps begin one minute after the newest record of the device rows. With G = 4000
            // each of the 500 loggers has 8 gaps, the last starting 14 minutes after the first,
            // far from the present.
            if (!bench_rows::insertLine(s, 1, 1, 1, 1) ||
                !bench_rows::insertDevices(s, 1, 1, kDevices, timeText(now - 6 * 86400)) ||
                !insertGaps(s, spreadGaps(g, 1, kDevices, now - 6 * 86400 + kMinute)))
                return;
        }
        // Bus, table, state and locks are declared before the thread object that is given them, so
        // they are destroyed after it.
        InstantBus bus;
        acquisition::LineTable table;
        acquisition::AcquisitionState state;
        acquisition::BusLocks locks;
        acquisition::CMyThread thread(table, state, locks, bus);
        store::Session db;
        db.open();
        // Fills the table the thread object works on, so it has to come before the first message.
        // Messages go straight to handle() on this thread, without a queue or timers whose waiting
        // would enter the figures.
        station::core::loadConfiguration(db, table, platform::clock().now());
        thread.handle(platform::Message(acquisition::MSG_OPEN_PORTS));
        // As a pass would leave them: every logger answered.
        table.write([](acquisition::LineTableData& t) {
            // Entries with device number 0 keep a count of 0.
            for (auto& d : t.lines[0].devices) d.goodReads = d.number ? 1 : 0;
        });
        const auto t0 = SteadyClock::now();
        const double c0 = processCpuSeconds();
        int messages = 0;
        auto open = [&] {
            return db.query("select count(*) from ClemvorGapTable where GapState=0;").first().toInt(0);
        };
        // The limit of 3 messages per gap ends the loop even if gaps stay open; they then appear
        // as "left open". The count is itself a query inside the measured time, so it runs only at
        // every 250th message. Up to 249 messages after the last gap has closed are therefore
        // measured too, and with G below 84 the count is never reached and all 3 x G messages are
        // sent.
        while (messages < 3 * g) {
            thread.handle(platform::Message(acquisition::MSG_REFILL_GAPS));
            ++messages;
            if (messages % 250 == 0 && open() == 0) break;
        }
        // Both clocks are read before the final count, which stays out of the figures.
        const double ms = msSince(t0), cpu = (processCpuSeconds() - c0) * 1000.0;
        const int left = open();
        std::printf(
            "  G %6d: %8.0f ms, %6.3f ms per gap, station CPU %6.3f ms per gap, %d refill messages, "
            "%d left open\n",
            g, ms, ms / g, cpu / g, messages, left);
        std::fflush(stdout);
    }
}

void idleFigures(const std::string& home, const std::string& portDir, int openGaps) {
    if (!freshDatabase()) return;
    constexpr int kPortless = 17, kDevices = 999;
    const std::time_t now = std::time(nullptr);
    {
        store::Session s;
        s.open();
        s.exec(store::gaps::createGapTable());
        // Loggers of lines without a port: their gaps wait. Their newest
        // records are recent, so the start enters no gap of its own.
        for (int line = 1; line <= kPortless; ++line)
            if (!bench_rows::insertLine(s, line, 0) ||
                !bench_rows::insertDevices(s, line, 1, kDevices, timeText(now)))
                return;
        // With 18000 gaps each of the 16983 loggers gets one and the first 1017 get a second.
        if (!insertGaps(s, spreadGaps(openGaps, kPortless, kDevices, now / kMinute * kMinute - 6 * 86400)))
            return;
        // Two lines of three answering loggers, one-minute records.
        for (int line : {18, 20}) {
            if (!bench_rows::insertLine(s, line, line == 18 ? 1 : 2, 1, 1) ||
                !bench_rows::insertDevices(s, line, 1, 3, timeText(now - 120)))
                return;
        }
    }
    std::vector<std::unique_ptr<hostsim::Host>> hosts;
    for (int port = 1; port <= 2; ++port) {
        hostsim::HostConfig c;
        c.autoRecord = true;
        c.normalInterval = 1;
        for (int k = 1; k <= 3; ++k) {
            hostsim::LoggerConfig l;
            l.number = k;
            l.channel1 = hostsim::Generator::constant(20.0);
            c.loggers.push_back(l);
        }
        hosts.push_back(std::make_unique<hostsim::Host>(c, portDir, port));
        // The history reaches back to 3 minutes ago, beyond the newest record of the device rows
        // at 2 minutes, so the loggers hold the minutes the station has yet to fetch.
        for (int k = 1; k <= 3; ++k)
            hosts.back()->fillHistory(k, hostsim::toDateTime(now - 180), hostsim::toDateTime(now), 1);
    }
    const std::string log = home + "/headless-gaps.log";
    pid_t pid = bench_station::startHeadless(log);
    if (pid < 0) return;
    // Polls the log until the text has appeared count times in all, or the limit is over. Counts
    // run from the start of the log, so a caller waiting for something new adds to the present
    // count. The final count decides the result, so a timeout gives false.
    auto waitFor = [&](const char* part, int count, std::chrono::seconds limit) {
        auto end = SteadyClock::now() + limit;
        while (countIn(log, part) < count && SteadyClock::now() < end) std::this_thread::sleep_for(20ms);
        return countIn(log, part) >= count;
    };
    // The refill of the six answering loggers' start-up gaps is through once
    // their records are stored and a pass has ended after it.
    bool settled =
        waitFor("record device", 6, 180s) && waitFor("state: 空闲", countIn(log, "state: 空闲") + 2, 60s);
    if (settled) {
        double sum = 0, worst = 0;
        for (int i = 0; i < 3; ++i) {
            // Later windows wait for the next return to idle, so that the 8 s fall between two
            // passes.
            if (i > 0) waitFor("state: 空闲", countIn(log, "state: 空闲") + 1, 60s);
            const double c0 = cpuSeconds(pid);
            const auto t0 = SteadyClock::now();
            std::this_thread::sleep_for(8s);
            // Divides by the time measured, not by the nominal 8 s, as the sleep may last longer:
            // 0.04 CPU seconds in 8 s are 0.5 %.
            const double idle = (cpuSeconds(pid) - c0) / (msSince(t0) / 1000.0) * 100.0;
            sum += idle;
            worst = std::max(worst, idle);
        }
        const double c0 = cpuSeconds(pid);
        const auto t0 = SteadyClock::now();
        std::this_thread::sleep_for(30s);
        const double overall = (cpuSeconds(pid) - c0) / (msSince(t0) / 1000.0) * 100.0;
        std::printf(
            "headless, %d open gaps of %d unreachable loggers, 2 lines x 3 answering: CPU between passes "
            "%.3f %% of one core (mean of 3 windows of 8 s, max %.3f %%); %.3f %% over 30 s with passes\n",
            openGaps, kPortless * kDevices, sum / 3, worst, overall);
    } else {
        std::fprintf(stderr, "the headless station did not settle; log in %s\n", log.c_str());
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status exists only if the process ended by itself; -1 stands for an end by a signal.
    std::printf("headless exit code after SIGTERM: %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace

int main(int argc, char** argv) {
    // At least 8, so that the eighth refillFigures starts from is 1 or more; doubling 0 would
    // never reach the largest size.
    const int largest = argc > 1 ? std::max(8, std::atoi(argv[1])) : 4000;
    // 0, a negative number or text that is no number leaves out the idle part.
    const int idleGaps = argc > 2 ? std::max(0, std::atoi(argv[2])) : 18000;
    std::optional<bench_station::Directories> dirs =
        bench_station::prepare("torlax_bench_gaps", "torlax-gap-bench");
    if (!dirs) return 1;
    platform::ScriptedMessageBoxes boxes;
    // Registered by address, so boxes has to outlive both figure functions.
    platform::setMessageBoxes(&boxes);
    platform::setLogSink([](const std::string&) {});  // the figures only
    refillFigures(largest);
    if (idleGaps > 0) idleFigures(dirs->home, dirs->portDir, idleGaps);
    // Both figure functions begin with a fresh database of their own, so one drop at the end is
    // enough.
    bench_station::dropDatabase();
    std::filesystem::remove_all(dirs->home);
    return 0;
}
