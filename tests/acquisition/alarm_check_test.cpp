/*
 * Runs the alarm decision on hand-built device slots in its two steps. checkAlarm judges the live
 * values held in the slot and updates its status and pending minute; recordAlarmRows then judges
 * the values of one stored record and yields rows if the first step's confirmed flag is passed on
 * to it. Both keep their memory in the slot, so the order of calls on one slot is part of what a
 * case states. The remaining cases cover the limit comparison, the sign bits, the minute
 * arithmetic and the group name lookup.
 */
#include "acquisition/alarm_check.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

using acquisition::checkAlarm;
using acquisition::DeviceSlot;
using acquisition::DeviceStatus;

// The date is fixed because the expected PendingMinute values repeat it as {14, 9, 17, ...}, with
// the year counted from 2000; a change here has to be made there too.
std::time_t at(int hour, int minute, int second = 0) {
    return platform::fromLocalTime({2014, 9, 17, hour, minute, second});
}

// The two channels get different limits, 0 to 50 and 20 to 80, so 50.0 is out on channel 1 but
// within limits on channel 2. The pending minute, the next row time and the record interval are
// not set here; cases that depend on an interval set it themselves.
DeviceSlot device(float v1, float v2) {
    DeviceSlot d;
    d.number = 5;
    d.enable1 = 1;
    d.lower1 = 0.0f;
    d.upper1 = 50.0f;
    d.enable2 = 1;
    d.lower2 = 20.0f;
    d.upper2 = 80.0f;
    d.value1 = v1;
    d.value2 = v2;
    d.status = DeviceStatus::Normal;
    return d;
}

// Both comparisons include the limit itself: with limits 0 and 50, the values 0.0 and 50.0 are out
// while 0.1 and 49.9 are not.
TEST(LimitTest, ValuesEqualToALimitAreOutOfLimits) {
    struct Case {
        float value;
        bool out;
    } cases[] = {{0.0f, true}, {-0.1f, true}, {0.1f, false}, {49.9f, false}, {50.0f, true}, {50.1f, true}};
    for (const Case& c : cases) EXPECT_EQ(acquisition::outOfLimits(c.value, 0.0f, 50.0f), c.out) << c.value;
}

// Channel 1 gives 1 at or below its lower limit and 2 at or above its upper one; channel 2 gives
// 16 and 32. The bits add up, so 60.0 and 10.0 together give 2 + 16 = 18.
TEST(AlarmSign, BitsOfTheCheckedChannels) {
    struct Case {
        float v1, v2;
        int enable1, enable2;
        int bits;
    } cases[] = {
        {0.0f, 50.0f, 1, 1, 1},    // channel 1 at its lower limit
        {50.0f, 50.0f, 1, 1, 2},   // at its upper limit
        {60.0f, 10.0f, 1, 1, 18},  // above upper, channel 2 below lower
        {25.0f, 80.0f, 1, 1, 32}, {25.0f, 20.0f, 1, 1, 16}, {60.0f, 10.0f, 0, 0, 0},  // nothing checked
        {60.0f, 10.0f, 2, 1, 16},  // only an enable of 1 checks
        {25.0f, 50.0f, 1, 1, 0},
    };
    for (const Case& c : cases) {
        // The slot's own values of 0 would be out on both channels. That the last case still
        // expects 0 shows that the bits come from the values passed in, not from those in the
        // slot.
        DeviceSlot d = device(0, 0);
        d.enable1 = c.enable1;
        d.enable2 = c.enable2;
        EXPECT_EQ(acquisition::alarmSignBits(d, c.v1, c.v2), c.bits) << c.v1 << " " << c.v2;
    }
}

TEST(AlarmCheck, DelayZeroConfirmsInTheSamePass) {
    DeviceSlot d = device(50.0f, 50.0f);
    // 50.0 equals the upper limit of channel 1, and with a delay of 0 the zero minutes since the
    // pending minute already suffice.
    auto out = checkAlarm(d, at(10, 25, 30), 0);
    EXPECT_TRUE(out.outOfLimits);
    EXPECT_TRUE(out.confirmed);
    EXPECT_EQ(d.status, DeviceStatus::Alarm);
    EXPECT_EQ(d.alarmRaised, 1);
    // The pending time has minute resolution: the 30 seconds of the reading are dropped.
    EXPECT_EQ(d.alarmPendingSince, (acquisition::PendingMinute{14, 9, 17, 10, 25}));
    EXPECT_EQ(out.rowCount, 0) << "the rows come from the record the pass stores";
    auto rows = acquisition::recordAlarmRows(d, at(10, 25), 50.0f, 50.0f, out.confirmed);
    ASSERT_EQ(rows.rowCount, 1);
    EXPECT_EQ(rows.rows[0].channel, 1);
    EXPECT_FALSE(rows.rows[0].belowLower);
    EXPECT_STREQ(rows.rows[0].eventText(), "上限超标");
    EXPECT_EQ(rows.rowMinute, at(10, 25));
}

