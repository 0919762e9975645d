// cloudsim: a cloud server for the station link (see cloudsim.h). Prints
// every frame the station sends, decoded, and sends what the control socket
// or the script asks.
#include "cloudsim.h"
#include "simnet/simnet.h"

#include <cstdio>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

volatile int stopRequested = 0;
extern "C" void onSignal(int) { stopRequested = 1; }

void runScript(cloudsim::Server& server, const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (!stopRequested && std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("sleep ", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(std::stod(line.substr(6)) * 1000)));
            continue;
        }
        if (line == "wait-connect") {
            server.waitFor([&] { return server.connected() || stopRequested; }, std::chrono::hours(24));
            continue;
        }
        if (line == "wait-upload") {
            std::size_t before = server.uploads();
            server.waitFor([&] { return server.uploads() > before || stopRequested; }, std::chrono::hours(24));
            continue;
        }
        std::printf("script: %s -> %s\n", line.c_str(), cloudsim::runCommand(server, line).c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int port = 10086;
    std::string address = "127.0.0.1", control, script;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port") port = std::stoi(value());
        else if (a == "--listen") address = value();
        else if (a == "--control") control = value();
        else if (a == "--script") script = value();
        else {
            std::printf("Usage: cloudsim [--listen ADDR] [--port N] [--control SOCKET] [--script FILE]\n"
                        "A cloud server for the station link: prints every frame the station sends.\n%s",
                        cloudsim::usage());
            return a == "--help" ? 0 : 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    cloudsim::Server server(port, address);
    server.setLog([](const std::string& s) {
        std::printf("cloudsim: %s\n", s.c_str());
        std::fflush(stdout);
    });
    server.setFrameHandler([](const cloudsim::Received& r) {
        std::printf("station: %s\n", r.text.c_str());
        std::fflush(stdout);
    });
    if (!server.start()) {
        std::fprintf(stderr, "cloudsim: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("cloudsim: listening on %s:%d\n", address.c_str(), server.port());
    std::fflush(stdout);
    if (!control.empty())
        std::thread([&server, control] {
            simnet::serveControl(control, [&](const std::string& line) { return cloudsim::runCommand(server, line); },
                                 stopRequested);
        }).detach();
    if (!script.empty()) runScript(server, script);
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.stop();
    return 0;
}
