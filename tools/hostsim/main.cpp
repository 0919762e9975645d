// hostsim: one simulated line host on a pty, steered through a unix socket.
#include "config_file.h"
#include "hostsim.h"
#include "platform/paths.h"
#include "text_util.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Limits the unfinished line a client has pending; serveClient drops the client once that grows
// longer than this.
constexpr std::size_t kMaxControlLine = 4096;

// An unset optional or an empty string means the option was not given, so loadConfig and main can
// let a value from the configuration file stand.
struct Options {
    std::string configPath;
    std::optional<int> port;
    std::string portDir;
    std::string controlPath;
    std::optional<int> address;
    bool pace = false;
    std::optional<int> prefillHours;
    std::optional<long long> timeOffset;
    std::string fixedTime;
    std::string faults;
    double faultRate = 0.1;
    std::uint32_t seed = 1;
};

int usageError(const std::string& what) {
    std::fprintf(stderr, "hostsim: %s (try --help)\n", what.c_str());
    return 2;
}

int listenUnix(const std::string& path, std::string& error) {
    sockaddr_un addr{};
    // The terminating zero is copied as well, so the path must be shorter than the array: with the
    // 108 bytes of sun_path on Linux, 107 characters fit and 108 are refused.
    if (path.size() >= sizeof addr.sun_path) {
        error = "control socket path too long: " + path;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket left by an earlier run is replaced; anything else is not ours to remove.
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link at this path counts as something other
    // than a socket and is refused, even when it points to one.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = "control path exists and is not a socket: " + path;
            ::close(fd);
            return -1;
        }
        ::unlink(path.c_str());
    }
    // Only the owner may steer the host.
    mode_t old = ::umask(0077);
    // bind creates the socket file, and its permissions follow the umask of that moment. The umask
    // belongs to the whole process, so it is put back straight after, whether bind worked or not.
    int b = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (b != 0 || ::listen(fd, 8) != 0) {
        // The message is built before close(), which could change errno.
        error = "control socket " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// One send may take only part of the text, so `off` advances by what was accepted and the rest
// goes out in the next round. MSG_NOSIGNAL turns a client that has gone into an error return. An
// empty string succeeds without a call.
bool sendAll(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads the command line into `o`; an exit code when the program must end
// here (help, version, a usage error).
std::optional<int> parseOptions(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::fputs(hostsim::usage().c_str(), stdout);
            return 0;
        }
        if (a == "--version") {
            std::puts("hostsim 0.1.0");
            return 0;
        }
        if (a == "--pace") {
            o.pace = true;
            continue;
        }
        // From here on each option needs a value, so it is fetched before the name is known. An
        // unknown option as the last word therefore gets this message, and one followed by another
        // word reaches the final branch.
        if (!value(v)) return usageError("unknown option or missing value: " + a);
        if (a == "--config") {
            o.configPath = v;
        } else if (a == "--port") {
            auto n = hostsim::detail::parseInteger(v);
            if (!n || *n < 1 || *n > 99) return usageError("--port wants 1..99");
            o.port = *n;
        } else if (a == "--port-dir") {
            o.portDir = v;
        } else if (a == "--control") {
            o.controlPath = v;
        } else if (a == "--address") {
            auto n = hostsim::detail::parseInteger(v);
            if (!n || *n < 1 || *n > 247) return usageError("--address wants 1..247");
            o.address = *n;
        } else if (a == "--prefill-hours") {
            auto n = hostsim::detail::parseInteger(v);
            if (!n || *n < 0) return usageError("--prefill-hours wants a count of hours");
            o.prefillHours = *n;
        } else if (a == "--time-offset") {
            auto n = hostsim::detail::parseInteger(v);
            if (!n) return usageError("--time-offset wants seconds");
            o.timeOffset = *n;
        } else if (a == "--fixed-time") {
            // Only checked here and kept as text; main parses it again and dereferences the result
            // without a test, so this check has to stay.
            if (!hostsim::parseDateTime(v)) return usageError("--fixed-time wants YYYY-MM-DD HH:MM:SS");
            o.fixedTime = v;
        } else if (a == "--faults") {
            o.faults = v;
        } else if (a == "--fault-rate") {
            auto p = hostsim::detail::parseNumber(v);
            if (!p || *p < 0 || *p > 1) return usageError("--fault-rate wants 0..1");
            o.faultRate = *p;
        } else if (a == "--seed") {
            auto n = hostsim::detail::parseInteger(v);
            if (!n) return usageError("--seed wants a number");
            o.seed = static_cast<std::uint32_t>(*n);
        } else {
            return usageError("unknown option " + a);
        }
    }
    return std::nullopt;
}

