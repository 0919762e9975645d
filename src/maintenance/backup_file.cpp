/*
 * Scrambles a finished dump in place and reads it back, scrambled or plain, for a restore. One XOR
 * mask, derived from the dump's length, covers the whole dump, so writer and reader must agree on
 * that length: the writer takes it before appending the trailer, the reader after subtracting it.
 * BackupReader finds the trailer when constructed, wholeDump() then judges both ends of the dump,
 * and next() hands it out piece by piece.
 */
#include "backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <vector>

namespace maintenance {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// Only the length's low byte counts: for 1000 bytes, 1000 % 256 is 232 (0xE8), and 0xE8 ^ 0xA7
// gives 0x4F.
unsigned char maskFor(std::uint64_t length) {
    return static_cast<unsigned char>((length % 256) ^ kBackupKey);
}

void xorBytes(char* p, std::size_t n, unsigned char mask) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>(static_cast<unsigned char>(p[i]) ^ mask);
}

// Fills all n bytes or fails: short reads continue where they stopped, and an end of file before n
// bytes returns false. The explicit offset leaves the descriptor's own position alone.
bool readAll(int fd, char* p, std::size_t n, off_t at) {
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        at += r;
    }
    return true;
}

bool writeAll(int fd, const char* p, std::size_t n, off_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
        at += w;
    }
    return true;
}

// XORs the first `length` bytes of the open file with the mask of `length`.
bool xorFile(int fd, std::uint64_t length) {
    std::vector<char> buf(kChunk);
    const unsigned char mask = maskFor(length);
    for (std::uint64_t at = 0; at < length;) {
        // The last piece is whatever remains: 70000 bytes go as 65536 and then 4464.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - at));
        if (!readAll(fd, buf.data(), n, static_cast<off_t>(at))) return false;
        xorBytes(buf.data(), n, mask);
        if (!writeAll(fd, buf.data(), n, static_cast<off_t>(at))) return false;
        at += n;
    }
    return true;
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string backupTrailer() {
    std::string t(kBackupMarker, 4);
    t.push_back('\0');
    for (char& c : t) c = static_cast<char>(static_cast<unsigned char>(c) ^ kBackupKey);
    return t;
}

bool hasBackupTrailer(std::string_view tail) {
    // The size test comes first, so the subtraction cannot wrap on a shorter tail.
    return tail.size() >= kBackupTrailerSize &&
           tail.substr(tail.size() - kBackupTrailerSize) == backupTrailer();
}

std::string scrambleBackup(std::string_view dump) {
    std::string out(dump);
    xorBytes(out.data(), out.size(), maskFor(out.size()));
    return out + backupTrailer();
}

std::optional<std::string> unscrambleBackup(std::string_view stored) {
    if (!hasBackupTrailer(stored)) return std::nullopt;
    std::string out(stored.substr(0, stored.size() - kBackupTrailerSize));
    // With the trailer cut off, out.size() is the length scrambleBackup used, so the mask is the
    // same and the XOR cancels.
    xorBytes(out.data(), out.size(), maskFor(out.size()));
    return out;
}

// To be run once per dump: a second run would XOR again under a mask for the longer file and add
// another trailer. commitBackup calls it on the temporary file, before the rename.
bool scrambleBackupFile(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
    if (f.fd < 0) return false;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return false;
    const auto length = static_cast<std::uint64_t>(st.st_size);
    // The trailer goes on only after every byte is XORed, so a file left half done by a failure
    // does not pass for a backup.
    if (!xorFile(f.fd, length)) return false;
    const std::string trailer = backupTrailer();
    return writeAll(f.fd, trailer.data(), trailer.size(), static_cast<off_t>(length)) && ::fsync(f.fd) == 0;
}

BackupReader::BackupReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        errno_ = errno;
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        errno_ = EISDIR;
        return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (size_ >= kBackupTrailerSize) {
        char tail[kBackupTrailerSize];
        // scrambled_ is still false here, so readAt returns the raw bytes that hasBackupTrailer
        // expects.
        if (!readAt(tail, sizeof tail, size_ - kBackupTrailerSize)) return;
        scrambled_ = hasBackupTrailer(std::string_view(tail, sizeof tail));
        // From here size_ is the dump's length alone, which readAt needs for the mask and next()
        // for its end.
        if (scrambled_) size_ -= kBackupTrailerSize;
    }
}

BackupReader::~BackupReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool BackupReader::readAt(char* p, std::size_t n, std::uint64_t at) {
    if (!readAll(fd_, p, n, static_cast<off_t>(at))) {
        errno_ = errno ? errno : EIO;
        return false;
    }
    // The mask does not depend on the offset, so any range can be unscrambled by itself.
    if (scrambled_) xorBytes(p, n, maskFor(size_));
    return true;
}

// Leaves at_ untouched, so next() still starts at the first byte afterwards. An empty dump is not
// whole.
bool BackupReader::wholeDump() {
    if (!ok() || size_ == 0) return false;
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size_, 1024)), '\0');
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(size_, 256)), '\0');
    if (!readAt(head.data(), head.size(), 0) || !readAt(tail.data(), tail.size(), size_ - tail.size()))
        return false;
    // The header is the first comment line (newer tools put a sandbox line before it).
    std::size_t lineStart = 0;
    bool header = false;
    for (int line = 0; line < 3 && lineStart < head.size() && !header; ++line) {
        std::string_view rest(head.data() + lineStart, head.size() - lineStart);
        header = rest.rfind("-- MariaDB dump", 0) == 0 || rest.rfind("-- MySQL dump", 0) == 0;
        std::size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) break;
        lineStart += nl + 1;
    }
    // Line ends and spaces after the closing comment would otherwise make the last line look
    // empty.
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
        tail.pop_back();
    const std::size_t nl = tail.rfind('\n');
    const std::string_view last = std::string_view(tail).substr(nl == std::string::npos ? 0 : nl + 1);
    return header && last.rfind("-- Dump completed", 0) == 0;
}

// The returned view points into buf_ and holds only until the next call. A dump of 600000 bytes
// comes as 262144, 262144 and 75712 bytes, then an empty view.
std::optional<std::string_view> BackupReader::next() {
    if (!ok()) return std::nullopt;
    if (at_ >= size_) return std::string_view{};
    buf_.resize(kChunk * 4);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), size_ - at_));
    if (!readAt(buf_.data(), n, at_)) return std::nullopt;
    at_ += n;
    return std::string_view(buf_.data(), n);
}

bool isBackupFile(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || st.st_size < static_cast<off_t>(kBackupTrailerSize))
        return false;
    char tail[kBackupTrailerSize];
    return readAll(f.fd, tail, sizeof tail, st.st_size - static_cast<off_t>(kBackupTrailerSize)) &&
           hasBackupTrailer(std::string_view(tail, sizeof tail));
}

// Characters outside ASCII have the high bit set in each of their UTF-8 bytes, so one is enough to
// refuse the path. An empty path passes; runToolCommand tests for that itself.
bool isAsciiPath(std::string_view path) {
    for (char c : path)
        if (static_cast<unsigned char>(c) & 0x80) return false;
    return true;
}

}  // namespace maintenance
