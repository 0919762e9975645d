// The settings file ClemvorR.INI beside the program (section "config"): the
// keys the station core reads.
#pragma once

#include <string>

namespace station::core {

inline constexpr const char* kSettingsFileName = "ClemvorR.INI";
inline constexpr const char* kSettingsSection = "config";

inline constexpr const char* kAlarmDelayKey = "AlarmDelay";
inline constexpr const char* kSoundOnKey = "ASOpen";
inline constexpr const char* kSoundPathKey = "ASound";
inline constexpr const char* kStagingKey = "XQV";
inline constexpr const char* kHostClockSyncKey = "HostClockSync";
// Minutes the station may go without reading or storing before that sounds
// as an alarm; 0 switches that alarm off. Kept beside AlarmDelay.
inline constexpr const char* kNoReadingDelayKey = "NoReadingAlarmDelay";
inline constexpr unsigned kDefaultNoReadingDelay = 5;

// <station directory>/ClemvorR.INI
std::string settingsFilePath();

// What the configuration reload takes from the file.
struct AlarmSettings {
    unsigned alarmDelay = 0;  // minutes; a negative entry counts as 0
    int soundOn = 1;          // 1 on, 0 off; on when the key is missing
    std::string soundPath;    // up to 255 characters
    unsigned noReadingDelay = kDefaultNoReadingDelay;  // minutes, 0 off
};

AlarmSettings readAlarmSettings();
// XQV: 1 feeds the upload staging table.
int readStagingEnabled();
// HostClockSync: 0 only logs a host clock that drifted from the PC, any
// other value (the default 1) sets it to the PC time.
int readHostClockSync();

// Section "Bus": the pauses the scan pass makes after each good read and
// after each stored record (milliseconds). Line hosts that need time to
// relay between two requests want them; hosts that answer at the wire's pace
// do not.
inline constexpr const char* kBusSection = "Bus";
inline constexpr const char* kReadPauseKey = "ReadPauseMs";
inline constexpr const char* kRecordPauseKey = "RecordPauseMs";
inline constexpr int kMaxBusPauseMs = 10000;
struct BusPauses {
    int readMs = 100;
    int recordMs = 10;
    friend bool operator==(const BusPauses&, const BusPauses&) = default;
};
// A value outside 0 .. kMaxBusPauseMs (or no number) is logged and the
// default is used.
BusPauses readBusPauses();

}  // namespace station::core