// The configuration file, if one is named, with the command line over it.
std::optional<int> loadConfig(const Options& o, hostsim::HostConfig& config,
                              hostsim::detail::ProgramSettings& fromFile) {
    if (!o.configPath.empty()) {
        FILE* f = std::fopen(o.configPath.c_str(), "rb");
        if (!f) return usageError("cannot read " + o.configPath);
        std::string text;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
        std::string error;
        if (!hostsim::detail::parseConfigText(text, config, &fromFile, &error))
            return usageError(o.configPath + ": " + error);
    }
    // These run after the file so that a given option wins. --pace can only switch pacing on;
    // without it the file's setting holds. The port, its directory and the control path are merged
    // in main.
    if (o.address) config.address = *o.address;
    if (o.pace) config.timing.pace9600 = true;
    if (o.prefillHours) config.prefillHours = *o.prefillHours;
    return std::nullopt;
}

// The fault kinds of "--faults a,b,c".
std::optional<int> parseFaultKinds(const std::string& names, std::vector<hostsim::Fault>& kinds) {
    std::string_view list = names;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        auto f = hostsim::faultFromName(list.substr(0, comma));
        if (!f) return usageError("unknown fault kind in --faults: " + std::string(list.substr(0, comma)));
        kinds.push_back(*f);
        // The rest starts after the comma, or is empty when there was none: "a,b" gives "a", then
        // "b", then ends. A trailing comma leaves an empty rest and ends the loop too.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return std::nullopt;
}

// SIGINT and SIGTERM as a descriptor; blocked before the serving thread
// starts so that it inherits the mask.
int stopSignalDescriptor() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    // signalfd delivers these signals only while they are blocked; unblocked, they would take
    // their default action and end the process before main could remove the control socket.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return ::signalfd(-1, &mask, SFD_CLOEXEC);
}

// The history prefill and the generators read the simulated time, so a
// fixed time or offset is set before the history is filled.
void applySimulatedTime(hostsim::Host& host, const Options& o, const std::optional<std::time_t>& fixed,
                        int prefill, int interval) {
    if (fixed) host.setFixedTime(*fixed);
    if (o.timeOffset) host.setTimeOffset(std::chrono::seconds(*o.timeOffset));
    if (!(fixed || o.timeOffset) || prefill <= 0) return;
    hostsim::DateTime now = host.hostClock();
    // The hour may go below zero here and is left to normalized to carry into the day: 03:00 with
    // a prefill of 24 gives hour -21, the same time a day earlier.
    hostsim::DateTime from = hostsim::normalized(
        hostsim::DateTime{now.year, now.month, now.day, now.hour - prefill, now.minute, 0});
    // Logger numbers run from 1 to 999, so each is tried. A configured interval below 1 becomes 1,
    // since Model::fillHistory does nothing for a smaller step.
    for (int n = 1; n <= 999; ++n)
        if (host.logger(n)) host.fillHistory(n, from, now, std::max(1, interval));
}

// The control socket's clients, one command line each, until a stop signal
// or a "quit" command.
class ControlServer {
public:
    ControlServer(hostsim::Host& host, int sigFd, int listenFd)
        : host_(host), sigFd_(sigFd), listenFd_(listenFd) {}
    // Closes the clients only; the signal and listening descriptors are borrowed from main.
    ~ControlServer() {
        for (auto& [fd, pending] : clients_) ::close(fd);
    }

