// Child processes of the web tests: a program started with its input given
// and its output into a file, its exit code, and that file's text.
// posix_spawn, not QProcess: ThreadSanitizer takes Qt's vfork for a fork.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace web_test {

// Starts `args` (the program looked up in PATH unless a path) with `input`
// on its standard input and its standard error, and with `withOutput` its
// standard output too, into the file `output`; the process id, or -1.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& input, const std::string& output,
                   bool withOutput = false) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (withOutput) posix_spawn_file_actions_adddup2(&actions, 2, 1);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (pid > 0 && !input.empty()) {
        ssize_t n = write(fds[1], input.data(), input.size());
        (void)n;
    }
    close(fds[1]);
    return pid;
}

// The exit code of the child `pid` once it ended; -1 when it did not exit.
inline int exitCode(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

inline std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace web_test
