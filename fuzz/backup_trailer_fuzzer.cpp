// A backup file (.morva) as the restore finds it: the trailer check never
// crashes, whatever it accepts scrambles back to the same bytes, the
// streaming reader of a restore gives what the in-memory unscrambling
// gives and never changes the file, the in-place scrambling of a backup
// agrees with the in-memory one, and any dump survives the round trip.
#include "maintenance/backup_file.h"

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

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
    {
        BackupReader reader(path);
        require(reader.ok());
        require(reader.scrambled() == plain.has_value());
        std::string read;
        while (std::optional<std::string_view> piece = reader.next()) {
            if (piece->empty()) break;
            read.append(*piece);
        }
        require(reader.ok());
        require(read == (plain ? *plain : std::string(stored)));
        (void)reader.wholeDump();
    }
    require(readFile(path) == stored);
    require(scrambleBackupFile(path));
    require(readFile(path) == scrambleBackup(stored));
    std::remove(path.c_str());
    return 0;
}
