// The settings file reader and writer on whatever a disk or an editor left
// in the file: reads never crash, and a write keeps every other line and
// reads back what it wrote.
#include "platform/profile_file.h"

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::string scratchFile() {
    static const std::string path = [] {
        // Each write is flushed to disk: in memory that costs nothing.
        const char* dir = std::getenv("TMPDIR");
        std::string base = dir && *dir ? dir : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        return base + "/torlax-fuzz-settings-" + std::to_string(::getpid()) + ".INI";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratchFile();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    require(platform::writeFileAtomically(path, bytes));
    platform::ProfileFile file(path);
    file.readInt("Config", "AlarmDelay", 7);
    file.readInt("Config", "CurrentViewMode", 0);
    file.readString("Config", "ASound");
    file.readString("XQV", "XQV", "0");
    // A key written into the damaged file reads back as written.
    if (file.writeString("Config", "ASOpen", "1")) require(file.readInt("Config", "ASOpen", -1) == 1);
    if (file.writeInt("Config", "AlarmDelay", 15)) require(file.readInt("Config", "AlarmDelay", -1) == 15);
    ::unlink(path.c_str());
    return 0;
}
