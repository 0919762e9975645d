/*
 * Checks how a database account is packed into bytes, written to a private file and read back. The
 * stored form is the user name, CR LF and the password, XORed with one byte made from the key and
 * the low byte of the content length, followed by a five-byte trailer. Most tests go through
 * writeCredentialFile and readCredentialFile on a file in a directory of their own; a few call the
 * packing and parsing functions directly. The last test uses the station's own file and the
 * process-wide account in use, so it clears both before and after.
 */
#include "store/credential_file.h"
#include "platform/log.h"
#include "store/account.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Builds the trailer from the published constants: four marker bytes XORed with the key, then the
// key itself. The content length plays no part in it, so the same five bytes end each file
// whatever account it holds.
std::string expectedTrailer() {
    std::string t;
    for (int i = 0; i < 4; ++i)
        t.push_back(static_cast<char>(store::kCredentialMarker[i] ^ store::kCredentialKey));
    t.push_back(static_cast<char>(store::kCredentialKey));
    return t;
}

class CredentialFile : public ::testing::Test {
protected:
    // TORLAX_TEST_WORK must be set, because a path cannot be built from the null that getenv
    // returns otherwise. The directory carries the test's name, so tests do not share files, and
    // emptying it first removes what an earlier run left; the count of directory entries further
    // down depends on that.
    void SetUp() override {
        dir_ = fs::path(std::getenv("TORLAX_TEST_WORK")) / "kfg" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "data.kfg").string();
    }
    fs::path dir_;
    std::string path_;
};

// The size is 4 for the name, 2 for the line break, 0 for the password and 5 for the trailer.
TEST_F(CredentialFile, RootWithEmptyPasswordIsElevenBytes) {
    ASSERT_TRUE(store::writeCredentialFile(path_, {"root", ""}));
    std::string bytes = readBytes(path_);
    ASSERT_EQ(bytes.size(), 11u);
    const std::string plain = "root\r\n";
    // The content is 6 bytes long, so each byte is XORed with 6 and the key: 'r' (0x72) becomes
    // 0x74 before the key is applied.
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[i]),
                  static_cast<unsigned char>(plain[i]) ^ 6u ^ store::kCredentialKey)
            << i;
    EXPECT_EQ(bytes.substr(6), expectedTrailer());
    auto back = store::readCredentialFile(path_);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (store::Account{"root", ""}));
}

// Only the low byte of the length enters the XOR. For 256 that byte is 0 and drops out, which
// leaves the key alone; the total is 256 + 5 = 261.
TEST_F(CredentialFile, ContentOf256BytesIsXoredWithTheKeyAlone) {
    store::Account account{std::string(120, 'u'), std::string(134, 'p')};  // 120 + 2 + 134
    std::string stored = store::scrambleCredentials(store::credentialContent(account));
    ASSERT_EQ(stored.size(), 261u);
    const std::string plain = store::credentialContent(account);
    for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(stored[i]),
                  static_cast<unsigned char>(plain[i]) ^ store::kCredentialKey)
            << i;
    auto back = store::unscrambleCredentials(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(store::parseCredentialContent(*back), account);
}

TEST_F(CredentialFile, AccountsRoundTrip) {
    const store::Account accounts[] = {
        {"torlax", "S3cr\"et'\\pw"},     {"操作员", "密码 with blanks "}, {"a", "b"}, {"", ""},
        {"root", std::string(300, 'x')},  // length beyond 255 wraps the scramble byte
    };
    for (const auto& a : accounts) {
        ASSERT_TRUE(store::writeCredentialFile(path_, a)) << a.user;
        // Sizes are in bytes, so each Chinese character counts three in UTF-8. The file is reused
        // for each account, so a shorter one must also leave nothing of a longer one before it.
        EXPECT_EQ(readBytes(path_).size(), a.user.size() + 2 + a.password.size() + 5);
        auto back = store::readCredentialFile(path_);
        ASSERT_TRUE(back) << a.user;
        EXPECT_EQ(*back, a);
    }
}

TEST_F(CredentialFile, ShortOrAlteredFilesFailToRead) {
    ASSERT_TRUE(store::writeCredentialFile(path_, {"root", "pw"}));
    const std::string good = readBytes(path_);
    // Four bytes are fewer than the trailer needs, so no content length can be worked out.
    writeBytes(path_, good.substr(0, 4));
    EXPECT_FALSE(store::readCredentialFile(path_));
    writeBytes(path_, "");
    EXPECT_FALSE(store::readCredentialFile(path_));
    // Flips the lowest bit of one trailer byte at a time, starting again from the good file, so
    // each of the five bytes is shown to matter by itself.
    for (std::size_t k = 1; k <= 5; ++k) {
        std::string changed = good;
        changed[changed.size() - k] = static_cast<char>(changed[changed.size() - k] ^ 0x01);
        writeBytes(path_, changed);
        EXPECT_FALSE(store::readCredentialFile(path_)) << "trailer byte " << k << " from the end";
    }
    EXPECT_FALSE(store::readCredentialFile((dir_ / "missing.kfg").string()));
    // The trailer alone is a valid file with an empty account.
    writeBytes(path_, expectedTrailer());
    // The content length is 0 here, while writing an empty account gives 7 bytes because the line
    // break is still stored. Both forms read back as the same account.
    auto empty = store::readCredentialFile(path_);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, (store::Account{"", ""}));
}

