#include "station_settings.h"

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

int readStagingEnabled() {
    platform::ProfileFile file(settingsFilePath());
    return file.readInt(kSettingsSection, kStagingKey, 0);
}

}  // namespace station::core
