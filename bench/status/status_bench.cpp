// Figures of the current-status page, offscreen: rebuilding 999 tiles (the
// first build creates the buttons, later ones reuse them), redrawing one
// tile, and the CPU use of the main window with 100 live devices over 60 s
// beside a headless station on the same line for comparison.
//
//   status_bench [seconds]     (default 60; 0 skips the CPU figures)
//
// The CPU figures need a MariaDB server, as bench/store/README.md describes
// (MYSQL_UNIX_PORT, TORLAX_BENCH_DB_USER / TORLAX_BENCH_DB_PASSWORD, else the
// TORLAX_TEST_DB_* variables; TORLAX_DB_NAME, default torlax_bench_status,
// dropped at the end), and hostsim and TORLAX beside this program.
#include "common/bench_station.h"
#include "station/status/CCurrentStatus.h"
#include "station/status/tile_button.h"
#include "station/status/tile_picture.h"
#include "station/window/CVarnelProRDlg.h"

#include "platform/paths.h"
#include "station/core/station_core.h"

#include "admin/login_state.h"
#include "demo_seed.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/profile_file.h"
#include "store/credential_file.h"
#include "store/schema.h"
#include "store/session.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Measures the status page in two stages. tileFigures works on a line table filled by hand and
// outside an event loop, so each paint is forced and timed on its own. cpuFigures writes one line
// configuration, seeds the database from it and starts hostsim on the same file; the main window
// and then a headless station run against that line in turn, and the difference of their CPU use
// is the window's share. main has to choose the Qt platform, the message boxes and the log sink
// before the first stage, and call prepare before the second.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using acquisition::LineTableData;
using bench_station::countIn;
using bench_station::cpuSeconds;
using bench_station::msSince;
using bench_station::SteadyClock;

// Builds the path from the directory of the running executable, so the working directory does not
// matter. If the link cannot be read, the bare name comes back, which posix_spawn takes relative
// to the current directory, as it does not search PATH.
std::string besideMe(const char* program) {
    char self[4096];
    // readlink writes no terminating zero, hence one byte less than the buffer here and the zero
    // set by hand below.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return program;
    self[n] = 0;
    std::string path(self);
    return path.substr(0, path.rfind('/') + 1) + program;
}

// Fills the line slots one after another, each up to kDeviceSlots, until count devices are placed.
// tileFigures addresses its devices as {0, i}, so it counts on all 999 fitting into slot 0. Ids
// and numbers start at 1 where the indexes start at 0: index 5 becomes device 6.
void fillDevices(station::core::StationCore& core, int count) {
    core.lineTable().write([count](LineTableData& t) {
        int left = count;
        for (int l = 0; left > 0 && l < acquisition::kLineSlots; ++l) {
            acquisition::LineSlot& line = t.lines[static_cast<std::size_t>(l)];
            line.lineId = l + 1;
            line.deviceCount = std::min(left, acquisition::kDeviceSlots);
            for (int i = 0; i < line.deviceCount; ++i) {
                acquisition::DeviceSlot& d = line.devices[static_cast<std::size_t>(i)];
                d.number = static_cast<std::uint16_t>(i + 1);
                d.deviceLineId = line.lineId;
                d.deviceName = "库位" + std::to_string(i + 1);
                // Indexes 0, 7, 14 and so on are in alarm, so a rebuild meets both states.
                d.status = i % 7 == 0 ? acquisition::DeviceStatus::Alarm : acquisition::DeviceStatus::Normal;
                d.value1 = 4.0f + static_cast<float>(i % 10) / 10;
                d.value2 = 55.0f;
                d.batteryState = acquisition::BatteryState::Full;
            }
            left -= line.deviceCount;
            t.lineCount = l + 1;
        }
        t.totalDeviceCount = count;
    });
}