    void run() {
        while (!quit_) {
            // The list is built anew each round, so accepting and dropping clients below does not
            // disturb the loop over it. The listening socket stands before the clients: accept()
            // then runs before a drop can free a descriptor number, and no new client inherits an
            // old client's event.
            std::vector<pollfd> fds;
            if (sigFd_ >= 0) fds.push_back({sigFd_, POLLIN, 0});
            if (listenFd_ >= 0) fds.push_back({listenFd_, POLLIN, 0});
            for (auto& [fd, pending] : clients_) fds.push_back({fd, POLLIN, 0});
            int r = ::poll(fds.data(), fds.size(), sigFd_ >= 0 ? -1 : 500);
            if (r < 0 && errno != EINTR) break;
            for (const pollfd& p : fds) {
                if (!p.revents) continue;
                if (p.fd == sigFd_)
                    quit_ = true;
                else if (p.fd == listenFd_)
                    accept();
                else if (!serveClient(p.fd))
                    drop(p.fd);
            }
        }
    }

private:
    void accept() {
        int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) clients_[c];
    }
    void drop(int fd) {
        ::close(fd);
        clients_.erase(fd);
    }
    // Runs the complete lines that arrived; false when the client is to go.
    bool serveClient(int fd) {
        char buf[1024];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        std::string& line = clients_[fd];
        line.append(buf, static_cast<std::size_t>(n));
        std::size_t eol;
        // One read may hold several lines or part of one: "a\nb" runs "a" and keeps "b" until its
        // newline arrives.
        while ((eol = line.find('\n')) != std::string::npos) {
            std::string cmd = line.substr(0, eol);
            line.erase(0, eol + 1);
            // A command can set quit_ through the pointer; run() tests it only after this round,
            // so the reply is still sent and later lines in the buffer still run.
            if (!sendAll(fd, hostsim::executeControl(host_, cmd, &quit_))) return false;
        }
        if (line.size() > kMaxControlLine) {
            sendAll(fd, "ERR line too long\n");
            return false;
        }
        return true;
    }

    hostsim::Host& host_;
    int sigFd_;
    int listenFd_;
    bool quit_ = false;
    std::map<int, std::string> clients_;  // fd -> partial line
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (auto end = parseOptions(std::vector<std::string>(argv + 1, argv + argc), o)) return *end;
    hostsim::HostConfig config;
    hostsim::detail::ProgramSettings fromFile;
    if (auto end = loadConfig(o, config, fromFile)) return *end;
    std::vector<hostsim::Fault> kinds;
    if (auto end = parseFaultKinds(o.faults, kinds)) return *end;
    const int port = o.port.value_or(fromFile.port.value_or(1));
    std::string portDir = !o.portDir.empty() ? o.portDir : fromFile.portDir;
    if (portDir.empty()) portDir = platform::portDirectory();
    const std::string controlPath = !o.controlPath.empty() ? o.controlPath : fromFile.controlPath;

    const int sigFd = stopSignalDescriptor();

    std::optional<std::time_t> fixed;
    if (!o.fixedTime.empty()) fixed = hostsim::fromDateTime(*hostsim::parseDateTime(o.fixedTime));
    // Kept aside before it is zeroed: the constructor would fill the history in system time,
    // before the simulated time can be set.
    const int prefill = config.prefillHours;
    if (fixed || o.timeOffset) config.prefillHours = 0;  // filled below, in the simulated time
    hostsim::Host host(config, portDir, port);
    if (!host.ok()) {
        std::fprintf(stderr, "hostsim: %s\n", host.error().c_str());
        return 1;
    }
    applySimulatedTime(host, o, fixed, prefill, config.normalInterval);
    if (!kinds.empty()) host.setRandomFaults(o.seed, o.faultRate, kinds);

    int listenFd = -1;
    if (!controlPath.empty()) {
        std::string error;
        listenFd = listenUnix(controlPath, error);
        if (listenFd < 0) {
            std::fprintf(stderr, "hostsim: %s\n", error.c_str());
            return 1;
        }
    }
    // Printed after the pty and the control socket are ready, so whoever waits for this line can
    // connect at once; the flush is needed because output to a pipe is held back in a buffer.
    std::printf("hostsim ready: %s -> %s address %d%s%s\n", host.linkPath().c_str(), host.slavePath().c_str(),
                config.address, controlPath.empty() ? "" : " control ", controlPath.c_str());
    std::fflush(stdout);

    // The server is a temporary, so its clients are closed at the end of this statement, before
    // the listening socket is closed and its file removed.
    ControlServer(host, sigFd, listenFd).run();
    if (listenFd >= 0) {
        ::close(listenFd);
        ::unlink(controlPath.c_str());
    }
    return 0;
}
