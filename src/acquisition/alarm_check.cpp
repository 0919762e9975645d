#include "alarm_check.h"

#include "platform/clock.h"

#include <cstdio>

namespace acquisition {

int alarmSignBits(const DeviceSlot& d, float v1, float v2) {
    int bits = 0;
    if (channelChecked(d.enable1)) {
        if (v1 <= d.lower1)
            bits |= kSignCh1Low;
        else if (v1 >= d.upper1)
            bits |= kSignCh1High;
    }
    if (channelChecked(d.enable2)) {
        if (v2 <= d.lower2)
            bits |= kSignCh2Low;
        else if (v2 >= d.upper2)
            bits |= kSignCh2High;
    }
    return bits;
}

PendingMinute pendingMinuteOf(std::time_t t) {
    platform::LocalTime lt = platform::toLocalTime(t);
    return {static_cast<std::uint8_t>(lt.year - 2000), static_cast<std::uint8_t>(lt.month),
            static_cast<std::uint8_t>(lt.day), static_cast<std::uint8_t>(lt.hour),
            static_cast<std::uint8_t>(lt.minute)};
}

bool pendingEmpty(const PendingMinute& p) {
    for (auto b : p)
        if (b != 0) return false;
    return true;
}

std::time_t pendingTime(const PendingMinute& p) {
    platform::LocalTime lt{2000 + p[0], p[1], p[2], p[3], p[4], 0};
    return platform::fromLocalTime(lt);
}

std::int64_t wholeMinutes(std::int64_t from, std::int64_t to) {
    std::int64_t seconds = to - from;
    std::int64_t minutes = seconds / 60;
    // Division truncates toward zero, so a negative remainder needs one step down: -30 seconds
    // gives 0, then -1.
    if (seconds % 60 < 0) --minutes;
    return minutes;
}

std::int64_t minuteStart(std::time_t t) {
    return static_cast<std::int64_t>(t) - platform::toLocalTime(t).second;
}

std::string minuteText(std::time_t t) {
    platform::LocalTime lt = platform::toLocalTime(t);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:00", lt.year, lt.month, lt.day, lt.hour,
                  lt.minute);
    return text;
}

AlarmOutcome checkAlarm(DeviceSlot& d, std::time_t now, unsigned alarmDelayMinutes) {
    AlarmOutcome out;
    bool ch1 = channelChecked(d.enable1) && outOfLimits(d.value1, d.lower1, d.upper1);
    bool ch2 = channelChecked(d.enable2) && outOfLimits(d.value2, d.lower2, d.upper2);
    out.outOfLimits = ch1 || ch2;
    if (!out.outOfLimits) {
        // alarmPendingSince stays: only an acknowledgement clears it.
        bool wasAlarm = d.status == DeviceStatus::Alarm || d.status == DeviceStatus::AlarmCleared;
        d.status = wasAlarm ? DeviceStatus::AlarmCleared : DeviceStatus::Normal;
        return out;
    }

    if (pendingEmpty(d.alarmPendingSince)) d.alarmPendingSince = pendingMinuteOf(now);

    const PendingMinute& p = d.alarmPendingSince;
    if (p[0] != 0 && p[1] != 0 && p[2] != 0) {
        std::time_t pending = pendingTime(p);
        if (pending != -1) {
            std::int64_t elapsed = wholeMinutes(pending, now);
            // Both values exactly 0 is what a logger without a probe reports.
            out.confirmed = elapsed >= 0 && elapsed >= static_cast<std::int64_t>(alarmDelayMinutes) &&
                            (d.value1 != 0.0f || d.value2 != 0.0f);
        }
    }

    if (out.confirmed) {
        d.status = DeviceStatus::Alarm;
        d.alarmRaised = 1;
    }

    return out;
}

AlarmOutcome recordAlarmRows(DeviceSlot& d, std::int64_t recordMinute, float v1, float v2, bool confirmed) {
    AlarmOutcome out;
    out.confirmed = confirmed;
    out.rowMinute = recordMinute;
    const bool ch1 = channelChecked(d.enable1) && outOfLimits(v1, d.lower1, d.upper1);
    const bool ch2 = channelChecked(d.enable2) && outOfLimits(v2, d.lower2, d.upper2);
    out.outOfLimits = ch1 || ch2;
    if (recordMinute < d.nextAlarmRowTime) return out;
    out.rowTimeReached = true;
    if (confirmed && ch1) out.rows[out.rowCount++] = {1, v1, v1 <= d.lower1};
    if (confirmed && ch2) out.rows[out.rowCount++] = {2, v2, v2 <= d.lower2};
    // Only a written row starts the spacing: the first alarm record after a
    // quiet one always gets its row.
    if (out.rowCount > 0) d.nextAlarmRowTime = recordMinute + (d.recordInterval < 2 ? 60 : 120);
    return out;
}

}  // namespace acquisition