void tileFigures() {
    station::core::StationCore::Options o;
    o.runTimers = false;
    station::core::StationCore core(std::move(o));
    fillDevices(core, 999);
    std::vector<acquisition::SlotRef> all;
    for (int i = 0; i < 999; ++i) all.push_back({0, i});

    station::status::CCurrentStatus page(core, platform::settingsFilePath());
    page.resize(1280, 900);
    page.show();
    // Handles the events of the first show now, so that they do not fall into the first timed
    // rebuild.
    QApplication::processEvents();

    // A rebuild: the tiles take their inputs and the page is painted.
    auto rebuild = [&] {
        auto t0 = SteadyClock::now();
        page.buildTiles(all);
        // repaint paints before it returns; update would only queue the paint for an event loop,
        // which does not run here, and the time would miss it.
        page.repaint();
        return msSince(t0);
    };
    double first = rebuild();
    double sum = 0, worst = 0;
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        double ms = rebuild();
        sum += ms;
        worst = std::max(worst, ms);
    }
    std::printf(
        "rebuild of 999 tiles, offscreen, painted: first %.1f ms (creates the buttons), then mean %.1f ms, "
        "max %.1f ms over %d\n",
        first, sum / rounds, worst, rounds);

    // One tile: the picture alone, and the update as timer 3 does it.
    station::status::TileInput in = page.tile(0)->input();
    // A copy of the first tile's input, so changing its value below leaves the page alone. It
    // needs the tiles that rebuild has made.
    const int pictures = 2000;
    auto t0 = SteadyClock::now();
    for (int i = 0; i < pictures; ++i) {
        // Runs from 0.0 to 29.9 and then starts over, so each picture shows another value than the
        // one before.
        in.value1 = static_cast<float>(i % 300) / 10;
        QPixmap pm = station::status::tilePixmap(in);
    }
    double pictureMs = msSince(t0) / pictures;
    double redrawSum = 0, redrawWorst = 0;
    const int redraws = 500;
    for (int i = 0; i < redraws; ++i) {
        // The new value and the device number are stored before the clock starts, so only the
        // redraw is timed. The value differs in each round: round 37 writes 3.7.
        core.lineTable().write(
            [i](LineTableData& t) { t.lines[0].devices[5].value1 = static_cast<float>(i) / 10; });
        // 6 is the number fillDevices gave to index 5, the device changed above and the tile
        // repainted below.
        core.state().lastUpdatedDevice.store(6);
        auto r0 = SteadyClock::now();
        page.redrawTick();
        page.tile(5)->repaint();
        double ms = msSince(r0);
        redrawSum += ms;
        redrawWorst = std::max(redrawWorst, ms);
    }
    std::printf(
        "one tile: picture %.3f ms (mean of %d); timer-3 redraw with repaint mean %.3f ms, max %.3f ms over "
        "%d\n",
        pictureMs, pictures, redrawSum / redraws, redrawWorst, redraws);
}

