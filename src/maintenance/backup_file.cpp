/*
 * Turns a dump into a scrambled backup and back, in memory or in place on disk. Both ways share a
 * mask derived from the payload length and a five-byte trailer that tells the two states apart.
 * The file functions work in chunks at explicit offsets and sync before they report success.
 * Scrambling does not look for an existing trailer, so a caller that may hold a scrambled file
 * must ask isBackupFile() first.
 */
#include "backup_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace maintenance {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// For 1000 bytes: 1000 mod 256 is 232 (0xE8), and 0xE8 ^ 0xA7 gives the mask 0x4F. The length must
// be the payload's, without the trailer, or the mask will not undo itself.
unsigned char maskFor(std::uint64_t length) { return static_cast<unsigned char>((length % 256) ^ kBackupKey); }

void xorBytes(char* p, std::size_t n, unsigned char mask) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>(static_cast<unsigned char>(p[i]) ^ mask);
}

// pread() may deliver less than asked, hence the loop. An interrupted call is repeated; a file
// that ends before n bytes counts as a failure.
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
    // Each chunk goes back to the offset it came from. A length of 150000 takes chunks of 65536,
    // 65536 and 18928 bytes.
    for (std::uint64_t at = 0; at < length;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - at));
        if (!readAll(fd, buf.data(), n, static_cast<off_t>(at))) return false;
        xorBytes(buf.data(), n, mask);
        if (!writeAll(fd, buf.data(), n, static_cast<off_t>(at))) return false;
        at += n;
    }
    return true;
}

// Closes the descriptor on every return path. Do not copy it: both copies would close the same
// number.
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
    // 'M' (0x4D) becomes 0xEA, and the final zero byte becomes the key itself, 0xA7.
    for (char& c : t) c = static_cast<char>(static_cast<unsigned char>(c) ^ kBackupKey);
    return t;
}

bool hasBackupTrailer(std::string_view tail) {
    return tail.size() >= kBackupTrailerSize && tail.substr(tail.size() - kBackupTrailerSize) == backupTrailer();
}

std::string scrambleBackup(std::string_view dump) {
    std::string out(dump);
    xorBytes(out.data(), out.size(), maskFor(out.size()));
    return out + backupTrailer();
}

std::optional<std::string> unscrambleBackup(std::string_view stored) {
    // No value means no trailer; a stored form of just the five trailer bytes gives an empty dump
    // instead.
    if (!hasBackupTrailer(stored)) return std::nullopt;
    std::string out(stored.substr(0, stored.size() - kBackupTrailerSize));
    xorBytes(out.data(), out.size(), maskFor(out.size()));
    return out;
}

bool scrambleBackupFile(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
    if (f.fd < 0) return false;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return false;
    // Taken before the trailer is added: it sets the mask and is also the offset where the trailer
    // goes. The trailer is written last, after the whole payload has been XORed.
    const auto length = static_cast<std::uint64_t>(st.st_size);
    if (!xorFile(f.fd, length)) return false;
    const std::string trailer = backupTrailer();
    return writeAll(f.fd, trailer.data(), trailer.size(), static_cast<off_t>(length)) && ::fsync(f.fd) == 0;
}

Unscramble unscrambleBackupFile(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
    if (f.fd < 0) return Unscramble::Failed;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return Unscramble::Failed;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < kBackupTrailerSize) return Unscramble::Plain;
    char tail[kBackupTrailerSize];
    const std::uint64_t length = size - kBackupTrailerSize;
    if (!readAll(f.fd, tail, sizeof tail, static_cast<off_t>(length))) return Unscramble::Failed;
    if (!hasBackupTrailer(std::string_view(tail, sizeof tail))) return Unscramble::Plain;
    // A file of 1005 bytes has a payload of 1000, so the mask is the one used for scrambling.
    // Cutting off the trailer is what makes the file plain again.
    if (!xorFile(f.fd, length) || ::ftruncate(f.fd, static_cast<off_t>(length)) != 0) return Unscramble::Failed;
    return ::fsync(f.fd) == 0 ? Unscramble::Unscrambled : Unscramble::Failed;
}

bool isBackupFile(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || st.st_size < static_cast<off_t>(kBackupTrailerSize)) return false;
    char tail[kBackupTrailerSize];
    return readAll(f.fd, tail, sizeof tail, st.st_size - static_cast<off_t>(kBackupTrailerSize)) &&
           hasBackupTrailer(std::string_view(tail, sizeof tail));
}

// An empty path passes; runToolCommand() refuses that case separately.
bool isAsciiPath(std::string_view path) {
    for (char c : path)
        if (static_cast<unsigned char>(c) & 0x80) return false;
    return true;
}

}  // namespace maintenance
