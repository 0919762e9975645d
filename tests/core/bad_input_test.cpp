// Damaged files in the station directory, met by the real "TORLAX
// --headless": a data.kfg that cannot be read ends the start with exit 2 and
// is left as it was; a settings file in any state lets the station run and
// record.
#include "support/headless_station.h"
#include "support/hostsim_configs.h"
#include "support/station_rows.h"

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using BadInput = test_support::HeadlessFixture;

// Every test damages one file of the station, starts the station through the fixture and judges it
// by exit code, log text and database rows or the file's state afterwards. Where a file must
// survive, its snapshot is taken after the damage and before the start, then compared once the
// child has ended. The loops clear the log before each start and wait for the exit before going
// round again, so no case sees another's output. The generator here is seeded, so a case gets the
// same bytes in every run.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// What stands at a path: its kind and, for a file, its bytes.
std::string snapshot(const std::string& path) {
    // The link itself is examined, not its target, so a dangling link shows as a link and not as
    // missing.
    std::error_code ec;
    auto st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return "missing";
    if (fs::is_symlink(st)) return "link to " + fs::read_symlink(path).string();
    if (fs::is_directory(st)) return "directory";
    std::string bytes;
    platform::readWholeFile(path, bytes);
    return "file " + bytes;
}

TEST_F(BadInput, AnUnreadableAccountFileEndsTheStartAndIsLeftAsItWas) {
    const std::string path = store::credentialFilePath();
    const std::string good =
        store::scrambleCredentials(store::credentialContent(test_support::testAccount()));
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"empty", [&] { platform::writeFileAtomically(path, "", 0600); }},
        {"truncated to three bytes", [&] { platform::writeFileAtomically(path, good.substr(0, 3), 0600); }},
        {"trailer damaged",
         [&] {
             std::string bad = good;
             bad[bad.size() - 2] ^= 0x20;
             platform::writeFileAtomically(path, bad, 0600);
         }},
        {"a foreign file",
         [&] { platform::writeFileAtomically(path, "\x89PNG\r\n\x1a\n" + randomBytes(300, 7), 0600); }},
        {"a directory", [&] { fs::create_directory(path); }},
        {"a dangling link", [&] { fs::create_symlink(path + ".gone", path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        fs::remove(log_);
        c.make();
        const std::string before = snapshot(path);
        spawn();
        EXPECT_EQ(waitExit(), 2) << log();
        EXPECT_TRUE(logHas("data.kfg")) << log();
        EXPECT_EQ(snapshot(path), before) << "the station must not change or remove what it cannot read";
    }
    fs::remove_all(path);
}

TEST_F(BadInput, AnAccountFileWithAGarbledAccountIsRefusedAndKept) {
    const std::string path = store::credentialFilePath();
    std::string content = store::credentialContent(test_support::testAccount());
    content[0] ^= 0x01;  // one bit of the user name
    ASSERT_TRUE(platform::writeFileAtomically(path, store::scrambleCredentials(content), 0600));
    const std::string before = snapshot(path);
    spawn();
    EXPECT_EQ(waitExit(), 3) << log();
    EXPECT_TRUE(logHas("refused")) << log();
    EXPECT_EQ(snapshot(path), before);
}

TEST_F(BadInput, ADamagedSettingsFileLeavesTheStationRecording) {
    const hostsim::HostConfig c = test_support::hostConfig({test_support::logger(5, 4.0)});
    hostsim::Host host(c, platform::portDirectory(), 3);
    ASSERT_TRUE(host.ok()) << host.error();
    test_support::insertLine(db_, {.lineId = 1, .port = 3});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});

    const std::string settings = platform::stationDirectory() + "/" + platform::kSettingsFileName;
    std::string endless(5 * 1024 * 1024, 'x');
    std::string huge;
    for (int i = 0; huge.size() < 20u * 1024 * 1024; ++i) huge += "Key" + std::to_string(i) + "=value\r\n";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"binary", randomBytes(64 * 1024, 11)},
        {"NUL bytes in its lines",
         std::string("[Config]\r\nAlarm\0Delay=5\r\nASOpen=\0\r\nASound=a\0b.wav\r\n", 52)},
        {"one endless line", "[Config]\r\nASound=" + endless},
        {"20 MB", "[Config]\r\n" + huge + "AlarmDelay=0\r\n"},
        {"sections and keys with GBK garbage",
         "[\xff\xfe\xfd]\r\n\x81\x30=\xa1\r\n[Config]\r\nASOpen=\xfe\xff\r\n"},
    };
    int stored = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(platform::writeFileAtomically(settings, k.bytes));
        fs::remove(log_);
        ASSERT_TRUE(host.insertRecord(5, std::time(nullptr) - 60 * (++stored), 4.0, 0.0));
        db_.exec("update Clemvordevicetable set DownLastTime='2014-09-17 10:00:00' where DeviceNumber=5");
        spawn();
        EXPECT_TRUE(waitLog("configuration: 1 lines", 60s)) << log().substr(0, 2000);
        EXPECT_TRUE(waitLog("record device 1005", 60s)) << log().substr(0, 2000);
        ::kill(pid_, SIGTERM);
        EXPECT_EQ(waitExit(), 0) << log().substr(0, 2000);
    }
    EXPECT_GE(db_.query("select count(*) from Clemvordatatable_1005;").first().toInt(0), 1);
}

}  // namespace