// Text after the second line is ignored, and a text without any line break is all user name with
// an empty password.
TEST_F(CredentialFile, LinesMayEndWithLfAlone) {
    EXPECT_EQ(store::parseCredentialContent("user\npass"), (store::Account{"user", "pass"}));
    EXPECT_EQ(store::parseCredentialContent("user\r\npass\r\nmore"), (store::Account{"user", "pass"}));
    EXPECT_EQ(store::parseCredentialContent("onlyname"), (store::Account{"onlyname", ""}));
}

TEST_F(CredentialFile, WrittenPrivateAndReplacedWhole) {
    // The old file is longer and readable by others, so leftover bytes or an inherited mode would
    // show: the new one must have 13 bytes and mode 0600.
    writeBytes(path_, std::string(500, 'z'));
    ::chmod(path_.c_str(), 0644);
    ASSERT_TRUE(store::writeCredentialFile(path_, {"root", "pw"}));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readBytes(path_).size(), 4u + 2 + 2 + 5);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST_F(CredentialFile, AFileOthersMayReadIsWarnedAboutAndMadePrivate) {
    std::vector<std::string> log;
    platform::setLogSink([&](const std::string& l) { log.push_back(l); });
    // 0400 gives others nothing and is still reported, so the mode is compared with exactly 0600
    // and not just tested for group or other bits.
    for (unsigned mode : {0644u, 0640u, 0400u, 0666u}) {
        SCOPED_TRACE(mode);
        log.clear();
        // Writing sets 0600 again before each chmod and logs nothing itself, so the one line
        // expected below comes from the read.
        ASSERT_TRUE(store::writeCredentialFile(path_, {"root", "pw"}));
        ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
        EXPECT_EQ(store::readCredentialFile(path_), (store::Account{"root", "pw"}));
        struct stat st {};
        ASSERT_EQ(::stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        char text[8];
        std::snprintf(text, sizeof text, "%04o", mode);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], "warning: " + path_ + " had mode " + text + "; set to 0600");
    }
    // The last pass left the file at 0600, so this read finds nothing to correct.
    log.clear();
    EXPECT_TRUE(store::readCredentialFile(path_));
    EXPECT_TRUE(log.empty()) << "a private file is read without a word";
    // The sink refers to the local log and must be removed before that goes out of scope.
    platform::setLogSink(nullptr);
}

// The line break separates name from password, so a break inside either would shift the fields:
// "ro\not" would read back as user "ro" with password "ot". The refusal comes before any file is
// created.
TEST_F(CredentialFile, LineBreaksInAnAccountAreRefused) {
    EXPECT_FALSE(store::writeCredentialFile(path_, {"ro\not", "pw"}));
    EXPECT_FALSE(store::writeCredentialFile(path_, {"root", "p\r\nw"}));
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(CredentialFile, DeleteLeavesNothing) {
    ASSERT_TRUE(store::writeCredentialFile(path_, {"root", "pw"}));
    EXPECT_TRUE(store::deleteCredentialFile(path_));
    EXPECT_FALSE(fs::exists(path_));
    // A file that is already gone counts as deleted.
    EXPECT_TRUE(store::deleteCredentialFile(path_));
}

TEST_F(CredentialFile, StationAccountComesFromTheStationDirectory) {
    EXPECT_EQ(store::credentialFilePath(), std::string(std::getenv("TORLAX_HOME")) + "/data.kfg");
    store::clearAccount();
    store::deleteCredentialFile();
    // Finding no account is not remembered: once the file is written below, the next call does
    // pick it up.
    EXPECT_FALSE(store::currentAccount());
    ASSERT_TRUE(store::writeCredentialFile({"station", "pw1"}));
    EXPECT_EQ(store::currentAccount(), (store::Account{"station", "pw1"}));
    // Read once: a later change of the file does not change the account in use.
    ASSERT_TRUE(store::writeCredentialFile({"other", "pw2"}));
    EXPECT_EQ(store::currentAccount(), (store::Account{"station", "pw1"}));
    // The file still holds the account "other" at this point, so the answer comes from memory and
    // not from the file.
    store::setAccount({"set", "pw3"});
    EXPECT_EQ(store::installedAccount(), (store::Account{"set", "pw3"}));
    store::clearAccount();
    store::deleteCredentialFile();
}

}  // namespace
