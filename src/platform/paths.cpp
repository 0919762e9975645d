/*
 * Works out where the station keeps its settings and its ports. The station directory comes from
 * the environment or else from the program's own location, and the other paths are built on it
 * unless the port directory has its own variable. Nothing is cached, so each call reads the
 * environment again. Ports are the directory entries named COM and a number.
 */
#include "paths.h"

#include <dirent.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A variable set to an empty text counts as not set.
    return (v && *v) ? std::string(v) : fallback;
}

std::string executableDirectory() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink adds no terminating zero, so the length n bounds the text.
    std::string path(buf, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// "COM12" -> 12; anything else (COM, COM0x, com3, COM007) -> -1.
int parsePortName(const char* name) {
    // The tests stop at the first mismatch, so a name shorter than three characters is not read
    // past its end.
    if (name[0] != 'C' || name[1] != 'O' || name[2] != 'M') return -1;
    const char* digits = name + 3;
    // Refusing a leading zero gives each number one spelling, so portDevicePath(n) leads back to
    // the entry that was found.
    if (*digits < '1' || *digits > '9') return -1;
    int value = 0;
    for (const char* p = digits; *p; ++p) {
        // Tested before the next digit is added, which keeps value within int: COM123456 passes, a
        // seventh digit gives -1.
        if (*p < '0' || *p > '9' || value > 99999) return -1;
        value = value * 10 + (*p - '0');
    }
    return value;
}

}  // namespace

std::string stationDirectory() { return envOr("TORLAX_HOME", executableDirectory()); }

std::string settingsFilePath() { return stationDirectory() + "/" + kSettingsFileName; }

std::string portDirectory() { return envOr("TORLAX_PORT_DIR", stationDirectory() + "/ports"); }

std::string portDevicePath(int n) {
    if (n < 1) return {};
    return portDirectory() + "/COM" + std::to_string(n);
}

std::vector<int> listPortNumbers() {
    std::vector<int> numbers;
    DIR* dir = ::opendir(portDirectory().c_str());
    // A port directory that cannot be opened gives an empty list, just like one without ports.
    if (!dir) return numbers;
    while (dirent* entry = ::readdir(dir)) {
        int n = parsePortName(entry->d_name);
        if (n > 0) numbers.push_back(n);
    }
    ::closedir(dir);
    // readdir has no fixed order. Sorting numbers, not names, puts COM2 before COM10.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::vector<std::string> listPortNames() {
    std::vector<std::string> names;
    for (int n : listPortNumbers()) names.push_back("COM" + std::to_string(n));
    return names;
}

}  // namespace platform
