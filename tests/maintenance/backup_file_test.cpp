// The backup file's scrambling and trailer, in memory and in place, and
// the reader a restore streams it through.
#include "maintenance/backup_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace maintenance;

// Falls back to /tmp when TORLAX_TEST_WORK is unset. create_directories accepts an existing
// folder, so files of earlier runs may still be there.
std::string work() {
    const char* w = std::getenv("TORLAX_TEST_WORK");
    std::string dir = std::string(w ? w : "/tmp") + "/backup_file";
    std::filesystem::create_directories(dir);
    return dir;
}

// Binary mode keeps each byte as stored. A file that cannot be opened reads as an empty string,
// just like an empty file.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes can be read by the
    // next line of a test.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(BackupFile, TrailerIsMarkerAndKey) {
    std::string t = backupTrailer();
    // Must stop the test on a wrong size, because the lines below index five bytes.
    ASSERT_EQ(t.size(), kBackupTrailerSize);
    EXPECT_EQ(static_cast<unsigned char>(t[4]), kBackupKey);
    // The four marker bytes are stored XORed with the key, and the key follows them in the clear.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<char>(t[i] ^ kBackupKey), kBackupMarker[i]);
}

TEST(BackupFile, ScramblesEveryByteWithLengthAndKey) {
    // The mask depends on the length: 300 bytes → 300 mod 256 = 44.
    std::string dump(300, 'x');
    std::string stored = scrambleBackup(dump);
    // 300 bytes of dump plus the five-byte trailer.
    ASSERT_EQ(stored.size(), 305u);
    const auto mask = static_cast<unsigned char>(44 ^ kBackupKey);
    // One mask serves all positions, so equal dump bytes give equal stored bytes.
    for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(static_cast<unsigned char>(stored[i]), 'x' ^ mask) << i;
    EXPECT_EQ(stored.substr(300), backupTrailer());
    EXPECT_EQ(unscrambleBackup(stored), dump);
}

TEST(BackupFile, EmptyDumpGivesTheTrailerAlone) {
    EXPECT_EQ(scrambleBackup(""), backupTrailer());
    // The result is a present but empty string, which differs from the nullopt for a file without
    // a trailer.
    EXPECT_EQ(unscrambleBackup(backupTrailer()), std::string());
}

