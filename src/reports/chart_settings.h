// The chart's choices kept for the station in ClemvorR.INI, so that the data
// page, its PDF report and "TORLAX --export chart" draw the same chart.
#pragma once

namespace reports {

inline constexpr const char* kChartAutoRangeKey = "ChartAutoRange";

// Whether the left axis is fitted to the readings (1) or fixed (0, the
// default).
bool readChartAutoRange();
bool writeChartAutoRange(bool on);

}  // namespace reports
