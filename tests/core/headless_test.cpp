// "TORLAX --headless" as a service runs it: the real program as a child
// process against a simulated line host and the private MariaDB.
#include "core/core_test_support.h"

#include "hostsim.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/credential_file.h"
#include "store/schema.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

class Headless : public ::testing::Test {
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

    void spawn(std::vector<std::string> extraEnv = {}) {
        std::string program = store_test::env("TORLAX_BIN_DIR") + "/TORLAX";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const auto& x : extraEnv)
                if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
            if (!replaced) env.push_back(entry);
        }
        for (auto& e : extraEnv) env.push_back(e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char arg0[] = "TORLAX", arg1[] = "--headless";
        char* argv[] = {arg0, arg1, nullptr};
        ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0) << program;
        posix_spawn_file_actions_destroy(&actions);
    }

    // The child's exit code; -1 when it did not end within the limit.
    int waitExit(std::chrono::seconds limit = 120s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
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
    bool logHas(const std::string& part) const { return log().find(part) != std::string::npos; }
    bool waitLog(const std::string& part, std::chrono::seconds limit = 120s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!logHas(part)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    store::Session db_;
    std::string log_;
    pid_t pid_ = -1;
};

TEST_F(Headless, StoresRecordsAndStopsCleanlyOnSigterm) {
    hostsim::HostConfig c;
    c.autoRecord = false;
    hostsim::LoggerConfig l;
    l.number = 5;
    l.channel1 = hostsim::Generator::constant(60.0);  // above the upper limit
    c.loggers = {l};
    hostsim::Host host(c, platform::portDirectory(), 3);
    ASSERT_TRUE(host.ok()) << host.error();
    ASSERT_TRUE(host.insertRecord(5, std::time(nullptr), 60.0, 40.0));
    core_test::insertLine(db_, {.lineId = 1, .port = 3});
    core_test::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});

    spawn();
    ASSERT_TRUE(waitLog("record device 1005")) << log();
    EXPECT_EQ(db_.query("select count(*) from Clemvordatatable_1005;").first().toInt(0), 1);
    EXPECT_EQ(db_.query("select AlarmSign from Clemvordatatable_1005;").first().text(0), "2");
    EXPECT_TRUE(waitLog("alarm device 1005 channel 1 value 60.0 上限超标")) << log();
    EXPECT_TRUE(logHas("state: 检测设备中"));
    EXPECT_TRUE(logHas("state: 空闲"));
    ::kill(pid_, SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
    EXPECT_TRUE(logHas("all line ports closed")) << log();
    EXPECT_TRUE(logHas("headless: stopped"));
}

TEST_F(Headless, StopsOnSigintWithNothingConfigured) {
    spawn();
    ASSERT_TRUE(waitLog("configuration: 0 lines")) << log();
    ::kill(pid_, SIGINT);
    EXPECT_EQ(waitExit(), 0) << log();
    EXPECT_TRUE(logHas("headless: stopped"));
}

TEST_F(Headless, ExitCodesOfAStationThatCannotStart) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<std::string> env;
        int code;
        const char* text;
    } cases[] = {
        {"no data.kfg", [] { store::deleteCredentialFile(); }, {}, 2, "data.kfg"},
        {"unreadable data.kfg",
         [] {
             store::deleteCredentialFile();
             platform::writeFileAtomically(store::credentialFilePath(), "garbage!", 0600);
         },
         {}, 2, "data.kfg"},
        {"account refused", [] { store::writeCredentialFile(store_test::wrongAccount()); }, {}, 3, "database"},
        {"no server", [] {}, {"MYSQL_UNIX_PORT=/nonexistent/mysqld.sock"}, 3, "database"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log_);
        c.prepare();
        spawn(c.env);
        EXPECT_EQ(waitExit(), c.code) << log();
        EXPECT_TRUE(logHas(c.text)) << log();
        store::writeCredentialFile(store_test::testAccount());
    }
}

TEST_F(Headless, ASecondStationInTheSameDirectoryEndsWithFour) {
    platform::InstanceLock running(platform::stationDirectory());
    ASSERT_TRUE(running.acquired());
    spawn();
    EXPECT_EQ(waitExit(), 4);
    EXPECT_TRUE(logHas("程序已经在运行，请勿重复登录")) << log();
}

}  // namespace
