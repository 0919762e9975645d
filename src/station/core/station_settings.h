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

}  // namespace station::core
