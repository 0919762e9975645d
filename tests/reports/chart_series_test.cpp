/*
 * Checks how ChartData turns stored readings into what a chart draws. The helpers build record
 * sets newest first; ChartData counts positions from the oldest reading and places them at x, in
 * seconds after it. From there the tests follow points() through gaps, zooming and thinning, then
 * the way back from an x to a reading, its hover text and its list row, and last the axis labels,
 * ranges and limit lines.
 */
#include "reports/chart_series.h"
#include "reports/device_report_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using reports::ChartData;
using reports::ChartPoint;
using reports::kMissing;
using reports::Reading;

// Rows newest first, one minute apart, ending at 2014-09-17 10:00:00 + n - 1 minutes.
std::shared_ptr<reports::RecordSet> rows(const std::vector<std::pair<double, double>>& oldestFirst) {
    auto set = std::make_shared<reports::RecordSet>();
    const std::int64_t start = *reports::parseTime("2014-09-17 10:00:00");
    // Testing i before the decrement lets an unsigned index run down to 0 without wrapping. It
    // also puts the newest reading first, while the time still follows from the index in the
    // caller's order.
    for (std::size_t i = oldestFirst.size(); i-- > 0;) {
        Reading r;
        r.time = start + static_cast<std::int64_t>(i) * 60;
        r.channel1 = oldestFirst[i].first;
        r.channel2 = oldestFirst[i].second;
        set->push_back(r);
    }
    return set;
}

// Rows newest first at the given minutes after 2014-09-17 10:00:00, value = minute.
std::shared_ptr<reports::RecordSet> atMinutes(const std::vector<int>& oldestFirst) {
    auto set = std::make_shared<reports::RecordSet>();
    const std::int64_t start = *reports::parseTime("2014-09-17 10:00:00");
    for (std::size_t i = oldestFirst.size(); i-- > 0;) {
        Reading r;
        r.time = start + oldestFirst[i] * 60;
        r.channel1 = oldestFirst[i];
        r.channel2 = 50;
        set->push_back(r);
    }
    return set;
}

std::vector<double> xs(const std::vector<ChartPoint>& pts) {
    std::vector<double> out;
    for (const auto& p : pts) out.push_back(p.x);
    return out;
}

// Positions where the line stops before the point.
std::vector<double> breaksAt(const std::vector<ChartPoint>& pts) {
    // Given in minutes, x being in seconds, so the result can be compared directly with the
    // minutes handed to atMinutes.
    std::vector<double> out;
    for (const auto& p : pts)
        if (p.breakBefore) out.push_back(p.x / 60);
    return out;
}

TEST(ChartSeries, MissingReadingsGivePointsOnlyForTheOthers) {
    ChartData d(rows({{1, 50}, {kMissing, 51}, {3, kMissing}, {4, 53}}), 4);
    // The reading at 60 s is missing, and the later points keep their own times instead of moving
    // up.
    EXPECT_EQ(d.points(0, 0, 180, 800), (std::vector<ChartPoint>{{0, 1}, {120, 3}, {180, 4}}));
    EXPECT_EQ(d.points(1, 0, 180, 800), (std::vector<ChartPoint>{{0, 50}, {60, 51}, {180, 53}}));
    // One channel: series 1 stays empty.
    ChartData one(rows({{1, 50}, {2, 51}}), 1);
    // The second channel holds values here, but a device of probe type 1 has no second series.
    EXPECT_TRUE(one.points(1, 0, 60, 800).empty());
    // The title for one channel is three blanks, not an empty string.
    EXPECT_STREQ(reports::series1Title(1), "   ");
    EXPECT_STREQ(reports::series1Title(2), "温度(℃)");
    EXPECT_STREQ(reports::series1Title(0), "湿度(%)");
}

TEST(ChartSeries, AZoomedRangeKeepsTheNearestPointOnEachSide) {
    ChartData d(rows({{1, 0}, {kMissing, 0}, {3, 0}, {4, 0}, {kMissing, 0}, {6, 0}}), 4);
    // Only the reading at 180 s lies in view. Its neighbours outside are needed so the line
    // reaches both edges; 240 s is missing, so the right one is at 300 s.
    EXPECT_EQ(d.points(0, 150, 210, 800), (std::vector<ChartPoint>{{120, 3}, {180, 4}, {300, 6}}));
    // No reading lies between 72 s and 108 s, yet the line crossing the view still needs its two
    // ends. The one at 60 s is missing, so the left end is 0 s.
    EXPECT_EQ(d.points(0, 72, 108, 800), (std::vector<ChartPoint>{{0, 1}, {120, 3}}));
}

