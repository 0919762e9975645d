// What the chart draws and says, apart from the chart widget: the points of
// the two series placed by their time (x = seconds after the oldest reading,
// so one-minute and five-minute records take the width of their minutes), a
// break in the line where records are missing, a missing value giving no
// point (the line joins its neighbours), thinning to the minimum and maximum
// of each pixel column when a range holds more than about four points per
// pixel, time ticks at round times, the fitted value range, the hover text
// and the record-list row of the reading under the mouse.
#pragma once

#include "record_set.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reports {

struct DeviceReportInfo;

struct ChartPoint {
    double x = 0, y = 0;
    // The records between this point and the one before it are missing:
    // the line stops before it.
    bool breakBefore = false;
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
// The unit title of the value axis: the channels the device has.
std::string valueAxisTitle(int probeType);

// What the chart takes of the device besides its readings.
struct ChartDevice {
    int probeType = 0;
    int recordIntervalMinutes = 0;  // the normal interval; 0 when unknown
    // Limit lines, for a channel the device has and checks.
    bool limits1 = false, limits2 = false;
    double lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;
};
ChartDevice chartDevice(const DeviceReportInfo& info);

struct ValueRange {
    double min = 0, max = 0;
};

// A range widened to whole ticks of 1, 2 or 5 times a power of ten, about
// `ticks` of them.
struct ValueTicks {
    double min = 0, max = 0, step = 1;
};
ValueTicks niceTicks(ValueRange range, int ticks = 8);

class ChartData {
public:
    ChartData() = default;
    ChartData(std::shared_ptr<const RecordSet> rows, int probeType);
    ChartData(std::shared_ptr<const RecordSet> rows, ChartDevice device);

    // Positions 0 .. size() - 1, the oldest reading at 0.
    long size() const { return rows_ ? static_cast<long>(rows_->size()) : 0; }
    int probeType() const { return device_.probeType; }
    const ChartDevice& device() const { return device_; }
    bool hasSeries1() const { return device_.probeType != 1; }

    // The reading at a position; null outside 0 .. size() - 1.
    const Reading* readingAt(long position) const;
    // The axis value of a position: seconds after the oldest reading.
    double xOf(long position) const;
    // The axis value of a civil time.
    double xOfTime(std::int64_t civil) const { return static_cast<double>(civil - origin()); }
    // The axis span of the whole query, half a record step beyond the
    // oldest and the newest reading.
    double fullMin() const;
    double fullMax() const;

    // The position of the reading nearest to an axis value; -1 when there is
    // none or the value lies more than half a step beyond the ends.
    long positionAt(double axisX) const;
    // The record list's row of a position (the list is newest first).
    long listRow(long position) const { return size() - 1 - position; }
    // Whether the records between position p - 1 and p are missing.
    bool breakBefore(long position) const;

    // The points of series 0 (channel 1) or 1 (channel 2) between the axis
    // values x0 and x1, with the nearest point outside on each side so that
    // the line runs to the edges; the minimum and maximum of each of
    // `pixelWidth` columns when the range holds more than kPointsPerPixel
    // points per column. In ascending x.
    std::vector<ChartPoint> points(int series, double x0, double x1, int pixelWidth) const;

    // Ticks at round times (minutes, hours, days, months as the span needs)
    // between x0 and x1, at most `count` of them, with their time texts.
    std::vector<AxisLabel> axisLabels(double x0, double x1, int count) const;
    // The date when x0 .. x1 lies within one day ("2014-09-17"), else empty.
    std::string axisDate(double x0, double x1) const;

    // The values of both series between x0 and x1 with a margin; nullopt
    // when there is none.
    std::optional<ValueRange> fittedRange(double x0, double x1) const;

    // The hover text of the reading at a position, in the format of the
    // probe type; empty outside the readings. A missing value reads "N/A".
    std::string hoverText(long position) const;

private:
    double value(const Reading& r, int series) const { return series == 0 ? r.channel1 : r.channel2; }
    const Reading& oldestFirst(long p) const { return (*rows_)[static_cast<std::size_t>(size() - 1 - p)]; }
    std::int64_t origin() const { return size() ? oldestFirst(0).time : 0; }
    // The first position at or after an axis value; size() when none.
    long firstAtOrAfter(double x) const;
    // The last position at or before an axis value; -1 when none.
    long lastAtOrBefore(double x) const;
    void findBreaks();

    std::shared_ptr<const RecordSet> rows_;
    ChartDevice device_;
    std::vector<long> breaks_;  // positions p with breakBefore(p), ascending
};

}  // namespace reports
