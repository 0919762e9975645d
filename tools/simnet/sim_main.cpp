/*
 * Reads the simulators' command line and turns SIGINT or SIGTERM into one flag that the rest
 * polls. The handler does nothing but set that flag, which both the control thread and waitForStop
 * read. stopOnSignals has to run before waitForStop, or a signal ends the process the default way.
 */
#include "sim_main.h"
#include "simnet.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <thread>

namespace simnet {

namespace {

volatile int stopSignalled = 0;
extern "C" void onStopSignal(int) { stopSignalled = 1; }

}  // namespace

bool parseSimOptions(int argc, char** argv, const std::string& fileOption, SimOptions& options,
                     int& exitStatus) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string value = hasValue ? argv[i + 1] : "";
        if (a == "--port" && hasValue) {
            const char* end = value.data() + value.size();
            // from_chars stops at the first character that is no digit, so the end check rejects
            // "80x". "-1" and "70000" do parse, and the range test turns them away.
            auto [at, error] = std::from_chars(value.data(), end, options.port);
            if (error != std::errc() || at != end || options.port < 0 || options.port > 65535) {
                exitStatus = 2;
                return false;
            }
        } else if (a == "--listen" && hasValue) {
            options.address = value;
        } else if (a == "--control" && hasValue) {
            options.control = value;
        } else if (a == fileOption && hasValue) {
            options.file = value;
        } else {
            exitStatus = a == "--help" ? 0 : 2;
            return false;
        }
        ++i;
    }
    exitStatus = 0;
    return true;
}

void stopOnSignals() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

bool stopRequested() { return stopSignalled != 0; }

void serveControlInBackground(const std::string& path, std::function<std::string(const std::string&)> run) {
    if (path.empty()) return;
    // The thread is detached and owns copies of path and run, but whatever run refers to must
    // outlive it.
    std::thread([path, run = std::move(run)] { serveControl(path, run, stopSignalled); }).detach();
}

void waitForStop() {
    while (!stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

}  // namespace simnet
