// websim: the web service of the GPRS line (see websim.h), with a
// configuration file and a control socket.
#include "websim.h"
#include "simnet/simnet.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

volatile int stopRequested = 0;
extern "C" void onSignal(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
    int port = 8080;
    std::string address = "127.0.0.1", control, config;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port") port = std::stoi(value());
        else if (a == "--listen") address = value();
        else if (a == "--control") control = value();
        else if (a == "--config") config = value();
        else {
            std::printf("Usage: websim [--listen ADDR] [--port N] [--config FILE] [--control SOCKET]\n"
                        "The GPRS line's web service: login, mylist, detail.\n%s",
                        websim::usage());
            return a == "--help" ? 0 : 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    websim::Service service(port, address);
    if (!config.empty()) {
        std::ifstream in(config);
        if (!in) {
            std::fprintf(stderr, "websim: cannot read %s\n", config.c_str());
            return 2;
        }
        std::string line;
        while (std::getline(in, line)) {
            std::string reply = websim::runCommand(service, line);
            if (reply.rfind("error", 0) == 0) std::fprintf(stderr, "websim: %s: %s\n", line.c_str(), reply.c_str());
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
    std::printf("websim: listening on %s:%d\n", address.c_str(), service.port());
    std::fflush(stdout);
    if (!control.empty())
        std::thread([&service, control] {
            simnet::serveControl(control, [&](const std::string& line) { return websim::runCommand(service, line); },
                                 stopRequested);
        }).detach();
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    service.stop();
    return 0;
}
