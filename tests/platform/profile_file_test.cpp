/*
 * Checks the settings file class from both sides: some tests place raw bytes on disk and read them
 * through ProfileFile, others write through it and compare the raw bytes. Callers pass and get
 * UTF-8 while the file holds GBK with CRLF line ends. Reads fall back to the caller's default, and
 * writes replace the file as a whole. The fixture gives a test its own file, which does not exist
 * until the test makes it.
 */
#include "platform/profile_file.h"
#include "platform/gbk.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folder is created but not emptied; the fixture removes just the file of the running test.
std::string workDir() {
    const char* w = std::getenv("TORLAX_TEST_WORK");
    std::string dir = std::string(w ? w : "/tmp") + "/profile";
    fs::create_directories(dir);
    return dir;
}

std::string fileBytes(const std::string& path) {
    std::string bytes;
    platform::readWholeFile(path, bytes);
    return bytes;
}

// Goes round ProfileFile, so line ends and encoding are exactly what the test gives.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = workDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".INI";
        fs::remove(path);
    }
    std::string path;
};

TEST_F(ProfileFileTest, ReadsIgnoreCaseOfSectionAndKey) {
    // The blanks around "=" and after the 6 belong to neither the key nor the value.
    writeBytes(path, "[Alarm]\r\nASOpen=1\r\nASound=alarm.wav\r\n[View]\r\nTileCols = 6 \r\n");
    platform::ProfileFile f(path);
    struct Case {
        const char* section;
        const char* key;
        int expected;
    };
    // No key in the file has the value -7, so getting it proves that the default was used.
    for (const Case& c : {Case{"alarm", "asopen", 1}, Case{"ALARM", "ASOPEN", 1}, Case{"view", "tilecols", 6},
                          Case{"View", "Missing", -7}, Case{"Nosection", "ASOpen", -7}})
        EXPECT_EQ(f.readInt(c.section, c.key, -7), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(f.readString("aLaRm", "asound", "none"), "alarm.wav");
}

TEST_F(ProfileFileTest, IntegerReadsTakeTheLeadingNumber) {
    // Lines ending in a bare LF are accepted as well. "42abc" gives 42, while a value without
    // leading digits, or an empty one, gives the default.
    writeBytes(path, "[s]\na=42abc\nb=-15\nc=abc\nd=\n");
    platform::ProfileFile f(path);
    EXPECT_EQ(f.readInt("s", "a", 0), 42);
    EXPECT_EQ(f.readInt("s", "b", 0), -15);
    EXPECT_EQ(f.readInt("s", "c", 9), 9);
    EXPECT_EQ(f.readInt("s", "d", 9), 9);
}

TEST_F(ProfileFileTest, NumbersBeyondAnIntAreRefusedNotWrapped) {
    // 4294967297 is 2^32 + 1 and would wrap to a believable delay of 1. Big is one below the
    // smallest int, and Huge does not even fit in 64 bits.
    writeBytes(path,
               "[Alarm]\r\nAlarmDelay=4294967297\r\nBig=-2147483649\r\nHuge=99999999999999999999\r\n"
               "Max=2147483647\r\nMin=-2147483648\r\n");
    std::vector<std::string> log;
    // The sink is global and holds a reference to the local log, so it has to be taken out again
    // before the test ends.
    platform::setLogSink([&](const std::string& l) { log.push_back(l); });
    platform::ProfileFile f(path);
    const struct {
        const char* key;
        int expected;
        bool refused;
    } cases[] = {{"AlarmDelay", 5, true},
                 {"Big", 5, true},
                 {"Huge", 5, true},
                 {"Max", 2147483647, false},
                 {"Min", -2147483647 - 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        log.clear();
        EXPECT_EQ(f.readInt("Alarm", c.key, 5), c.expected);
        EXPECT_EQ(log.size(), c.refused ? 1u : 0u);
    }
    log.clear();
    // A default other than 5 shows that the message names the value really used.
    f.readInt("Alarm", "AlarmDelay", 0);
    platform::setLogSink(nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "settings: " + path + ": [Alarm] AlarmDelay=4294967297 is out of range; 0 is used");
}

TEST_F(ProfileFileTest, MissingFileGivesDefaultsAndWriteCreatesIt) {
    // The object is made while the file is missing; that is no error, and the same object sees the
    // value it writes later.
    platform::ProfileFile f(path);
    EXPECT_EQ(f.readInt("a", "b", 3), 3);
    EXPECT_EQ(f.readString("a", "b", "x"), "x");
    ASSERT_TRUE(f.writeInt("Alarm", "AlarmDelay", 5));
    EXPECT_EQ(f.readInt("alarm", "alarmdelay", 0), 5);
    EXPECT_EQ(fileBytes(path), "[Alarm]\r\nAlarmDelay=5\r\n");
}

TEST_F(ProfileFileTest, WriteKeepsEveryOtherLine) {
    const std::string before = "; station settings\r\n[View]\r\nA=1\r\nB=2\r\n\r\n[Alarm]\r\nASOpen=0\r\n";
    writeBytes(path, before);
    platform::ProfileFile f(path);
    // The whole line is replaced, so the key takes the caller's spelling: B=2 becomes b=20. The
    // section header keeps its own.
    ASSERT_TRUE(f.writeString("view", "b", "20"));
    EXPECT_EQ(fileBytes(path), "; station settings\r\n[View]\r\nA=1\r\nb=20\r\n\r\n[Alarm]\r\nASOpen=0\r\n");
    // A new key goes after the section's last key and before the blank line, so the gap in front
    // of [Alarm] stays where it was.
    ASSERT_TRUE(f.writeString("View", "C", "3"));
    EXPECT_EQ(fileBytes(path),
              "; station settings\r\n[View]\r\nA=1\r\nb=20\r\nC=3\r\n\r\n[Alarm]\r\nASOpen=0\r\n");
    ASSERT_TRUE(f.writeString("New", "K", "v"));
    EXPECT_EQ(f.readString("new", "k"), "v");
    EXPECT_EQ(f.readString("alarm", "asopen"), "0");
    EXPECT_EQ(f.readString("view", "a"), "1");
}

TEST_F(ProfileFileTest, ValuesAreGbkOnDiskAndUtf8Inside) {
    platform::ProfileFile f(path);
    const std::string name = "冷库温湿度监控";
    ASSERT_TRUE(f.writeString("系统", "名称", name));
    const std::string bytes = fileBytes(path);
    // Reading back alone would not show the encoding, since a file in UTF-8 throughout could pass
    // that too; hence the search in the raw bytes.
    EXPECT_NE(bytes.find(platform::toGbk(name)), std::string::npos);
    EXPECT_EQ(bytes.find(name), std::string::npos) << "UTF-8 bytes must not reach the file";
    EXPECT_EQ(f.readString("系统", "名称"), name);
}

TEST_F(ProfileFileTest, CrashDuringWriteLeavesTheOldFile) {
    writeBytes(path, "[s]\r\nk=old\r\n");
    // A writer killed at any moment leaves only a stray temporary file: the
    // file itself is replaced by rename, never rewritten in place.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::ProfileFile f(path);
        // Loops until it is killed, so the child never returns into the test runner. A value is
        // 4096 copies of one letter, and the letter changes with each write, so a short or mixed
        // value gives away a torn file.
        for (int i = 0;; ++i) f.writeString("s", "k", std::string(4096, 'a' + i % 26));
    }
    // Gives the child time to be in the middle of its writes. It may also be killed before the
    // first one, which is why "old" is accepted below.
    usleep(20000);
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so nothing changes the file during the read.
    waitpid(child, &status, 0);
    const std::string value = platform::ProfileFile(path).readString("s", "k");
    // The size is tested first, so value[0] is not reached for an empty value.
    const bool whole =
        value == "old" || (value.size() == 4096 && value.find_first_not_of(value[0]) == std::string::npos);
    EXPECT_TRUE(whole) << "half-written value of " << value.size() << " bytes";
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
}

TEST_F(ProfileFileTest, AtomicWriteSetsModeOfNewFile) {
    ASSERT_TRUE(platform::writeFileAtomically(path, "secret", 0600));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fileBytes(path), "secret");
    // Missing parent folders are not created; the write reports failure.
    EXPECT_FALSE(platform::writeFileAtomically(workDir() + "/no/such/dir/file", "x"));
}

}  // namespace