// Starts program with args, where args[0] is the name the child sees as its own, and returns its
// pid or -1. The child inherits this process's environment. The caller has to end it with stop.
pid_t spawn(const std::string& program, std::vector<std::string> args, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output and errors are opened separately on the same log; O_APPEND puts each write at the
    // end, so the two do not overwrite each other.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> argv;
    // These pointers lead into args, which is taken by value and so stays in place until
    // posix_spawn has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid) {
    // Covers the -1 of a failed spawn: kill with -1 would signal every process it may reach, and
    // with 0 its own process group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Waits without a time limit until the child has ended, which also reaps it.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The text serves both readSimulatedLine and hostsim, so the seeded settings and the simulated
// loggers agree. The last figure of channel1 is 300 + k, from 301 for logger 1 to 400 for logger
// 100, so no two loggers have the same channel1 line.
std::string hostConfig(int loggers) {
    std::string text = "address = 1\nport = 1\nnormal_interval = 5\nalarm_interval = 1\nprefill_hours = 0\n";
    for (int k = 1; k <= loggers; ++k)
        text += "[logger " + std::to_string(k) + "]\nname = 库位" + std::to_string(k) +
                "\nprobe = 0\nenable1 = 1\nlimits1 = -40.0 80.0\nenable2 = 1\nlimits2 = 0.0 100.0\nchannel1 "
                "= sine 20 2 " +
                std::to_string(300 + k) + "\nchannel2 = sine 50 5 900\n";
    return text;
}

// Runs the event loop (sleeping between events, as the station does) until
// done() or the time is up; done() is asked every 200 ms.
void waitIn(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll, end;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(200);
    end.setSingleShot(true);
    end.start(static_cast<int>(limit.count()));
    // Asked once before the loop starts, so a condition already met costs no wait. Nothing tells
    // the caller whether done() or the limit ended the wait; it has to ask again, as cpuFigures
    // does with live().
    if (!done()) loop.exec();
}

void cpuFigures(const std::string& home, const std::string& portDir, int seconds) {
    const std::string conf = home + "/bench-line.conf";
    // The temporary stream closes at the end of this statement, so the file is complete when it is
    // read below.
    std::ofstream(conf) << hostConfig(100);
    demoseed::SimulatedLine line;
    std::string error;
    if (!demoseed::readSimulatedLine(conf, line, error) || !bench_station::freshDatabase()) {
        std::fprintf(stderr, "no database or no line: %s\n", error.c_str());
        return;
    }
    {
        store::Session s;
        s.open();
        demoseed::seed(s, {line}, std::time(nullptr));
    }
    pid_t host = spawn(besideMe("hostsim"), {"hostsim", "--port-dir", portDir, "--config", conf},
                       home + "/hostsim.log");
    // Gives hostsim up to 100 times 50 ms, 5 s in all, to provide its port before a station looks
    // for it.
    for (int i = 0; i < 100 && !std::filesystem::exists(portDir + "/COM1"); ++i)
        std::this_thread::sleep_for(50ms);

    double windowCpu = -1;
    {
        users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
        station::core::StationCore core;
        station::window::CVarnelProRDlg window(core, platform::settingsFilePath());
        window.openWindow();
        auto live = [&] {
            return core.lineTable().read([](const LineTableData& t) {
                for (int i = 0; i < t.lines[0].deviceCount; ++i)
                    if (t.lines[0].devices[static_cast<std::size_t>(i)].status ==
                        acquisition::DeviceStatus::Stopped)
                        return false;
                // With no devices in the table yet the loop above finds nothing stopped, so the
                // count has to be checked as well.
                return t.lines[0].deviceCount == 100;
            });
        };
        // The start-up reads (line settings, 100 loggers' settings, values).
        waitIn(240s, live);
        std::printf("main window: 100 devices live after the start-up reads: %s\n", live() ? "yes" : "NO");
        // Taken after the start-up wait, so the cost of those reads stays out of the figure.
        double c0 = cpuSeconds(::getpid());
        auto t0 = SteadyClock::now();
        // The condition is never met, so the event loop runs for the full period and the window's
        // timers fire as in use.
        waitIn(std::chrono::seconds(seconds), [] { return false; });
        // CPU seconds over the time really elapsed, in percent: 0.3 s of CPU in 60 s gives 0.5 %.
        windowCpu = (cpuSeconds(::getpid()) - c0) / (msSince(t0) / 1000.0) * 100.0;
        std::printf(
            "main window with 100 live devices over %d s: %.3f %% of one core (window, timers and the "
            "acquisition thread scanning)\n",
            seconds, windowCpu);
        // Ends this station before the headless one starts on the same line.
        core.shutdown();
        users::clearCurrentLogin();
    }

    const std::string log = home + "/headless.log";
    pid_t headless = bench_station::startHeadless(log);
    // Its start-up reads, as the window's above: the loggers' settings, then
    // the initial values.
    auto end = SteadyClock::now() + 240s;
    while (countIn(log, "logger settings read") == 0 && SteadyClock::now() < end)
        std::this_thread::sleep_for(200ms);
    // The log may hold idle lines already, so the wait is for one more than are there now: with 2
    // counted, it ends at the third. Both loops share the one deadline of 240 s, and the
    // measurement goes on even if it passes.
    const int idleBefore = countIn(log, "state: 空闲");
    while (countIn(log, "state: 空闲") <= idleBefore && SteadyClock::now() < end)
        std::this_thread::sleep_for(200ms);
    double c0 = cpuSeconds(headless);
    auto t0 = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double headlessCpu = (cpuSeconds(headless) - c0) / (msSince(t0) / 1000.0) * 100.0;
    std::printf("headless station, same line, over %d s: %.3f %% of one core\n", seconds, headlessCpu);
    std::printf("the window's own share: %.3f %% of one core\n", windowCpu - headlessCpu);
    // The station goes before the simulator it talks to, and the database is dropped once both
    // have ended.
    stop(headless);
    stop(host);
    bench_station::dropDatabase();
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which skips the CPU figures just as 0 does.
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Has to come before QApplication, which picks its platform plugin when constructed. A value
    // already in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Handed over by pointer, so it has to live as long as boxes may be shown; as a local of main
    // it outlasts both stages.
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    platform::setLogSink([](const std::string&) {});

    tileFigures();
    if (seconds <= 0) return 0;
    std::optional<bench_station::Directories> dirs =
        bench_station::prepare("torlax_bench_status", "torlax-status-bench");
    if (!dirs) return 1;
    cpuFigures(dirs->home, dirs->portDir, seconds);
    // Also reached when cpuFigures gives up early. The configuration and the logs go with the
    // directory.
    std::filesystem::remove_all(dirs->home);
    return 0;
}
