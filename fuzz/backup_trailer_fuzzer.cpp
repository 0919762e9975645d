// A backup file (.morva) as the restore finds it: the trailer check never
// crashes, whatever it accepts scrambles back to the same bytes, the
// in-place file operations agree with the in-memory ones, and any dump
// survives the round trip.
#include "maintenance/backup_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

const std::string& scratchPath() {
    static const std::string path = "/tmp/backup_trailer_fuzzer." + std::to_string(::getpid()) + ".morva";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace maintenance;
    std::string_view stored(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> plain = unscrambleBackup(stored);
    require(plain.has_value() == hasBackupTrailer(stored));
    if (plain) {
        require(plain->size() == size - kBackupTrailerSize);
        require(scrambleBackup(*plain) == stored);
    }
    std::optional<std::string> back = unscrambleBackup(scrambleBackup(stored));
    require(back && *back == stored);

    // The same bytes as a file, unscrambled and scrambled in place.
    const std::string& path = scratchPath();
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(stored.data(), static_cast<std::streamsize>(stored.size()));
    }
    require(isBackupFile(path) == plain.has_value());
    Unscramble u = unscrambleBackupFile(path);
    require(u == (plain ? Unscramble::Unscrambled : Unscramble::Plain));
    const std::string now = readFile(path);
    require(now == (plain ? *plain : std::string(stored)));
    require(scrambleBackupFile(path));
    require(readFile(path) == scrambleBackup(now));
    std::remove(path.c_str());
    return 0;
}
