#include "server_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace maintenance {

namespace {

bool executable(const std::string& path) {
    // The regular-file test is needed because directories usually carry the execute bit too.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A value between double quotes as the option-file reader takes it back.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        // Backslashes and quotes get a backslash in front, so a"b is written as "a\"b" and the
        // quote does not end the value.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A tool's pipes ([0] our read end or its, [1] the write end): its standard
// error, its standard output when a sink takes it, its standard input when
// a feed gives it.
struct ToolPipes {
    int err[2] = {-1, -1}, out[2] = {-1, -1}, in[2] = {-1, -1};

    bool open(const ToolStreams& streams) {
        return ::pipe2(err, O_CLOEXEC) == 0 && (!streams.sink || ::pipe2(out, O_CLOEXEC) == 0) &&
               (!streams.feed || ::pipe2(in, O_CLOEXEC) == 0);
    }
    void closeToolEnds() {
        closeFd(err[1]);
        closeFd(out[1]);
        closeFd(in[0]);
    }
    void closeAll() {
        for (int* fd : {&err[0], &err[1], &out[0], &out[1], &in[0], &in[1]}) closeFd(*fd);
    }
};

sigset_t pipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

// Starts the tool on the pipes, with the default signal handling whatever
// the caller blocks; 0, or the error number of the start.
int spawnTool(const std::string& program, const std::vector<std::string>& args, const ToolStreams& streams,
              const sigset_t& pipeSet, ToolPipes& p, pid_t& pid) {
    int devNull = streams.feed ? -1 : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, streams.feed ? p.in[0] : devNull, 0);
    posix_spawn_file_actions_adddup2(&actions, streams.sink ? p.out[1] : p.err[1], 1);
    posix_spawn_file_actions_adddup2(&actions, p.err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipeSet);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    p.closeToolEnds();
    if (devNull >= 0) ::close(devNull);
    return rc;
}

// Moves the bytes between a started tool and its streams until every pipe
// has closed; stopping the tool (SIGTERM) when the feed or the sink gives up.
class ToolPump {
public:
    ToolPump(ToolPipes& p, const ToolStreams& streams, ToolRun& run, pid_t pid)
        : p_(p), streams_(streams), run_(run), pid_(pid) {}

    void pump() {
        while (p_.err[0] >= 0 || p_.out[0] >= 0 || p_.in[1] >= 0) {
            pollfd fds[3];
            nfds_t n = 0;
            int errAt = -1, outAt = -1, inAt = -1;
            if (p_.err[0] >= 0) fds[errAt = static_cast<int>(n++)] = {p_.err[0], POLLIN, 0};
            if (p_.out[0] >= 0) fds[outAt = static_cast<int>(n++)] = {p_.out[0], POLLIN, 0};
            if (p_.in[1] >= 0) fds[inAt = static_cast<int>(n++)] = {p_.in[1], POLLOUT, 0};
            if (::poll(fds, n, -1) < 0) {
                if (errno == EINTR) continue;
                stop();
                break;
            }
            if (ready(fds, errAt, POLLIN | POLLHUP | POLLERR)) readErr();
            if (ready(fds, outAt, POLLIN | POLLHUP | POLLERR)) readOut();
            if (ready(fds, inAt, POLLOUT | POLLERR | POLLHUP)) writeIn();
        }
    }

private:
    static bool ready(const pollfd* fds, int at, short events) {
        return at >= 0 && (fds[at].revents & events);
    }
    static bool ended(ssize_t r) { return r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN); }

    void stop() {
        if (!run_.stopped) ::kill(pid_, SIGTERM);
        run_.stopped = true;
        closeFd(p_.in[1]);
    }
    void readErr() {
        ssize_t r = ::read(p_.err[0], buf_, sizeof buf_);
        if (r > 0 && streams_.onOutput)
            streams_.onOutput(std::string_view(buf_, static_cast<std::size_t>(r)));
        if (ended(r)) closeFd(p_.err[0]);
    }
    void readOut() {
        ssize_t r = ::read(p_.out[0], buf_, sizeof buf_);
        if (r > 0 && !run_.stopped && !streams_.sink(std::string_view(buf_, static_cast<std::size_t>(r))))
            stop();
        if (ended(r)) closeFd(p_.out[0]);
    }
    void writeIn() {
        if (pending_.empty()) {
            std::optional<std::string_view> next = streams_.feed();
            if (!next) {
                stop();
                return;
            }
            if (next->empty()) {
                closeFd(p_.in[1]);
                return;
            }
            pending_ = *next;
        }
        ssize_t w = ::write(p_.in[1], pending_.data(), pending_.size());
        if (w > 0)
            pending_.remove_prefix(static_cast<std::size_t>(w));
        else if (w < 0 && errno != EINTR && errno != EAGAIN)
            closeFd(p_.in[1]);  // the tool stopped reading
    }

