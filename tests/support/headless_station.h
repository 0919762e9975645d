// "TORLAX --headless" as a child process of the test, with its standard
// error in a log file the test reads, against the private MariaDB.
#pragma once

#include "support/database.h"
#include "support/environment.h"

#include "platform/clock.h"
#include "platform/profile_file.h"
#include "store/credential_file.h"
#include "store/schema.h"
#include "store/sql_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace test_support {

// SetUp prepares the database, an empty log and the stored account; the test then calls spawn(),
// follows the child with waitLog() and signal(), and collects it with waitExit(). One child is
// tracked at a time, in pid_.
class HeadlessFixture : public ::testing::Test {
protected:
    void SetUp() override {
        freshDatabase(db_);
        ASSERT_TRUE(store::schema::runAll(db_, store::schema::configurationLoadStatements()));
        log_ = env("TORLAX_TEST_WORK") + "/headless.log";
        // The child appends to its log, so lines left from an earlier test would satisfy waitLog()
        // at once.
        std::filesystem::remove(log_);
        // The child is a separate process and sees nothing installed in this one, so the account
        // is handed over through the file.
        ASSERT_TRUE(store::writeCredentialFile(testAccount()));
    }
    void TearDown() override {
        // The guard matters: kill with pid -1 signals every process the user may signal. The
        // waitpid after the kill reaps the child, so none is left behind as a zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        store::deleteCredentialFile();
    }

    // Starts the program; entries of extraEnv ("NAME=value") replace or add
    // to the test's own environment.
    void spawn(std::vector<std::string> extraEnv = {}) {
        std::string program = env("TORLAX_BIN_DIR") + "/TORLAX";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Appending lets a second spawn() in the same test add to the log instead of overwriting
        // it.
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            // Compares the name up to and including the '=': "TZ=UTC" replaces "TZ=..." but not
            // "TZDIR=...". Each entry needs its '='; without one the compared length is 0 and
            // every variable would count as replaced.
            for (const auto& x : extraEnv)
                if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
            if (!replaced) env.push_back(entry);
        }
        for (auto& e : extraEnv) env.push_back(e);
        std::vector<char*> envp;
        // The pointers lead into the strings of env, so env must be complete before this loop and
        // stay unchanged until the spawn.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // argv takes pointers to non-const characters, which string literals are not, hence the
        // arrays.
        char arg0[] = "TORLAX", arg1[] = "--headless";
        char* argv[] = {arg0, arg1, nullptr};
        ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0) << program;
        posix_spawn_file_actions_destroy(&actions);
    }

    // Call it only between spawn() and a waitExit() that saw the end; outside that span pid_ is
    // -1, which kill does not take as a single process.
    void signal(int sig) const { ::kill(pid_, sig); }

    // The child's exit code; -1 when it did not end within the limit.
    int waitExit(std::chrono::seconds limit = std::chrono::seconds(120)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            // WNOHANG returns at once while the child runs, so the loop can keep to its limit.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child is reaped and its number may be given to another process, so TearDown
                // must no longer kill it.
                pid_ = -1;
                // Death by a signal is reported as a shell does it: SIGKILL (9) gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // pid_ stays set, so TearDown ends the child that is still running.
        return -1;
    }

    // Reads the whole file anew each time, so waitLog() sees what the child has written since the
    // last look.
    std::string log() const {
        std::string text;
        platform::readWholeFile(log_, text);
        return text;
    }
    bool logHas(const std::string& part) const { return log().find(part) != std::string::npos; }
    bool waitLog(const std::string& part, std::chrono::seconds limit = std::chrono::seconds(120)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!logHas(part)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // The time stamp of the first log line holding `part`; -1 while none.
    std::time_t loggedAt(const std::string& part) const {
        std::string text = log();
        std::size_t at = text.find(part);
        if (at == std::string::npos) return -1;
        // The line begins after the last newline before the match, or at 0 on the first line. Its
        // first 19 characters are the stamp, the length of "2014-09-17 10:25:00".
        std::size_t lineStart = text.rfind('\n', at);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        auto t = store::scanDateTime(text.substr(lineStart, 19));
        return t ? platform::fromLocalTime(*t) : -1;
    }

    store::Session db_;
    std::string log_;
    pid_t pid_ = -1;
};

}  // namespace test_support
