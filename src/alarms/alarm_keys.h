// The alarm settings kept in the settings file (section "config" of
// ClemvorR.INI): the alarm delay, the sound switch and file, and the delay
// before the station's own no-reading alarm. The configuration reload reads
// them; the alarm settings page and the sound switch write them.
#pragma once

#include <string>

namespace alarms {

inline constexpr const char* kAlarmDelayKey = "AlarmDelay";
inline constexpr const char* kSoundOnKey = "ASOpen";
inline constexpr const char* kSoundPathKey = "ASound";
// Minutes the station may go without reading or storing before that sounds
// as an alarm; 0 switches that alarm off. Kept beside AlarmDelay.
inline constexpr const char* kNoReadingDelayKey = "NoReadingAlarmDelay";
inline constexpr unsigned kDefaultNoReadingDelay = 5;

// What the configuration reload takes from the file.
struct AlarmSettings {
    unsigned alarmDelay = 0;                           // minutes; a negative entry counts as 0
    int soundOn = 1;                                   // 1 on, 0 off; on when the key is missing
    std::string soundPath;                             // up to 255 characters
    unsigned noReadingDelay = kDefaultNoReadingDelay;  // minutes, 0 off
};

AlarmSettings readAlarmSettings();

}  // namespace alarms
