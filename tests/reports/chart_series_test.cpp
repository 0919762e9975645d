/*
 * Feeds small record sets to ChartData and checks the points, hover texts, list rows and axis
 * labels that come out. Input is written oldest first and turned round by rows() to the
 * newest-first order of the record set, while a position on the chart counts from the oldest
 * reading again. Positions are kept across gaps, so a missing value removes a point but shifts
 * none.
 */
#include "reports/chart_series.h"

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
    // The test comes before the decrement, so the unsigned index runs from the last entry to 0
    // without wrapping inside the body.
    for (std::size_t i = oldestFirst.size(); i-- > 0;) {
        Reading r;
        r.time = start + static_cast<std::int64_t>(i) * 60;
        r.channel1 = oldestFirst[i].first;
        r.channel2 = oldestFirst[i].second;
        set->push_back(r);
    }
    return set;
}

TEST(ChartSeries, MissingReadingsGivePointsOnlyForTheOthers) {
    ChartData d(rows({{1, 50}, {kMissing, 51}, {3, kMissing}, {4, 53}}), 4);
    // Position 1 has no value in channel 1, so x jumps from 0 to 2.
    EXPECT_EQ(d.points(0, 0, 3, 800), (std::vector<ChartPoint>{{0, 1}, {2, 3}, {3, 4}}));
    EXPECT_EQ(d.points(1, 0, 3, 800), (std::vector<ChartPoint>{{0, 50}, {1, 51}, {3, 53}}));
    // One channel: series 1 stays empty.
    ChartData one(rows({{1, 50}, {2, 51}}), 1);
    EXPECT_TRUE(one.points(1, 0, 1, 800).empty());
    EXPECT_STREQ(reports::series1Title(1), "   ");
    EXPECT_STREQ(reports::series1Title(2), "温度(℃)");
    EXPECT_STREQ(reports::series1Title(0), "湿度(%)");
}

TEST(ChartSeries, AZoomedRangeKeepsTheNearestPointOnEachSide) {
    ChartData d(rows({{1, 0}, {kMissing, 0}, {3, 0}, {4, 0}, {kMissing, 0}, {6, 0}}), 4);
    // Only position 3 lies inside. The neighbour on the right is 5, because 4 is missing; without
    // the neighbours the line would stop short of the plot edge.
    EXPECT_EQ(d.points(0, 2.5, 3.5, 800), (std::vector<ChartPoint>{{2, 3}, {3, 4}, {5, 6}}));
    // No position lies inside, and 1 is missing, so the line runs from 0 to 2.
    EXPECT_EQ(d.points(0, 1.2, 1.8, 800), (std::vector<ChartPoint>{{0, 1}, {2, 3}}));
}

TEST(ChartSeries, DecimationKeepsEveryColumnsExtremes) {
    // 10,000 readings over 100 pixels: thinned, yet the single spikes stay.
    std::vector<std::pair<double, double>> values;
    for (int i = 0; i < 10000; ++i) values.push_back({20.0 + std::sin(i / 50.0), 50.0});
    values[1234].first = 99.0;
    values[8765].first = -40.0;
    values[5000].first = kMissing;
    ChartData d(rows(values), 4);
    auto pts = d.points(0, 0, 9999, 100);
    // At most a minimum and a maximum for each of the 100 columns, plus one neighbour on each
    // side.
    EXPECT_LE(pts.size(), 2u * 100 + 2);
    EXPECT_GE(pts.size(), 100u);
    EXPECT_TRUE(std::is_sorted(pts.begin(), pts.end(), [](auto& a, auto& b) { return a.x < b.x; }));
    EXPECT_NE(std::find(pts.begin(), pts.end(), ChartPoint{1234, 99.0}), pts.end());
    EXPECT_NE(std::find(pts.begin(), pts.end(), ChartPoint{8765, -40.0}), pts.end());
    for (const auto& p : pts) EXPECT_NE(p.y, kMissing);
    // Each column holds its true minimum and maximum.
    for (int column = 0; column < 100; ++column) {
        double lo = 1e9, hi = -1e9;
        for (int i = 0; i < 10000; ++i) {
            // Sorts positions into columns: 1234 gives 12.34 and so column 12. The last position,
            // 9999, gives 100 and is held at 99.
            if (std::min(static_cast<int>(i / 9999.0 * 100), 99) != column || values[i].first == kMissing) continue;
            lo = std::min(lo, values[i].first);
            hi = std::max(hi, values[i].first);
        }
        bool hasLo = false, hasHi = false;
        for (const auto& p : pts) {
            if (std::min(static_cast<int>(p.x / 9999.0 * 100), 99) != column) continue;
            hasLo |= p.y == lo;
            hasHi |= p.y == hi;
        }
        EXPECT_TRUE(hasLo && hasHi) << column;
    }
    // Zoomed in to 300 readings, every point is there again.
    EXPECT_EQ(d.points(0, 100, 399, 100).size(), 300u + 2);
}