TEST(ChartSeries, DecimationKeepsEveryColumnsExtremes) {
    // 10,000 readings over 100 pixels: thinned, yet the single spikes stay.
    std::vector<std::pair<double, double>> values;
    // The curve stays between 19 and 21, so the spikes 99 and -40 are the extremes of their
    // columns and must survive the thinning.
    for (int i = 0; i < 10000; ++i) values.push_back({20.0 + std::sin(i / 50.0), 50.0});
    values[1234].first = 99.0;
    values[8765].first = -40.0;
    values[5000].first = kMissing;
    ChartData d(rows(values), 4);
    auto pts = d.points(0, 0, 9999 * 60, 100);
    // A column needs at most two points, its minimum and its maximum, and there may be one
    // neighbour on each side: 2 * 100 + 2 = 202.
    EXPECT_LE(pts.size(), 2u * 100 + 2);
    EXPECT_GE(pts.size(), 100u);
    EXPECT_TRUE(std::is_sorted(pts.begin(), pts.end(), [](auto& a, auto& b) { return a.x < b.x; }));
    EXPECT_NE(std::find(pts.begin(), pts.end(), ChartPoint{1234 * 60, 99.0}), pts.end());
    EXPECT_NE(std::find(pts.begin(), pts.end(), ChartPoint{8765 * 60, -40.0}), pts.end());
    for (const auto& p : pts) EXPECT_NE(p.y, kMissing);
    // Each column holds its true minimum and maximum.
    for (int column = 0; column < 100; ++column) {
        double lo = 1e9, hi = -1e9;
        for (int i = 0; i < 10000; ++i) {
            // Assigns readings to columns independently of points(): reading 1234 gives 12.34, so
            // column 12. The last one gives exactly 100 and is put into column 99.
            if (std::min(static_cast<int>(i / 9999.0 * 100), 99) != column || values[i].first == kMissing)
                continue;
            lo = std::min(lo, values[i].first);
            hi = std::max(hi, values[i].first);
        }
        bool hasLo = false, hasHi = false;
        for (const auto& p : pts) {
            if (std::min(static_cast<int>(p.x / 60 / 9999.0 * 100), 99) != column) continue;
            // Exact comparison works because thinning picks readings and does not average them.
            hasLo |= p.y == lo;
            hasHi |= p.y == hi;
        }
        EXPECT_TRUE(hasLo && hasHi) << column;
    }
    // Zoomed in to 300 readings, every point is there again.
    EXPECT_EQ(d.points(0, 100 * 60, 399 * 60, 100).size(), 300u + 2);
}

TEST(ChartSeries, HoverTextFormatsByProbeType) {
    auto set = rows({{21.54, 55.0}, {-3.0, 61.25}});
    // Probe type 1 shows the first channel alone, type 2 two temperatures, and type 4 temperature
    // and humidity.
    EXPECT_EQ(ChartData(set, 1).hoverText(0), "时间: 2014-09-17 10:00:00   温度(℃):21.5 ");
    // 61.25 is exact in binary, a true tie, and rounds to the even digit: 61.2.
    EXPECT_EQ(ChartData(set, 2).hoverText(1), "时间: 2014-09-17 10:01:00   温度(℃):-3.0     温度(℃):61.2");
    EXPECT_EQ(ChartData(set, 4).hoverText(0), "时间: 2014-09-17 10:00:00   温度(℃):21.5     湿度(%):55.0");
    EXPECT_EQ(ChartData(rows({{5.0, 1.0}}), 4).hoverText(0),
              "时间: 2014-09-17 10:00:00   温度(℃): 5.0     湿度(%): 1.0");
}

