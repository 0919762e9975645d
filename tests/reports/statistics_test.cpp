/*
 * Checks the report's arithmetic and text formatting on readings built in memory, with no
 * database. Readings are passed newest first, as the queries return them, and computeStats turns
 * them into figures for each channel, the logged duration and the mean kinetic temperature. A
 * value of kMissing is counted but kept out of the figures. The remaining tests cover time
 * parsing, alarm texts and number formats.
 */
#include "reports/statistics.h"
#include "reports/record_query.h"
#include "reports/record_set.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using reports::kMissing;
using reports::Reading;

// The text must be a valid time, since the parse result is dereferenced unchecked.
Reading at(const char* time, double v1, double v2) {
    Reading r;
    r.time = *reports::parseTime(time);
    r.channel1 = v1;
    r.channel2 = v2;
    return r;
}

// Channel 1 is left with 12.5, 10.0 and 11.0, a sum of 33.5 over three values. Had the missing
// newest value started the maximum, nothing later could have lowered it.
TEST(Statistics, MissingNewestReadingIsLeftOutOfMaximumAndMinimum) {
    reports::RecordSet rows{at("2014-09-17 10:27:00", kMissing, 50.0),
                            at("2014-09-17 10:26:00", 12.5, kMissing), at("2014-09-17 10:25:00", 10.0, 40.0),
                            at("2014-09-17 10:24:00", 11.0, 45.0)};
    auto s = reports::computeStats(rows);
    EXPECT_EQ(s.channel1().missing, 1);
    EXPECT_DOUBLE_EQ(s.channel1().maximum, 12.5);
    EXPECT_DOUBLE_EQ(s.channel1().minimum, 10.0);
    EXPECT_DOUBLE_EQ(s.channel1().average(), 33.5 / 3);
    EXPECT_FLOAT_EQ(s.channel1().floatAverage(), 33.5f / 3);
    EXPECT_EQ(s.channel2().missing, 1);
    EXPECT_DOUBLE_EQ(s.channel2().maximum, 50.0);
    EXPECT_DOUBLE_EQ(s.channel2().minimum, 40.0);
    // From 10:24 to 10:27: the newest row still counts for the duration although its channel 1
    // value is missing.
    EXPECT_EQ(s.durationSeconds(), 180);
}

TEST(Statistics, MaximumAndMinimumFollowTheFirstValidReading) {
    // The second reading is below the first: it moves the minimum, the
    // third above both moves the maximum.
    auto s = reports::computeStats({at("2014-09-17 10:27:00", 5, 0), at("2014-09-17 10:26:00", 3, 0),
                                    at("2014-09-17 10:25:00", 9, 0), at("2014-09-17 10:24:00", 4, 0)});
    EXPECT_DOUBLE_EQ(s.channel1().maximum, 9);
    EXPECT_DOUBLE_EQ(s.channel1().minimum, 3);
}

TEST(Statistics, ChannelWithoutValidReadingHasNoFigures) {
    auto s = reports::computeStats(
        {at("2014-09-17 10:26:00", kMissing, 1), at("2014-09-17 10:25:00", kMissing, 2)});
    EXPECT_FALSE(s.channel1().hasValues());
    EXPECT_EQ(s.channel1().missing, 2);
    // With no valid value the average is 0.0 instead of a division by zero, so callers need
    // hasValues() to tell it from a real 0.
    EXPECT_EQ(s.channel1().average(), 0.0);
    EXPECT_EQ(reports::figureOrDashes(s.channel1(), s.channel1().maximum, "℃"), "--");
    EXPECT_EQ(reports::figureOrDashes(s.channel2(), s.channel2().maximum, "%"), "2.0%");
    EXPECT_FALSE(s.meanKineticTemperature());
}

// September 17 to October 18 is 31 days; 10:25:00 to 13:27:09 leaves 3 hours, 2 minutes and 9
// seconds.
TEST(Statistics, LogDurationInDaysHoursMinutesSeconds) {
    auto s = reports::computeStats({at("2014-10-18 13:27:09", 1, 1), at("2014-09-17 10:25:00", 1, 1)});
    auto d = s.duration();
    EXPECT_EQ(d.days, 31);
    EXPECT_EQ(d.hours, 3);
    EXPECT_EQ(d.minutes, 2);
    EXPECT_EQ(d.seconds, 9);
}

TEST(MeanKineticTemperature, MatchesTheHandComputedValue) {
    // -10000 / ln((e^(-10000/293.15) + e^(-10000/303.15) + e^(-10000/298.65)) / 3) - 273.15
    auto s =
        reports::computeStats({at("2014-09-17 10:27:00", 20.0, 0), at("2014-09-17 10:26:00", kMissing, 0),
                               at("2014-09-17 10:25:00", 30.0, 0), at("2014-09-17 10:24:00", 25.5, 0)});
    ASSERT_TRUE(s.meanKineticTemperature());
    // Above the plain mean of 25.17, because the exponential gives warm readings more weight. The
    // missing row adds no term, so the sum is divided by 3 and not by 4.
    EXPECT_NEAR(*s.meanKineticTemperature(), 26.013274096738883, 1e-9);
    // A constant temperature is its own MKT, also far from the scale's reference.
    auto cold =
        reports::computeStats({at("2014-09-17 10:25:00", -40.0, 0), at("2014-09-17 10:24:00", -40.0, 0)});
    EXPECT_NEAR(*cold.meanKineticTemperature(), -40.0, 1e-9);
}

TEST(Times, CivilSecondsRoundTripAndServerText) {
    // Includes a leap day in 2000, a century year that does have one, and a last day of the year.
    for (const char* text :
         {"2014-09-17 10:25:00", "1978-01-01 00:00:01", "2000-02-29 23:59:59", "2026-12-31 00:00:00"}) {
        auto t = reports::parseTime(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(reports::timeText(*t), text);
    }
    EXPECT_EQ(*reports::parseTime("2014-9-7 1:2:3"), *reports::parseTime("2014-09-07 01:02:03"));
    EXPECT_FALSE(reports::parseTime("garbage"));
}

// Bits 1 and 2 are channel 1 below and above its limits, 16 and 32 the same for channel 2. If both
// bits of a channel are set, the lower limit wins: 3 reads like 1, and 48 like 16. Each text ends
// in two blanks, which also separate the channels in 17 and 18.
TEST(AlarmEventText, BitsGiveTheirTexts) {
    struct Case {
        int bits;
        const char* text;
    } cases[] = {{0, ""},
                 {1, "通道一下限超标  "},
                 {2, "通道一上限超标  "},
                 {3, "通道一下限超标  "},
                 {17, "通道一下限超标  通道二下限超标  "},
                 {18, "通道一上限超标  通道二下限超标  "},
                 {32, "通道二上限超标  "},
                 {48, "通道二下限超标  "}};
    for (const Case& c : cases) EXPECT_EQ(reports::alarmEventText(c.bits), c.text) << c.bits;
}

TEST(Formatting, TenthsAndFixedIgnoreTheLocale) {
    // One decimal, so 21.54 becomes 21.5; the missing value gives N/A here, not the dashes of
    // figureOrDashes.
    EXPECT_EQ(reports::tenthsOrNa(21.54), "21.5");
    EXPECT_EQ(reports::tenthsOrNa(kMissing), "N/A");
    EXPECT_EQ(reports::fixed2(-3.0), "-3.00");
    EXPECT_EQ(reports::fixed2(21.3), "21.30");
}

}  // namespace