TEST(ChartSeries, HoverTextFormatsByProbeType) {
    auto set = rows({{21.54, 55.0}, {-3.0, 61.25}});
    EXPECT_EQ(ChartData(set, 1).hoverText(0), "时间: 2014-09-17 10:00:00   温度(℃):21.5 ");
    // 61.25 lies exactly between two tenths and prints as 61.2, the even digit.
    EXPECT_EQ(ChartData(set, 2).hoverText(1), "时间: 2014-09-17 10:01:00   温度(℃):-3.0     温度(℃):61.2");
    EXPECT_EQ(ChartData(set, 4).hoverText(0), "时间: 2014-09-17 10:00:00   温度(℃):21.5     湿度(%):55.0");
    // Numbers are padded to four characters, hence the blank before 5.0.
    EXPECT_EQ(ChartData(rows({{5.0, 1.0}}), 4).hoverText(0), "时间: 2014-09-17 10:00:00   温度(℃): 5.0     湿度(%): 1.0");
}

TEST(ChartSeries, HoverAndSelectionNameTheReadingAtThePositionAlsoWithGaps) {
    // Position 2 is the third reading even though series 0 lacks position 1.
    ChartData d(rows({{1, 50}, {kMissing, 51}, {3, kMissing}, {4, 53}}), 4);
    EXPECT_EQ(d.positionAt(1.6), 2);
    EXPECT_EQ(d.hoverText(2), "时间: 2014-09-17 10:02:00   温度(℃): 3.0     湿度(%): N/A");
    EXPECT_EQ(d.hoverText(1), "时间: 2014-09-17 10:01:00   温度(℃): N/A     湿度(%):51.0");
    // The list is newest first: position 2 of 4 is row 1.
    EXPECT_EQ(d.listRow(2), 1);
    EXPECT_EQ(d.positionAt(-0.6), -1);
    // A position is rounded to the nearest reading: -0.4 gives 0, while 3.5 would give 4, past the
    // last one, and so -1.
    EXPECT_EQ(d.positionAt(-0.4), 0);
    EXPECT_EQ(d.positionAt(3.49), 3);
    EXPECT_EQ(d.positionAt(3.5), -1);
    EXPECT_EQ(d.hoverText(-1), "");
    EXPECT_EQ(ChartData().positionAt(0), -1);
}

TEST(ChartSeries, AxisLabelsAreTimeTextsSpreadOverTheRange) {
    std::vector<std::pair<double, double>> values(101, {1, 1});
    ChartData d(rows(values), 4);
    auto labels = d.axisLabels(0, 100, 5);
    ASSERT_EQ(labels.size(), 5u);
    // Each label sits in the middle of its fifth of the range: 0 to 20 gives 10, and 80 to 100
    // gives 90, which is 11:30.
    EXPECT_EQ(labels[0].x, 10);
    EXPECT_EQ(labels[0].text, "2014-09-17 10:10:00");
    EXPECT_EQ(labels[2].x, 50);
    EXPECT_EQ(labels[4].text, "2014-09-17 11:30:00");
    // No position inside the range, or one only.
    EXPECT_EQ(d.axisLabels(3.2, 3.4, 5).size(), 0u);
    // Only whole positions get a label; 2.6 to 3.4 holds just position 3.
    EXPECT_EQ(d.axisLabels(2.6, 3.4, 5).size(), 1u);
    EXPECT_TRUE(d.axisLabels(200, 300, 5).empty());
}

}  // namespace
