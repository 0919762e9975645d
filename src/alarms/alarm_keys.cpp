#include "alarm_keys.h"

#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/sql_text.h"

namespace alarms {

AlarmSettings readAlarmSettings() {
    platform::ProfileFile file(platform::settingsFilePath());
    const char* section = platform::kSettingsSection;
    AlarmSettings s;
    int delay = file.readInt(section, kAlarmDelayKey, 0);
    // As an unsigned count a negative entry would mean "never": no alarm at all.
    s.alarmDelay = delay > 0 ? static_cast<unsigned>(delay) : 0u;
    // A station nobody has configured yet sounds its alarms.
    s.soundOn = file.readInt(section, kSoundOnKey, 1);
    s.soundPath = store::truncateChars(file.readString(section, kSoundPathKey), 255);
    int noReading = file.readInt(section, kNoReadingDelayKey, static_cast<int>(kDefaultNoReadingDelay));
    s.noReadingDelay = noReading > 0 ? static_cast<unsigned>(noReading) : 0u;
    return s;
}

}  // namespace alarms
