/*
 * Finds a command-line tool, writes its login to a temporary option file and runs it as a child
 * process. The caller keeps the option file object alive until the run has ended, because its
 * destructor removes the file the tool reads. A run blocks the calling thread: output is passed on
 * until the pipe closes, and then the exit code is collected.
 */
#include "server_tool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    std::string text = "[client]\nuser=" + quoted(account.user) + "\npassword=" + quoted(account.password) + "\n";
    const char* socket = std::getenv("MYSQL_UNIX_PORT");
    if (socket && *socket) text += "socket=" + quoted(socket) + "\n";
    text += "default-character-set=utf8mb4\n";
    return text;
}

OptionFile::OptionFile(const store::Account& account) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/torlax-tool-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern then holds the real directory name. If it
    // fails, both paths stay empty and ok() is false.
    if (!::mkdtemp(pattern.data())) return;
    dir_ = pattern;  // mode 0700
    std::string file = dir_ + "/client.cnf";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = optionFileText(account);
    // fchmod sets the exact mode whatever the umask took away. A short write counts as failure:
    // the file is removed and path_ stays empty, while dir_ is kept for the destructor.
    bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written) path_ = file;
    else ::unlink(file.c_str());
}

OptionFile::~OptionFile() {
    // The file goes first because rmdir removes only empty directories.
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
}

ToolRun runTool(const std::string& program, const std::vector<std::string>& args, int stdinFd, int stdoutFd,
                const std::function<void(std::string_view)>& onOutput) {
    ToolRun run;
    int out[2];
    // Both ends close on exec, so the child keeps only the copies made by dup2 below, which do not
    // inherit that flag.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.error = std::strerror(errno);
        return run;
    }
    int devNull = stdinFd < 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinFd >= 0 ? stdinFd : devNull, 0);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : out[1], 1);
    // Standard error goes to the pipe even when standard output has its own descriptor, so
    // messages do not mix with the dumped data.
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (devNull >= 0) ::close(devNull);
    if (rc != 0) {
        ::close(out[0]);
        // posix_spawn returns its error number, so rc is used and not errno.
        run.error = std::strerror(rc);
        return run;
    }
    run.started = true;
    char buf[4096];
    for (;;) {
        // The pipe is emptied before waitpid, since a tool blocked on a full pipe would never
        // exit. The end is seen only once all write ends are closed, which is why the parent
        // closed its own copy above.
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (onOutput) onOutput(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace maintenance
