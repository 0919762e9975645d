// The backup file's scrambling and trailer, in memory and in place.
#include "maintenance/backup_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace maintenance;

// Takes the base directory from the environment and falls back to /tmp. The tests share the one
// folder and nothing clears it, so each uses a file name of its own.
std::string work() {
    const char* w = std::getenv("TORLAX_TEST_WORK");
    std::string dir = std::string(w ? w : "/tmp") + "/backup_file";
    std::filesystem::create_directories(dir);
    return dir;
}

// Reads the raw bytes without newline translation. A file that cannot be opened gives an empty
// string, just like an empty file.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the code
// under test sees the complete file.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(BackupFile, TrailerIsMarkerAndKey) {
    std::string t = backupTrailer();
    ASSERT_EQ(t.size(), kBackupTrailerSize);
    EXPECT_EQ(static_cast<unsigned char>(t[4]), kBackupKey);
    // The four marker bytes are stored XORed with the key, while the key itself follows in clear
    // as the fifth byte. The XOR gives an int, hence the cast back to char before comparing.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<char>(t[i] ^ kBackupKey), kBackupMarker[i]);
}

TEST(BackupFile, ScramblesEveryByteWithLengthAndKey) {
    // The mask depends on the length: 300 bytes → 300 mod 256 = 44.
    std::string dump(300, 'x');
    std::string stored = scrambleBackup(dump);
    ASSERT_EQ(stored.size(), 305u);
    // 300 = 256 + 44, so the low byte of the length is 44, and XOR with the key gives one mask for
    // the whole dump.
    const auto mask = static_cast<unsigned char>(44 ^ kBackupKey);
    for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(static_cast<unsigned char>(stored[i]), 'x' ^ mask) << i;
    EXPECT_EQ(stored.substr(300), backupTrailer());
    // Undoing it needs the original length, which is the stored size without the trailer: 305 - 5
    // = 300.
    EXPECT_EQ(unscrambleBackup(stored), dump);
}

TEST(BackupFile, EmptyDumpGivesTheTrailerAlone) {
    EXPECT_EQ(scrambleBackup(""), backupTrailer());
    // An optional holding an empty string is not the same as no value: a bare trailer is a valid
    // backup of nothing.
    EXPECT_EQ(unscrambleBackup(backupTrailer()), std::string());
}

TEST(BackupFile, RecognisesOnlyTheFullTrailer) {
    // The trailer counts only when complete and at the very end. The cases cut its first byte,
    // replace its last byte and add a newline after it, and each one is enough to lose
    // recognition. Both functions have to agree on every case.
    struct Case {
        std::string stored;
        bool recognised;
    } cases[] = {
        {"", false},
        {backupTrailer().substr(1), false},
        {"-- plain dump\n", false},
        {"abc" + backupTrailer(), true},
        {"abc" + backupTrailer().substr(0, 4) + "x", false},
        {"abc" + backupTrailer() + "\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasBackupTrailer(c.stored), c.recognised) << c.stored;
        EXPECT_EQ(unscrambleBackup(c.stored).has_value(), c.recognised) << c.stored;
    }
}

TEST(BackupFile, InPlaceMatchesInMemoryAcrossChunks) {
    // Larger than one streaming chunk, with every byte value.
    std::string dump;
    // 7 has no common factor with 256, so any 256 consecutive values of i give all 256 byte
    // values. The largest product, about 1.4 million, fits an int.
    for (int i = 0; i < 200000; ++i) dump.push_back(static_cast<char>(i * 7));
    const std::string path = work() + "/big.morva";
    writeFile(path, dump);
    ASSERT_TRUE(scrambleBackupFile(path));
    // The mask must come from the length of the whole file, 200000 mod 256 = 64, and not from the
    // size of a chunk. A mask taken per chunk would differ from the in-memory result.
    EXPECT_EQ(readFile(path), scrambleBackup(dump));
    EXPECT_TRUE(isBackupFile(path));
    EXPECT_EQ(unscrambleBackupFile(path), Unscramble::Unscrambled);
    EXPECT_EQ(readFile(path), dump);
    EXPECT_FALSE(isBackupFile(path));
}

TEST(BackupFile, PlainFileIsLeftAsItIs) {
    const std::string path = work() + "/plain.sql";
    writeFile(path, "-- plain\nselect 1;\n");
    EXPECT_EQ(unscrambleBackupFile(path), Unscramble::Plain);
    EXPECT_EQ(readFile(path), "-- plain\nselect 1;\n");
    // Three bytes cannot hold the five-byte trailer, so the check must cope with a file too short
    // to read one from.
    writeFile(path, "abc");  // shorter than a trailer
    EXPECT_EQ(unscrambleBackupFile(path), Unscramble::Plain);
}

TEST(BackupFile, MissingFileFails) {
    const std::string path = work() + "/none.morva";
    // An earlier run may have left the file, so it is removed first.
    std::filesystem::remove(path);
    EXPECT_FALSE(scrambleBackupFile(path));
    EXPECT_EQ(unscrambleBackupFile(path), Unscramble::Failed);
    // Neither call may create the file while trying to open it.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(BackupFile, AsciiPaths) {
    EXPECT_TRUE(isAsciiPath("/var/backups/TORLAX.morva"));
    // An empty path has no byte outside ASCII, so it passes.
    EXPECT_TRUE(isAsciiPath(""));
    EXPECT_FALSE(isAsciiPath("/home/备份/TORLAX.morva"));
    // The two escaped bytes are one accented letter in UTF-8. Both are above 127, which makes them
    // negative where char is signed.
    EXPECT_FALSE(isAsciiPath("/tmp/caf\xc3\xa9.morva"));
}

}  // namespace