TEST(ChartSeries, HoverAndSelectionNameTheReadingAtThePositionAlsoWithGaps) {
    // Position 2 is the third reading even though series 0 lacks position 1.
    ChartData d(rows({{1, 50}, {kMissing, 51}, {3, kMissing}, {4, 53}}), 4);
    // 96 s is 36 s after the reading at 60 s but 24 s before the one at 120 s, so position 2 wins.
    // The missing value in series 0 does not shift the count.
    EXPECT_EQ(d.positionAt(96), 2);
    EXPECT_EQ(d.hoverText(2), "时间: 2014-09-17 10:02:00   温度(℃): 3.0     湿度(%): N/A");
    EXPECT_EQ(d.hoverText(1), "时间: 2014-09-17 10:01:00   温度(℃): N/A     湿度(%):51.0");
    // The list is newest first: position 2 of 4 is row 1.
    EXPECT_EQ(d.listRow(2), 1);
    // The first reading can be hit up to 30 s before its time and the last up to 30 s after it.
    // The far end is excluded: 180 + 30 = 210 already gives -1.
    EXPECT_EQ(d.positionAt(-31), -1);
    EXPECT_EQ(d.positionAt(-29), 0);
    EXPECT_EQ(d.positionAt(209), 3);
    EXPECT_EQ(d.positionAt(210), -1);
    EXPECT_EQ(d.hoverText(-1), "");
    // A chart without records has no position to offer, even at 0.
    EXPECT_EQ(ChartData().positionAt(0), -1);
}

TEST(ChartSeries, PointsArePlacedByTheirTime) {
    // Five-minute records, then one-minute ones (an excursion), then five again:
    // every minute takes the same width whatever the interval.
    ChartData d(atMinutes({0, 5, 10, 11, 12, 13, 15, 20}), reports::ChartDevice{4, 5});
    EXPECT_EQ(xs(d.points(0, d.fullMin(), d.fullMax(), 800)),
              (std::vector<double>{0, 300, 600, 660, 720, 780, 900, 1200}));
    EXPECT_TRUE(breaksAt(d.points(0, d.fullMin(), d.fullMax(), 800)).empty());
    EXPECT_EQ(d.xOf(3), 660);
    EXPECT_EQ(d.positionAt(640), 3);  // 10:10:40 is nearest to 10:11
    // 1000 s lies 100 s after the reading at 900 s and 200 s before the one at 1200 s.
    EXPECT_EQ(d.positionAt(1000), 6);
    // The last reading is at 20 * 60 = 1200 s, and the full range adds 30 s, although the device's
    // record interval is five minutes.
    EXPECT_EQ(d.fullMax(), 1230);
}

TEST(ChartSeries, MissingRecordsBreakTheLine) {
    struct Case {
        const char* what;
        std::vector<int> minutes;
        int interval;
        std::vector<double> breaks;  // minutes of the first point after a break
    };
    // The record interval alone does not decide. At an interval of 1, the steady ten-minute steps
    // from 0 to 30 give no break, yet the gaps 2 to 40 and 40 to 80 both do. Gaps shorter than the
    // interval, such as alarm minutes, are no breaks either.
    const Case cases[] = {
        {"an hour missing in one-minute records", {0, 1, 2, 3, 63, 64, 65}, 1, {63}},
        {"one record missing at one minute", {0, 1, 3, 4}, 1, {3}},
        {"one record late by seconds is no break", {0, 1, 2, 3}, 1, {}},
        {"ten-minute records before the interval was shortened", {0, 10, 20, 30, 31, 32, 33}, 1, {}},
        {"one five-minute record missing", {0, 5, 10, 20, 25}, 5, {20}},
        {"alarm minutes inside five-minute records", {0, 5, 6, 7, 8, 10, 15}, 5, {}},
        {"a lone record between two holes", {0, 1, 2, 40, 80, 81, 82}, 1, {40, 80}},
        {"two records an interval apart", {0, 5}, 5, {}},
        {"two records far apart", {0, 90}, 5, {90}},
    };
    for (const Case& c : cases) {
        ChartData d(atMinutes(c.minutes), reports::ChartDevice{4, c.interval});
        const auto pts = d.points(0, d.fullMin(), d.fullMax(), 800);
        // With 800 columns nothing is thinned, and missing records are not filled in, so there is
        // one point per record.
        EXPECT_EQ(pts.size(), c.minutes.size()) << c.what;
        EXPECT_EQ(breaksAt(pts), c.breaks) << c.what;
    }
}

