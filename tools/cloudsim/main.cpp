// cloudsim: a cloud server for the station link (see cloudsim.h). Prints
// every frame the station sends, decoded, and sends what the control socket
// or the script asks.
#include "cloudsim.h"
#include "simnet/sim_main.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Runs the script on the calling thread, one line after the other, and checks for a stop request
// before each line. The sleep and wait words are handled here because they hold up the script;
// other lines go to runCommand() as if they came from the control socket.
void runScript(cloudsim::Server& server, const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (!simnet::stopRequested() && std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("sleep ", 0) == 0) {
            // Fractions count: "sleep 0.5" becomes 500 ms.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(static_cast<int>(std::stod(line.substr(6)) * 1000)));
            continue;
        }
        if (line == "wait-connect") {
            // Returns at once if a station is already connected. The stop request is part of the
            // condition so that a signal also ends the wait.
            server.waitFor([&] { return server.connected() || simnet::stopRequested(); },
                           std::chrono::hours(24));
            continue;
        }
        if (line == "wait-upload") {
            // Only an upload after this point counts: with 3 uploads so far, the wait ends at the
            // fourth.
            std::size_t before = server.uploads();
            server.waitFor([&] { return server.uploads() > before || simnet::stopRequested(); },
                           std::chrono::hours(24));
            continue;
        }
        std::printf("script: %s -> %s\n", line.c_str(), cloudsim::runCommand(server, line).c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    simnet::SimOptions o;
    // Set before parsing, so it holds unless the options give another port.
    o.port = 10086;
    int status = 0;
    if (!simnet::parseSimOptions(argc, argv, "--script", o, status)) {
        std::printf(
            "Usage: cloudsim [--listen ADDR] [--port N] [--control SOCKET] [--script FILE]\n"
            "A cloud server for the station link: prints every frame the station sends.\n%s",
            cloudsim::usage());
        return status;
    }
    simnet::stopOnSignals();
    cloudsim::Server server(o.port, o.address);
    // Both callbacks are set before start(), so the first connection is already reported. Each
    // print is flushed so that a pipe or log file shows it immediately.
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
    std::printf("cloudsim: listening on %s:%d\n", o.address.c_str(), server.port());
    std::fflush(stdout);
    // The control socket is served beside the script, so commands from both can interleave.
    simnet::serveControlInBackground(
        o.control, [&server](const std::string& line) { return cloudsim::runCommand(server, line); });
    if (!o.file.empty()) runScript(server, o.file);
    // The end of the script does not end the program; it serves until it is told to stop.
    simnet::waitForStop();
    server.stop();
    return 0;
}
