// websim: the web service of the GPRS line (see websim.h), with a
// configuration file and a control socket.
#include "simnet/sim_main.h"
#include "websim.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    simnet::SimOptions o;
    o.port = 8080;
    int status = 0;
    if (!simnet::parseSimOptions(argc, argv, "--config", o, status)) {
        std::printf(
            "Usage: websim [--listen ADDR] [--port N] [--config FILE] [--control SOCKET]\n"
            "The GPRS line's web service: login, mylist, detail.\n%s",
            websim::usage());
        return status;
    }
    // Comes before the loading, so an early signal sets the flag and waitForStop() later returns
    // at once.
    simnet::stopOnSignals();
    websim::Service service(o.port, o.address);
    if (!o.file.empty()) {
        std::ifstream in(o.file);
        if (!in) {
            std::fprintf(stderr, "websim: cannot read %s\n", o.file.c_str());
            return 2;
        }
        std::string line;
        // Lines run in file order: a value or age line needs its device line above it. A line that
        // fails is reported and the rest still load. The server is not started yet, so the first
        // request sees the full set.
        while (std::getline(in, line)) {
            std::string reply = websim::runCommand(service, line);
            if (reply.rfind("error", 0) == 0)
                std::fprintf(stderr, "websim: %s: %s\n", line.c_str(), reply.c_str());
        }
    }
    service.setLog([](const std::string& s) {
        std::printf("websim: %s\n", s.c_str());
        std::fflush(stdout);
    });
    if (!service.start()) {
        std::fprintf(stderr, "websim: %s\n", service.error().c_str());
        return 1;
    }
    // service.port() and not o.port: with --port 0 the real port is known only after start(). The
    // flush gets the line out at once when stdout is a pipe.
    std::printf("websim: listening on %s:%d\n", o.address.c_str(), service.port());
    std::fflush(stdout);
    simnet::serveControlInBackground(
        o.control, [&service](const std::string& line) { return websim::runCommand(service, line); });
    simnet::waitForStop();
    service.stop();
    return 0;
}