TEST(BackupFile, RecognisesOnlyTheFullTrailer) {
    // The trailer counts only when complete and at the very end: a lost first byte, a changed key
    // byte or one newline after it is enough to refuse it.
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

// Every piece the reader hands out, joined.
std::optional<std::string> readDump(BackupReader& reader) {
    std::string out;
    for (;;) {
        std::optional<std::string_view> piece = reader.next();
        // nullopt is a read failure and an empty piece is the end of the dump. The two must stay
        // apart, or a broken read would pass as a short dump.
        if (!piece) return std::nullopt;
        if (piece->empty()) return out;
        out.append(*piece);
    }
}

TEST(BackupFile, InPlaceMatchesInMemoryAndTheReaderGivesTheDumpBack) {
    // Larger than one streaming chunk, with every byte value.
    std::string dump;
    // Multiplying by 7 runs through all 256 byte values before repeating. The length gives 600000
    // mod 256 = 192, so the mask is 192 XOR the key.
    for (int i = 0; i < 600000; ++i) dump.push_back(static_cast<char>(i * 7));
    const std::string path = work() + "/big.morva";
    writeFile(path, dump);
    ASSERT_TRUE(scrambleBackupFile(path));
    const std::string stored = readFile(path);
    EXPECT_EQ(stored, scrambleBackup(dump));
    EXPECT_TRUE(isBackupFile(path));
    BackupReader reader(path);
    ASSERT_TRUE(reader.ok());
    EXPECT_TRUE(reader.scrambled());
    // The size leaves out the trailer: 600000 here, while the file holds 600005 bytes.
    EXPECT_EQ(reader.dumpSize(), dump.size());
    EXPECT_EQ(readDump(reader), dump);
    // Reading never changes the file.
    EXPECT_EQ(readFile(path), stored);
}

TEST(BackupFile, ReaderTakesAPlainFileAsItIs) {
    const std::string path = work() + "/plain.sql";
    writeFile(path, "-- plain\nselect 1;\n");
    BackupReader reader(path);
    ASSERT_TRUE(reader.ok());
    EXPECT_FALSE(reader.scrambled());
    EXPECT_EQ(readDump(reader), "-- plain\nselect 1;\n");
    EXPECT_EQ(readFile(path), "-- plain\nselect 1;\n");
    writeFile(path, "abc");  // shorter than a trailer
    // Three bytes cannot hold a trailer; the reader must hand them out as plain text and not
    // report an error.
    BackupReader shortFile(path);
    EXPECT_TRUE(shortFile.ok());
    EXPECT_EQ(readDump(shortFile), "abc");
}

TEST(BackupFile, WholeDumpHasTheToolsHeaderAndItsLastLine) {
    const std::string head =
        "/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump 10.19  Distrib 10.11\n--\n";
    const std::string body = "CREATE TABLE `t` (a int);\nINSERT INTO `t` VALUES (1);\n";
    const std::string whole = head + body + "\n-- Dump completed\n";
    // whole is judged on the dump's text after unscrambling. The case that keeps size + 2 bytes
    // has two trailer bytes left, so it is read as plain and its scrambled text shows no header.
    struct Case {
        const char* what;
        std::string stored;
        bool whole;
    } cases[] = {
        {"a scrambled whole dump", scrambleBackup(whole), true},
        {"a plain whole dump", whole, true},
        {"an old tool's header and a dated end",
         "-- MySQL dump 10.13\n" + body + "-- Dump completed on 2026-12-01\n\n", true},
        {"a scrambled dump cut before its end", scrambleBackup(head + body), false},
        {"a plain dump cut half-way", whole.substr(0, whole.size() / 2), false},
        {"a backup that lost its trailer", scrambleBackup(whole).substr(0, whole.size() + 2), false},
        {"a backup cut half-way", scrambleBackup(whole).substr(0, whole.size() / 2), false},
        {"SQL of another kind", "select 1;\n-- Dump completed\n", false},
        {"random bytes", std::string("\x8f\x01\xff\x00\x13 random", 13), false},
        {"an empty dump's backup", backupTrailer(), false},
        {"an empty file", "", false},
    };
    const std::string path = work() + "/whole.morva";
    for (const Case& c : cases) {
        writeFile(path, c.stored);
        BackupReader reader(path);
        // Even an empty or cut file is readable, so ok() stays true; wholeDump() alone carries the
        // verdict.
        EXPECT_TRUE(reader.ok()) << c.what;
        EXPECT_EQ(reader.wholeDump(), c.whole) << c.what;
        EXPECT_EQ(readFile(path), c.stored) << c.what;
    }
}

TEST(BackupFile, MissingFileFails) {
    const std::string path = work() + "/none.morva";
    // Clears a leftover from an earlier run, since the folder is reused.
    std::filesystem::remove(path);
    EXPECT_FALSE(scrambleBackupFile(path));
    BackupReader reader(path);
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.errorNumber(), ENOENT);
    // A reader that failed to open gives nullopt, not the empty piece that would mean a finished
    // dump.
    EXPECT_FALSE(reader.next().has_value());
    EXPECT_FALSE(std::filesystem::exists(path));
    // Linux lets a folder be opened for reading and fails at the read, yet the reader must report
    // EISDIR before next() is called.
    BackupReader folder(work());
    EXPECT_FALSE(folder.ok());
    EXPECT_EQ(folder.errorNumber(), EISDIR);
}

TEST(BackupFile, AsciiPaths) {
    EXPECT_TRUE(isAsciiPath("/var/backups/TORLAX.morva"));
    // An empty path holds no byte outside ASCII, so it passes; a missing path has to be caught
    // elsewhere.
    EXPECT_TRUE(isAsciiPath(""));
    EXPECT_FALSE(isAsciiPath("/home/备份/TORLAX.morva"));
    // The two bytes c3 a9 are one UTF-8 letter, both above 127.
    EXPECT_FALSE(isAsciiPath("/tmp/caf\xc3\xa9.morva"));
}

}  // namespace
