/*
 * Turns entries of the settings file into values the core can use directly. Nothing is kept
 * between calls: each reader builds its own ProfileFile, and a missing or unusable entry ends in a
 * default instead of an error.
 */
#include "station_settings.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

namespace station::core {

int readHostClockSync() {
    platform::ProfileFile file(platform::settingsFilePath());
    // Any number but 0 counts as on, so 2 or -1 also gives 1.
    return file.readInt(platform::kSettingsSection, kHostClockSyncKey, 1) == 0 ? 0 : 1;
}

namespace {

int busPause(const platform::ProfileFile& file, const char* key, int fallback) {
    const std::string text = file.readString(kBusSection, key, "");
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return fallback;  // not set
    const std::size_t last = text.find_last_not_of(" \t");
    const std::string digits = text.substr(first, last - first + 1);
    // The limit of five digits keeps std::stoi from overflowing; "10000" is returned, while
    // "10001", "-5" and "1.5" go on to the log line.
    if (digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos) {
        const int v = std::stoi(digits);
        if (v <= kMaxBusPauseMs) return v;
    }
    platform::logLine("settings: " + platform::settingsFilePath() + ": [" + kBusSection + "] " + key + "=" +
                      text + " is not a pause of 0 to " + std::to_string(kMaxBusPauseMs) + " ms; " +
                      std::to_string(fallback) + " is used");
    return fallback;
}

}  // namespace

BusPauses readBusPauses() {
    platform::ProfileFile file(platform::settingsFilePath());
    const BusPauses defaults;
    return {busPause(file, kReadPauseKey, defaults.readMs),
            busPause(file, kRecordPauseKey, defaults.recordMs)};
}
}  // namespace station::core