TEST(ChartSeries, ThinningNeverJoinsAcrossABreak) {
    // 2,000 one-minute records, a day missing, 2,000 more, on 50 columns.
    std::vector<int> minutes;
    for (int m = 0; m < 2000; ++m) minutes.push_back(m);
    // The first run ends at minute 1999 and the second starts at 2000 + 1440 = 3440, which leaves
    // out a whole day.
    for (int m = 0; m < 2000; ++m) minutes.push_back(3440 + m);
    ChartData d(atMinutes(minutes), reports::ChartDevice{4, 1});
    const auto pts = d.points(0, d.fullMin(), d.fullMax(), 50);
    // Two more than the limit for an unbroken line, 2 * 50 + 2, because the points on both sides
    // of the break may have to be kept as well.
    EXPECT_LE(pts.size(), 2u * 50 + 4);
    EXPECT_EQ(breaksAt(pts), std::vector<double>{3440});
    // The last point before the break is from the first run.
    auto after = std::find_if(pts.begin(), pts.end(), [](const ChartPoint& p) { return p.breakBefore; });
    // std::prev below needs a point before the break; this also covers a line that starts with
    // one.
    ASSERT_NE(after, pts.begin());
    EXPECT_LT(std::prev(after)->x, 2000 * 60);
}

TEST(ChartSeries, TicksFallOnRoundTimes) {
    struct Case {
        const char* what;
        int minutes;  // one-minute records from 10:00 for this long
        int count;    // room for this many labels
        std::vector<std::string> labels;
    };
    // The step is the finest round one that fits the room. Over two hours, 30 minutes gives
    // exactly five labels. Over three days, 12 hours would give six, so whole days are used; over
    // two days 12 hours gives four and fits. The form of the text follows the step and whether the
    // range spans several days.
    const Case cases[] = {
        {"two hours, room for five", 120, 5, {"10:00", "10:30", "11:00", "11:30", "12:00"}},
        {"an hour, room for many",
         60,
         20,
         {"10:00", "10:05", "10:10", "10:15", "10:20", "10:25", "10:30", "10:35", "10:40", "10:45", "10:50",
          "10:55", "11:00"}},
        {"three days, room for four", 3 * 1440, 4, {"2014-09-18", "2014-09-19", "2014-09-20"}},
        {"two days, room for four",
         2 * 1440,
         4,
         {"09-17 12:00", "09-18 00:00", "09-18 12:00", "09-19 00:00"}},
    };
    for (const Case& c : cases) {
        std::vector<int> minutes;
        // Includes the end minute, so a label on the very end of the range, like 12:00, has a
        // reading under it.
        for (int m = 0; m <= c.minutes; ++m) minutes.push_back(m);
        ChartData d(atMinutes(minutes), reports::ChartDevice{4, 1});
        std::vector<std::string> texts;
        for (const auto& l : d.axisLabels(0, c.minutes * 60, c.count)) {
            texts.push_back(l.text);
            // Each label sits at its own time.
            EXPECT_EQ(std::fmod(l.x, 60), 0) << c.what;
        }
        EXPECT_EQ(texts, c.labels) << c.what;
    }
    // A year of hourly records: months.
    std::vector<int> hours;
    for (int h = 0; h < 24 * 365; h += 1) hours.push_back(h * 60);
    ChartData year(atMinutes(hours), reports::ChartDevice{4, 60});
    // The records run from September 2014 to September 2015. Monthly labels would be twelve, so
    // with room for six the step is two months: November, January and so on to September.
    auto labels = year.axisLabels(0, year.xOf(year.size() - 1), 6);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front().text, "2014-11");
    EXPECT_EQ(labels.front().x, year.xOfTime(*reports::parseTime("2014-11-01 00:00:00")));
    EXPECT_EQ(labels.back().text, "2015-09");
    // The date goes into the axis title when the range is one day.
    ChartData day(atMinutes({0, 1, 2}), reports::ChartDevice{4, 1});
    EXPECT_EQ(day.axisDate(0, 120), "2014-09-17");
    // 1440 minutes after 10:00 is the next day, so no single date fits and the title gets none.
    EXPECT_EQ(ChartData(atMinutes({0, 1440}), reports::ChartDevice{4, 1}).axisDate(0, 1440 * 60), "");
}

