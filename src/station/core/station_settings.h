// The settings of ClemvorR.INI that the station core owns: the host clock
// switch and the bus pauses. The file itself (platform/paths.h), the alarm
// keys (alarms/alarm_keys.h) and the staging switch
// (maintenance/staging_setting.h) belong to their owners.
#pragma once

namespace station::core {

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
