// The backup file (".morva"): the dump tool's output, scrambled so that a
// file is recognisable as the station's own backup.
//
//   offset 0, L bytes   the dump, every byte XORed with (L mod 256) ^ K
//   offset L, 4 bytes   the marker word, each byte XORed with K
//   offset L + 4        K
//
// A file is a scrambled backup when its last five bytes, XORed with K, are
// the marker followed by a zero byte. Scrambling and unscrambling are the
// same XOR over the first L bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace maintenance {

// The only place K and the marker are defined. Both are fixed for good:
// changing either makes every existing backup file a plain (unreadable) dump.
inline constexpr unsigned char kBackupKey = 0xA7;
inline constexpr char kBackupMarker[5] = "MRVA";  // four letters; the zero byte ends the trailer
inline constexpr std::size_t kBackupTrailerSize = 5;

inline constexpr const char* kBackupExtension = "morva";

// The five trailer bytes as they stand at the end of a backup file.
std::string backupTrailer();

// Whether `tail` (the last bytes of a file, at least five) ends with the
// trailer. The payload of such a file is its size minus kBackupTrailerSize.
bool hasBackupTrailer(std::string_view tail);

// In memory, for small contents and the tests: the stored form of a dump,
// and the dump of a stored form (empty when the trailer is missing).
std::string scrambleBackup(std::string_view dump);
std::optional<std::string> unscrambleBackup(std::string_view stored);

// In place, streaming (a dump can be larger than memory): XORs all bytes,
// appends the trailer and flushes the file to the disk; false when the file
// cannot be opened for reading and writing or a read, write or flush fails.
bool scrambleBackupFile(const std::string& path);

// A backup file or a plain dump read for a restore, never changed: the
// dump's bytes in order, unscrambled on the way when the file carries the
// trailer.
class BackupReader {
public:
    explicit BackupReader(const std::string& path);
    ~BackupReader();
    BackupReader(const BackupReader&) = delete;
    BackupReader& operator=(const BackupReader&) = delete;

    // False when the file cannot be opened or read; errorNumber() says why.
    bool ok() const { return fd_ >= 0 && errno_ == 0; }
    int errorNumber() const { return errno_; }
    bool scrambled() const { return scrambled_; }
    std::uint64_t dumpSize() const { return size_; }

    // Whether the dump is one whole output of the server's dump tool: its
    // header ("-- MariaDB dump" or "-- MySQL dump") at the start and
    // "-- Dump completed" as its last line. A truncated or failed dump, a
    // file of another kind or a backup that lost its trailer is not.
    bool wholeDump();

    // The next piece of the dump; empty at the end, nullopt when a read failed.
    std::optional<std::string_view> next();

private:
    bool readAt(char* p, std::size_t n, std::uint64_t at);

    int fd_ = -1;
    int errno_ = 0;
    bool scrambled_ = false;
    std::uint64_t size_ = 0, at_ = 0;
    std::string buf_;
};

// Whether the file ends with the trailer; false also when it cannot be read.
bool isBackupFile(const std::string& path);

// True when no byte of the path has its highest bit set. The station refuses
// other paths for backup files.
bool isAsciiPath(std::string_view path);

}  // namespace maintenance