    ToolPipes& p_;
    const ToolStreams& streams_;
    ToolRun& run_;
    pid_t pid_;
    std::string_view pending_;
    char buf_[1 << 16];
};

}  // namespace

namespace detail {
// Trailing slashes are dropped first, so "/usr/" and "/usr" both give "/usr/bin/". An empty base
// stays empty, which makes findTool go straight to PATH.
std::string toolDirectoryFromBase(const std::string& basedir) {
    if (basedir.empty()) return {};
    std::string dir = basedir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/bin/";
}
}  // namespace detail

std::string findTool(const std::string& toolDirectory, const std::vector<std::string>& names) {
    if (!toolDirectory.empty())
        for (const std::string& n : names)
            if (executable(toolDirectory + n)) return toolDirectory + n;
    const char* path = std::getenv("PATH");
    // Names are the outer loop, so the preferred name anywhere on PATH wins over a later name in
    // an earlier directory.
    for (const std::string& n : names) {
        std::string_view rest = path ? path : "";
        while (!rest.empty()) {
            std::size_t colon = rest.find(':');
            std::string dir(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
            // An empty PATH entry means the current directory by convention; it is skipped here.
            if (dir.empty()) continue;
            if (executable(dir + "/" + n)) return dir + "/" + n;
        }
    }
    return {};
}

std::string optionFileText(const store::Account& account) {
    std::string text =
        "[client]\nuser=" + quoted(account.user) + "\npassword=" + quoted(account.password) + "\n";
    const char* socket = std::getenv("MYSQL_UNIX_PORT");
    if (socket && *socket) text += "socket=" + quoted(socket) + "\n";
    text += "default-character-set=utf8mb4\n";
    return text;
}

OptionFile::OptionFile(const store::Account& account) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = base + "/torlax-tool-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error_ = "the private option file cannot be made in " + base + ": " + std::strerror(errno);
        return;
    }
    dir_ = pattern;  // mode 0700
    std::string file = dir_ + "/client.cnf";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = "the private option file cannot be made in " + base + ": " + std::strerror(errno);
        return;
    }
    const std::string text = optionFileText(account);
    bool written =
        ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) != 0) written = false;
    if (written) {
        path_ = file;
    } else {
        error_ = "the private option file cannot be written in " + base + ": " + std::strerror(errno);
        ::unlink(file.c_str());
    }
}

OptionFile::~OptionFile() {
    // The file goes first because rmdir removes only empty directories.
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
}

ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const ToolStreams& streams) {
    ToolRun run;
    ToolPipes pipes;
    if (!pipes.open(streams)) {
        run.error = std::strerror(errno);
        pipes.closeAll();
        return run;
    }
    const sigset_t pipeSet = pipeSignal();
    pid_t pid = 0;
    if (int rc = spawnTool(program, args, streams, pipeSet, pipes, pid)) {
        pipes.closeAll();
        run.error = std::strerror(rc);
        return run;
    }
    run.started = true;
    if (pipes.in[1] >= 0) ::fcntl(pipes.in[1], F_SETFL, ::fcntl(pipes.in[1], F_GETFL) | O_NONBLOCK);
    // A client that ends before it has read everything closes the pipe: the
    // write then fails with EPIPE instead of raising SIGPIPE in this thread.
    sigset_t old;
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);

    ToolPump(pipes, streams, run, pid).pump();
    pipes.closeAll();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Drop a SIGPIPE a failed write left pending before it is unblocked.
    timespec zero{0, 0};
    while (::sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace maintenance
