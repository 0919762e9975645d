// The settings file ClemvorR.INI beside the program (section "config"): what
// the station core reads at each reload. The file and the keys belong to
// their owners (platform, the alarm settings, the staging switch); the core
// reads them under these names, and owns the host clock switch.
#pragma once

#include "alarms/alarm_keys.h"
#include "maintenance/staging_setting.h"
#include "platform/paths.h"

namespace station::core {

using platform::kSettingsFileName;
using platform::kSettingsSection;
using platform::settingsFilePath;

using alarms::AlarmSettings;
using alarms::kAlarmDelayKey;
using alarms::kDefaultNoReadingDelay;
using alarms::kNoReadingDelayKey;
using alarms::kSoundOnKey;
using alarms::kSoundPathKey;
using alarms::readAlarmSettings;

// XQV: 1 feeds the upload staging table.
using maintenance::kStagingKey;
using maintenance::readStagingEnabled;

inline constexpr const char* kHostClockSyncKey = "HostClockSync";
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
