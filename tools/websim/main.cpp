// websim: the web service of the GPRS line (see websim.h), with a
// configuration file and a control socket.
#include "websim.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
extern "C" void onSignal(int) { stopRequested = 1; }

void serveControl(websim::Service& service, const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        std::fprintf(stderr, "websim: cannot listen on %s\n", path.c_str());
        return;
    }
    while (!stopRequested) {
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        std::string pending;
        char buf[512];
        ssize_t n;
        while ((n = ::read(c, buf, sizeof buf)) > 0) {
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string reply = websim::runCommand(service, pending.substr(0, nl)) + "\n";
                pending.erase(0, nl + 1);
                [[maybe_unused]] ssize_t w = ::write(c, reply.data(), reply.size());
            }
        }
        ::close(c);
    }
}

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
    if (!control.empty()) std::thread([&service, control] { serveControl(service, control); }).detach();
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    service.stop();
    return 0;
}
