// What the chart draws and says, apart from the chart widget: the points of
// the two series (x = position from the oldest reading, a missing reading
// gives no point so the line joins its neighbours), thinned to the minimum
// and maximum of each pixel column when a range holds more than about four
// points per pixel, the time labels of the bottom axis, the hover text and
// the record-list row of the reading under the mouse.
#pragma once

#include "record_set.h"

#include <memory>
#include <string>
#include <vector>

namespace reports {

struct ChartPoint {
    double x = 0, y = 0;
    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

struct AxisLabel {
    double x = 0;
    std::string text;
};

// Points per pixel column above which a range is thinned.
inline constexpr int kPointsPerPixel = 4;

inline constexpr const char* kSeries0Title = "温度(℃)";
// The second series' title by probe type: three spaces for one channel.
const char* series1Title(int probeType);

class ChartData {
public:
    ChartData() = default;
    ChartData(std::shared_ptr<const RecordSet> rows, int probeType);

    // Positions 0 .. size() - 1, the oldest reading at 0.
    long size() const { return rows_ ? static_cast<long>(rows_->size()) : 0; }
    int probeType() const { return probeType_; }
    bool hasSeries1() const { return probeType_ != 1; }

    // The reading at a position; null outside 0 .. size() - 1.
    const Reading* readingAt(long position) const;
    // The nearest position to an axis value (value + 0.5, rounded down); -1
    // when that is outside the readings.
    long positionAt(double axisX) const;
    // The record list's row of a position (the list is newest first).
    long listRow(long position) const { return size() - 1 - position; }

    // The points of series 0 (channel 1) or 1 (channel 2) between the axis
    // values x0 and x1, with the nearest point outside on each side so that
    // the line runs to the edges; the minimum and maximum of each of
    // `pixelWidth` columns when the range holds more than kPointsPerPixel
    // points per column. In ascending x.
    std::vector<ChartPoint> points(int series, double x0, double x1, int pixelWidth) const;

    // Up to `count` labels between x0 and x1, each in the middle of its
    // share of the range: the time texts of the readings there.
    std::vector<AxisLabel> axisLabels(double x0, double x1, int count) const;

    // The hover text of the reading at a position, in the format of the
    // probe type; empty outside the readings. A missing value reads "N/A".
    std::string hoverText(long position) const;

private:
    double value(const Reading& r, int series) const { return series == 0 ? r.channel1 : r.channel2; }

    std::shared_ptr<const RecordSet> rows_;
    int probeType_ = 0;
};

}  // namespace reports
