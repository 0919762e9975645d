// The alarm decision for one freshly read device, and the alarm sign of a
// stored record. Pure computations on a device slot and a time, so the
// acquisition thread runs them under the line-table lock and does the
// database work afterwards from the outcome.
#pragma once

#include "line_table.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace acquisition {

// A value at or beyond a limit counts as out of limits.
inline bool outOfLimits(float value, float lower, float upper) { return value <= lower || value >= upper; }
// Only an enable of exactly 1 puts a channel under alarm checking.
inline bool channelChecked(int enable) { return enable == 1; }

// Record AlarmSign bits.
inline constexpr int kSignCh1Low = 1;
inline constexpr int kSignCh1High = 2;
inline constexpr int kSignCh2Low = 16;
inline constexpr int kSignCh2High = 32;

// The AlarmSign bit set of values v1, v2 against the slot's limits of the
// checked channels (0 when none is out of limits).
int alarmSignBits(const DeviceSlot& d, float v1, float v2);

// Alarm-table event texts.
inline constexpr const char* kEventBelowLower = "下限超标";
inline constexpr const char* kEventAboveUpper = "上限超标";

struct AlarmRow {
    int channel = 0;  // 1 or 2
    float value = 0;
    bool belowLower = false;  // at or below the lower limit, else at or above the upper

    const char* eventText() const { return belowLower ? kEventBelowLower : kEventAboveUpper; }
};

struct AlarmOutcome {
    bool outOfLimits = false;  // some checked channel is out of limits
    bool confirmed = false;    // ... for at least the alarm delay
    // Alarm-table rows due (recordAlarmRows: only when confirmed and the
    // row time came); checkAlarm leaves them empty.
    bool rowTimeReached = false;
    std::int64_t rowMinute = 0;  // the minute of the record that raised them
    AlarmRow rows[2];
    int rowCount = 0;
};

// Minute of t as the pending-alarm bytes.
PendingMinute pendingMinuteOf(std::time_t t);
bool pendingEmpty(const PendingMinute& p);
// Local time of a pending minute (seconds 0); -1 when it is not a date.
std::time_t pendingTime(const PendingMinute& p);

// Runs the alarm check on d's current values at time now and updates d:
// status, alarmPendingSince, alarmRaised.
AlarmOutcome checkAlarm(DeviceSlot& d, std::time_t now, unsigned alarmDelayMinutes);

// The alarm-table rows of a record just stored at recordMinute with values
// v1, v2, while the alarm check of the same pass confirmed an alarm: one per
// checked channel out of limits in the record itself, so an alarm row
// always shows the time and value of a stored record (a live reading
// between two records would give a row that no record bears out). At most
// one row per channel per 1 or 2 minutes of record time (by the logger's
// record interval): d.nextAlarmRowTime advances with every record that
// gives rows.
AlarmOutcome recordAlarmRows(DeviceSlot& d, std::int64_t recordMinute, float v1, float v2, bool confirmed);

// Whole minutes from `from` to `to` (floor), as the record interval and the
// alarm delay count them.
std::int64_t wholeMinutes(std::int64_t from, std::int64_t to);
// t with the seconds of its local time removed.
std::int64_t minuteStart(std::time_t t);

// "%Y-%m-%d %H:%M:00" of a local time.
std::string minuteText(std::time_t t);

}  // namespace acquisition