TEST(AlarmCheck, DelayCountsWholeMinutesFromTheFirstOutOfLimitMinute) {
    DeviceSlot d = device(-5.0f, 50.0f);
    // First reading at 10:25:50: pending minute 10:25.
    EXPECT_FALSE(checkAlarm(d, at(10, 25, 50), 3).confirmed);
    EXPECT_EQ(d.status, DeviceStatus::Normal) << "not confirmed: the status stays";
    EXPECT_FALSE(checkAlarm(d, at(10, 27, 59), 3).confirmed);
    // Counting starts at 10:25:00, not at the reading's 10:25:50. 10:27:59 is therefore only two
    // whole minutes on, while 10:28:00 is three and confirms, 2 min 10 s after the first reading.
    auto out = checkAlarm(d, at(10, 28, 0), 3);
    EXPECT_TRUE(out.confirmed);
    EXPECT_EQ(d.status, DeviceStatus::Alarm);
    auto rows = acquisition::recordAlarmRows(d, at(10, 28), -5.0f, 50.0f, out.confirmed);
    ASSERT_EQ(rows.rowCount, 1);
    EXPECT_TRUE(rows.rows[0].belowLower);
    EXPECT_STREQ(rows.rows[0].eventText(), "下限超标");
}

TEST(AlarmCheck, PendingMinuteSurvivesReadingsBackWithinLimits) {
    DeviceSlot d = device(60.0f, 50.0f);
    checkAlarm(d, at(10, 0), 10);
    d.value1 = 25.0f;
    // A reading within limits sets the status but does not empty the pending minute, so the next
    // excursion is measured from 10:00 and gets no fresh delay.
    checkAlarm(d, at(10, 5), 10);
    EXPECT_EQ(d.status, DeviceStatus::Normal);
    EXPECT_EQ(d.alarmPendingSince, (acquisition::PendingMinute{14, 9, 17, 10, 0}));
    d.value1 = 60.0f;
    // Out again after the delay counted from 10:00: confirmed at once.
    EXPECT_TRUE(checkAlarm(d, at(10, 11), 10).confirmed);
}

TEST(AlarmCheck, BothValuesZeroNeverConfirm) {
    DeviceSlot d = device(0.0f, 0.0f);
    // NoAnswer is neither of the results a check within limits or a confirmed alarm would write
    // here, so any write to the status would show.
    d.status = DeviceStatus::NoAnswer;
    auto out = checkAlarm(d, at(10, 25), 0);
    EXPECT_TRUE(out.outOfLimits);
    EXPECT_FALSE(out.confirmed);
    EXPECT_EQ(d.status, DeviceStatus::NoAnswer) << "the status stays as it was";
    EXPECT_FALSE(acquisition::pendingEmpty(d.alarmPendingSince)) << "the pending minute is still set";
    EXPECT_EQ(out.rowCount, 0);
}

// Within limits, an alarm or an already cleared alarm ends as AlarmCleared, so the trace of the
// alarm is kept; the other three states become Normal.
TEST(AlarmCheck, WithinLimitsGivesNormalOrAlarmCleared) {
    struct Case {
        DeviceStatus before, after;
    } cases[] = {{DeviceStatus::Stopped, DeviceStatus::Normal},
                 {DeviceStatus::Normal, DeviceStatus::Normal},
                 {DeviceStatus::Alarm, DeviceStatus::AlarmCleared},
                 {DeviceStatus::AlarmCleared, DeviceStatus::AlarmCleared},
                 {DeviceStatus::NoAnswer, DeviceStatus::Normal}};
    for (const Case& c : cases) {
        DeviceSlot d = device(25.0f, 50.0f);
        d.status = c.before;
        EXPECT_FALSE(checkAlarm(d, at(10, 0), 0).outOfLimits);
        EXPECT_EQ(d.status, c.after);
    }
    // 99.0 is above both upper limits, so only the switched-off enables keep this slot from being
    // out of limits.
    DeviceSlot unchecked = device(99.0f, 99.0f);
    unchecked.enable1 = unchecked.enable2 = 0;
    unchecked.status = DeviceStatus::Alarm;
    EXPECT_FALSE(checkAlarm(unchecked, at(10, 0), 0).outOfLimits) << "no channel checked";
    EXPECT_EQ(unchecked.status, DeviceStatus::AlarmCleared);
}

TEST(AlarmRows, AtMostOncePerChannelPerOneOrTwoMinutesOfRecordTime) {
    for (int recordInterval : {1, 5}) {
        // Expected gap between rows in minutes. Interval 1 gives rows at minutes 0 to 5, 12 in all
        // for two channels; interval 5 gives them at 0, 2 and 4, so 6.
        int spacing = recordInterval < 2 ? 1 : 2;
        DeviceSlot d = device(60.0f, 90.0f);
        d.recordInterval = recordInterval;
        int rows = 0;
        std::vector<int> minutesWithRows;
        // A record every minute for 6 minutes, each fetched twice.
        for (int m = 0; m < 6; ++m) {
            // The second fetch carries the same record time, so it must add no row; otherwise a
            // minute would appear twice in minutesWithRows.
            for (int again = 0; again < 2; ++again) {
                auto out = acquisition::recordAlarmRows(d, at(10, m), 60.0f, 90.0f, true);
                if (out.rowCount > 0) {
                    EXPECT_EQ(out.rowCount, 2) << "one row per out-of-limit channel";
                    EXPECT_EQ(out.rows[1].channel, 2);
                    EXPECT_EQ(out.rowMinute, at(10, m));
                    minutesWithRows.push_back(m);
                }
                rows += out.rowCount;
            }
        }
        std::vector<int> expected;
        for (int m = 0; m < 6; m += spacing) expected.push_back(m);
        EXPECT_EQ(minutesWithRows, expected) << "record interval " << recordInterval;
        EXPECT_EQ(rows, 2 * static_cast<int>(expected.size()));
    }
}

