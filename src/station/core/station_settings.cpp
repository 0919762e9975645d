#include "station_settings.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/sql_text.h"

namespace station::core {

std::string settingsFilePath() { return platform::stationDirectory() + "/" + kSettingsFileName; }

AlarmSettings readAlarmSettings() {
    platform::ProfileFile file(settingsFilePath());
    AlarmSettings s;
    int delay = file.readInt(kSettingsSection, kAlarmDelayKey, 0);
    // As an unsigned count a negative entry would mean "never": no alarm at all.
    s.alarmDelay = delay > 0 ? static_cast<unsigned>(delay) : 0u;
    // A station nobody has configured yet sounds its alarms.
    s.soundOn = file.readInt(kSettingsSection, kSoundOnKey, 1);
    s.soundPath = store::truncateChars(file.readString(kSettingsSection, kSoundPathKey), 255);
    int noReading = file.readInt(kSettingsSection, kNoReadingDelayKey, static_cast<int>(kDefaultNoReadingDelay));
    s.noReadingDelay = noReading > 0 ? static_cast<unsigned>(noReading) : 0u;
    return s;
}

int readHostClockSync() {
    platform::ProfileFile file(settingsFilePath());
    return file.readInt(kSettingsSection, kHostClockSyncKey, 1) == 0 ? 0 : 1;
}

namespace {

int busPause(const platform::ProfileFile& file, const char* key, int fallback) {
    const std::string text = file.readString(kBusSection, key, "");
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return fallback;  // not set
    const std::size_t last = text.find_last_not_of(" \t");
    const std::string digits = text.substr(first, last - first + 1);
    if (digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos) {
        const int v = std::stoi(digits);
        if (v <= kMaxBusPauseMs) return v;
    }
    platform::logLine("settings: " + settingsFilePath() + ": [" + kBusSection + "] " + key + "=" + text +
                      " is not a pause of 0 to " + std::to_string(kMaxBusPauseMs) + " ms; " +
                      std::to_string(fallback) + " is used");
    return fallback;
}

}  // namespace

BusPauses readBusPauses() {
    platform::ProfileFile file(settingsFilePath());
    const BusPauses defaults;
    return {busPause(file, kReadPauseKey, defaults.readMs), busPause(file, kRecordPauseKey, defaults.recordMs)};
}

int readStagingEnabled() {
    platform::ProfileFile file(settingsFilePath());
    return file.readInt(kSettingsSection, kStagingKey, 0);
}

}  // namespace station::core
