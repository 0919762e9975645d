// "TORLAX --headless" as a service runs it: the real program as a child
// process against a simulated line host and the private MariaDB.
#include "support/environment.h"
#include "support/headless_station.h"
#include "support/hostsim_configs.h"
#include "support/station_rows.h"

#include "platform/instance_lock.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

using Headless = test_support::HeadlessFixture;

TEST_F(Headless, StoresRecordsAndStopsCleanlyOnSigterm) {
    // Channel 1 above the upper limit.
    const hostsim::HostConfig c = test_support::hostConfig({test_support::logger(5, 60.0)});
    hostsim::Host host(c, platform::portDirectory(), 3);
    ASSERT_TRUE(host.ok()) << host.error();
    ASSERT_TRUE(host.insertRecord(5, std::time(nullptr), 60.0, 40.0));
    test_support::insertLine(db_, {.lineId = 1, .port = 3});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});

    spawn();
    ASSERT_TRUE(waitLog("record device 1005")) << log();
    EXPECT_EQ(db_.query("select count(*) from Clemvordatatable_1005;").first().toInt(0), 1);
    EXPECT_EQ(db_.query("select AlarmSign from Clemvordatatable_1005;").first().text(0), "2");
    EXPECT_TRUE(waitLog("alarm device 1005 channel 1 value 60.0 上限超标")) << log();
    // Nobody hears the sound here: the alarm becoming active is one log line.
    EXPECT_TRUE(waitLog(" line 一号线 (1) device 5 冷库一 values 60.0 ")) << log();
    EXPECT_TRUE(logHas("alarm active " +
                       store::formatDateTime(platform::toLocalTime(std::time(nullptr))).substr(0, 10)));
    EXPECT_TRUE(logHas("state: 检测设备中"));
    EXPECT_TRUE(logHas("state: 空闲"));
    ::kill(pid_, SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
    EXPECT_TRUE(logHas("all line ports closed")) << log();
    EXPECT_TRUE(logHas("headless: stopped"));
}

TEST_F(Headless, StopsOnSigintWithNothingConfigured) {
    spawn();
    // The signal is sent only after the child has reported its configuration, so it meets a
    // process that is already up and not one still loading.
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
         {},
         2,
         "data.kfg"},
        {"account refused",
         [] { store::writeCredentialFile(test_support::wrongAccount()); },
         {},
         3,
         "refused"},
        // Connects, but may neither create nor use the station's database.
        {"database unusable",
         [] {
             store::Session s;
             ASSERT_TRUE(s.connect(test_support::testAccount()));
             s.exec("drop user if exists 'torlax_t_limited_h'@'localhost'");
             ASSERT_TRUE(s.exec("create user 'torlax_t_limited_h'@'localhost' identified by 'Lim-1ted-h'"));
             ASSERT_TRUE(s.exec("grant select on mysql.time_zone_name to 'torlax_t_limited_h'@'localhost'"));
             store::writeCredentialFile({"torlax_t_limited_h", "Lim-1ted-h"});
         },
         {},
         3,
         "cannot be used"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log_);
        c.prepare();
        spawn(c.env);
        EXPECT_EQ(waitExit(), c.code) << log();
        EXPECT_TRUE(logHas(c.text)) << log();
        if (c.code == 3) {
            EXPECT_TRUE(store::readCredentialFile()) << "data.kfg is kept";
        }
        store::writeCredentialFile(test_support::testAccount());
    }
    store::Session s;
    if (s.connect(test_support::testAccount()))
        s.exec("drop user if exists 'torlax_t_limited_h'@'localhost'");
}

// A boot where MariaDB comes up after the service: the station waits for the
// server with growing pauses, then starts; a stop while it waits ends it at
// once. The server is reached through a link that appears when it is "up".
TEST_F(Headless, WaitsForADatabaseServerThatIsNotUpYet) {
    const std::string link = test_support::workPath("later.sock");
    std::filesystem::remove(link);
    spawn({"MYSQL_UNIX_PORT=" + link});
    ASSERT_TRUE(waitLog("headless: waiting for the database: ")) << log();
    ASSERT_TRUE(waitLog("; next try in 2 s")) << log();
    // The client library's own reason (it shortens a long socket path).
    EXPECT_TRUE(logHas("Can't connect to local server through socket '" + link.substr(0, 40)))
        << "the server's reason names the socket: " << log();
    EXPECT_FALSE(logHas("headless: station")) << log();
    std::filesystem::create_symlink(test_support::env("MYSQL_UNIX_PORT"), link);
    ASSERT_TRUE(waitLog("headless: station")) << log();
    ASSERT_TRUE(waitLog("configuration: 0 lines")) << log();
    signal(SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
    std::filesystem::remove(link);

    // Stopped while it waits: no start, exit 0, data.kfg kept.
    std::filesystem::remove(log_);
    spawn({"MYSQL_UNIX_PORT=" + link});
    ASSERT_TRUE(waitLog("; next try in 1 s")) << log();
    signal(SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
    EXPECT_TRUE(logHas("headless: stopped")) << log();
    EXPECT_FALSE(logHas("headless: station")) << log();
    EXPECT_TRUE(store::readCredentialFile());
}

TEST_F(Headless, AStationDirectoryWithoutRoomForTheLockEndsWithFive) {
    const std::string missing = test_support::workPath("no-such-station");
    std::filesystem::remove_all(missing);
    spawn({"TORLAX_HOME=" + missing});
    EXPECT_EQ(waitExit(), 5) << log();
    EXPECT_TRUE(logHas(missing + "/.torlax.lock: No such file or directory")) << log();
    EXPECT_FALSE(logHas("程序已经在运行")) << log();
}

TEST_F(Headless, ASecondStationInTheSameDirectoryEndsWithFour) {
    // The test process itself holds the lock and plays the first station, so one child is enough.
    // The lock lives until the end of the test, well past the child's exit.
    platform::InstanceLock running(platform::stationDirectory());
    ASSERT_TRUE(running.acquired());
    spawn();
    EXPECT_EQ(waitExit(), 4);
    EXPECT_TRUE(logHas("程序已经在运行，请勿重复登录")) << log();
}

}  // namespace