// A record before the alarm is confirmed writes no row and keeps no later
// one back: the first record of a confirmed alarm always gets its row.
TEST(AlarmRows, OnlyAWrittenRowStartsTheSpacing) {
    DeviceSlot d = device(60.0f, 50.0f);
    d.recordInterval = 5;
    auto out = acquisition::recordAlarmRows(d, at(10, 0), 60.0f, 50.0f, false);
    // The time gate and the confirmed flag are separate: the gate is open here, yet without
    // confirmation no row is made and nextAlarmRowTime stays 0.
    EXPECT_TRUE(out.rowTimeReached);
    EXPECT_EQ(out.rowCount, 0);
    EXPECT_EQ(d.nextAlarmRowTime, 0);
    out = acquisition::recordAlarmRows(d, at(10, 1), 60.0f, 50.0f, true);
    EXPECT_EQ(out.rowCount, 1);
    // An interval of 5 means a spacing of two minutes, counted from the written row: 10:01 + 2 =
    // 10:03.
    EXPECT_EQ(d.nextAlarmRowTime, at(10, 3));
}

// The live reading confirmed the alarm, but the record of that minute was
// taken before the value rose: no row claims that minute; the first record
// that bears the value gives the row, with its own time and value.
TEST(AlarmRows, OnlyARecordOutOfLimitsGivesARowWithItsTimeAndValue) {
    DeviceSlot d = device(25.0f, 50.0f);
    // With the upper limit at 20, the live 23.8 is out while the record's 16.5 is within limits.
    d.upper1 = 20.0f;
    d.recordInterval = 1;
    d.value1 = 23.8f;
    auto live = checkAlarm(d, at(2, 10, 40), 0);
    ASSERT_TRUE(live.confirmed);
    auto rows = acquisition::recordAlarmRows(d, at(2, 10), 16.5f, 50.0f, live.confirmed);
    EXPECT_EQ(rows.rowCount, 0);
    EXPECT_EQ(acquisition::alarmSignBits(d, 16.5f, 50.0f), 0) << "the record's own sign agrees";
    // The inner checkAlarm finishes before recordAlarmRows starts, so the slot is judged live
    // first, as in the separate calls above.
    rows = acquisition::recordAlarmRows(d, at(2, 11), 23.8f, 50.0f, checkAlarm(d, at(2, 11, 5), 0).confirmed);
    ASSERT_EQ(rows.rowCount, 1);
    EXPECT_EQ(rows.rowMinute, at(2, 11));
    EXPECT_FLOAT_EQ(rows.rows[0].value, 23.8f);
    EXPECT_STREQ(rows.rows[0].eventText(), "上限超标");
}

TEST(WholeMinutes, CountsDaysAndFloorsNegativeSpans) {
    std::time_t t = at(10, 0);
    EXPECT_EQ(acquisition::wholeMinutes(t - 86400 - 180, t), 24 * 60 + 3);
    EXPECT_EQ(acquisition::wholeMinutes(t, t + 59), 0);
    // Rounding is downward, not toward zero: 30 seconds back is -1, where plain integer division
    // would give 0.
    EXPECT_EQ(acquisition::wholeMinutes(t, t - 30), -1);
    EXPECT_EQ(acquisition::wholeMinutes(0, t), (t - 0) / 60);
}

// Id 101 occurs in both lines and the later one wins. Id 102 also occurs in the third line, but
// lineCount is 2, so that entry must not replace the one in the first line. An id that no group
// has gives an empty name.
TEST(GroupName, LastGroupOfThatIdOverAllLinesInUse) {
    auto table = std::make_unique<acquisition::LineTableData>();
    table->lineCount = 2;
    table->lines[0].groupCount = 2;
    table->lines[0].groups[0] = {"仓库一", 1, 0, 101};
    table->lines[0].groups[1] = {"仓库二", 1, 0, 102};
    table->lines[1].groupCount = 1;
    table->lines[1].groups[0] = {"重复", 2, 0, 101};
    table->lines[2].groupCount = 1;
    table->lines[2].groups[0] = {"不用", 3, 0, 102};  // beyond lineCount
    EXPECT_EQ(acquisition::groupNameOf(*table, 101), "重复");
    EXPECT_EQ(acquisition::groupNameOf(*table, 102), "仓库二");
    EXPECT_EQ(acquisition::groupNameOf(*table, 0), "");
}

}  // namespace
