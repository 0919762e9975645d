// "TORLAX --headless" as a child process, with readings overdue at start:
// nobody answers the lost-data dialog, so its default download of all
// devices starts when the dialog's ten-second countdown would run out, and
// the log says when it starts and ends.
#include "core/core_test_support.h"

#include "hostsim.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/credential_file.h"
#include "store/schema.h"
#include "store/sql_text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

class HeadlessLostData : public ::testing::Test {
protected:
    void SetUp() override {
        store_test::freshDatabase(db_);
        ASSERT_TRUE(store::schema::runAll(db_, store::schema::configurationLoadStatements()));
        log_ = store_test::env("TORLAX_TEST_WORK") + "/headless.log";
        std::filesystem::remove(log_);
        ASSERT_TRUE(store::writeCredentialFile(store_test::testAccount()));
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        store::deleteCredentialFile();
    }

    void spawn() {
        std::string program = store_test::env("TORLAX_BIN_DIR") + "/TORLAX";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        char arg0[] = "TORLAX", arg1[] = "--headless";
        char* argv[] = {arg0, arg1, nullptr};
        ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0) << program;
        posix_spawn_file_actions_destroy(&actions);
    }
    int waitExit(std::chrono::seconds limit = 120s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    std::string log() const {
        std::string text;
        platform::readWholeFile(log_, text);
        return text;
    }
    // The time stamp of the first log line holding `part`; -1 while none.
    std::time_t loggedAt(const std::string& part) const {
        std::string text = log();
        std::size_t at = text.find(part);
        if (at == std::string::npos) return -1;
        std::size_t lineStart = text.rfind('\n', at);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        auto t = store::scanDateTime(text.substr(lineStart, 19));
        return t ? platform::fromLocalTime(*t) : -1;
    }
    bool waitLog(const std::string& part, std::chrono::seconds limit = 120s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (loggedAt(part) < 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    store::Session db_;
    std::string log_;
    pid_t pid_ = -1;
};

TEST_F(HeadlessLostData, TheDownloadOfAllDevicesStartsWhenTheCountdownRunsOut) {
    hostsim::HostConfig c;
    c.autoRecord = false;
    hostsim::LoggerConfig l;
    l.number = 5;
    c.loggers = {l};
    hostsim::Host host(c, platform::portDirectory(), 3);
    ASSERT_TRUE(host.ok()) << host.error();
    // The station was off for the last two hours; the logger kept recording.
    const std::time_t now = std::time(nullptr);
    const std::time_t lastStored = now - 2 * 3600;
    host.fillHistory(5, hostsim::toDateTime(lastStored), hostsim::toDateTime(now), 1);
    core_test::insertLine(db_, {.lineId = 1, .port = 3});
    core_test::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0,
                                  .downLastTime = store::formatDateTime(platform::toLocalTime(lastStored))});

    spawn();
    ASSERT_TRUE(waitLog("lost-data download of all devices starts in 10 s")) << log();
    ASSERT_TRUE(waitLog("history download of all devices from")) << log();
    EXPECT_GE(loggedAt("history download of all devices from") - loggedAt("headless: station"), 9)
        << "after the dialog's countdown\n" << log();
    ASSERT_TRUE(waitLog("history download ended", 180s)) << log();
    int rows = db_.query("select count(*) from Clemvordatatable_1005;").first().toInt(0);
    EXPECT_GE(rows, 115) << "the two hours the station missed\n" << log();

    ::kill(pid_, SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
}

}  // namespace