TEST(ChartSeries, FittedRangeHoldsTheValuesInViewWithAMargin) {
    auto set = rows({{3.0, 50}, {6.0, 40}, {kMissing, 45}, {4.5, 60}});
    // The margin is a tenth of the span but at least 0.5. The temperatures span 3, whose tenth is
    // just 0.3, so 0.5 is used.
    auto r = ChartData(set, 1).fittedRange(-30, 210);  // temperature only
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->min, 3.0 - 0.5, 1e-9);
    EXPECT_NEAR(r->max, 6.0 + 0.5, 1e-9);
    // With humidity the values run from 3 to 60, so the margin is 57 / 10 = 5.7.
    r = ChartData(set, 4).fittedRange(-30, 210);  // with humidity
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->min, 3.0 - 5.7, 1e-9);
    EXPECT_NEAR(r->max, 60.0 + 5.7, 1e-9);
    // Only what is in view.
    r = ChartData(set, 1).fittedRange(90, 200);
    // Between 90 s and 200 s the reading at 120 s is missing and 4.5 at 180 s remains; a span of
    // zero still gets its margin of 0.5.
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->max, 4.5 + 0.5, 1e-9);
    // Missing values alone give no range, just as an empty chart does.
    EXPECT_FALSE(ChartData(rows({{kMissing, kMissing}}), 4).fittedRange(-30, 30));
    EXPECT_FALSE(ChartData().fittedRange(0, 100));
}

TEST(ChartSeries, NiceTicksCoverTheRangeInRoundSteps) {
    struct Case {
        reports::ValueRange in;
        reports::ValueTicks out;
    };
    // The ends move outward to multiples of the step. Eight steps of 0.5 are accepted in the first
    // case; in the second, 0.5 would need nine from 2.0 to 6.5, so the step becomes 1.0 and the
    // range 2 to 7.
    const Case cases[] = {
        {{2.5, 6.5}, {2.5, 6.5, 0.5}},         {{2.45, 6.5}, {2.0, 7.0, 1.0}},
        {{-1.1, 60.1}, {-10.0, 70.0, 10.0}},   {{21.0, 22.0}, {21.0, 22.0, 0.2}},
        {{-30.4, -18.0}, {-32.0, -18.0, 2.0}},
    };
    for (const Case& c : cases) {
        const auto t = reports::niceTicks(c.in);
        // Compared with a tolerance because a step like 0.2 has no exact binary value.
        EXPECT_NEAR(t.min, c.out.min, 1e-9) << c.in.min;
        EXPECT_NEAR(t.max, c.out.max, 1e-9) << c.in.max;
        EXPECT_NEAR(t.step, c.out.step, 1e-9) << c.in.min;
    }
}

TEST(ChartSeries, LimitLinesAndAxisTitlesFollowTheChannelsTheDeviceHas) {
    reports::DeviceReportInfo info;
    info.probeType = 1;
    info.enable1 = 1;
    info.enable2 = 1;
    info.recordInterval = 5;
    auto d = reports::chartDevice(info);
    // A limit line needs both the channel and its enable flag. Both flags are set here, so the
    // probe type alone takes away the second line.
    EXPECT_TRUE(d.limits1);
    EXPECT_FALSE(d.limits2) << "a one-channel device has no second limits";
    EXPECT_EQ(d.recordIntervalMinutes, 5);
    info.probeType = 4;
    info.enable1 = 0;
    d = reports::chartDevice(info);
    EXPECT_FALSE(d.limits1) << "alarm checking off";
    EXPECT_TRUE(d.limits2);
    EXPECT_EQ(reports::valueAxisTitle(1), "温度(℃)");
    // Two temperature channels share one axis, so the unit is named once.
    EXPECT_EQ(reports::valueAxisTitle(2), "温度(℃)");
    EXPECT_EQ(reports::valueAxisTitle(4), "温度(℃) / 湿度(%)");
}

}  // namespace
