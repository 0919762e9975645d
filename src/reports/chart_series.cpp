/*
 * Turns a shared, constant set of readings into what a chart needs: line points, time labels and
 * hover text. Chart positions count up from the oldest reading while the set is stored newest
 * first, so each lookup reverses the index with size() - 1 - position. Nothing is cached, and the
 * points and labels are worked out afresh for the axis range passed in.
 */
#include "chart_series.h"

#include <algorithm>
#include <cmath>

namespace reports {

namespace {

// "%4.1f" (or " N/A"), independent of the C locale.
std::string figure(double v) {
    std::string s = isMissing(v) ? "N/A" : tenths(v);
    // Pads on the left to four characters: 5.2 becomes " 5.2", while -12.5 is already longer and
    // stays as it is.
    if (s.size() < 4) s.insert(0, 4 - s.size(), ' ');
    return s;
}

}  // namespace

const char* series1Title(int probeType) {
    if (probeType == 1) return "   ";
    if (probeType == 2) return "温度(℃)";
    return "湿度(%)";
}

ChartData::ChartData(std::shared_ptr<const RecordSet> rows, int probeType)
    : rows_(std::move(rows)), probeType_(probeType) {}

const Reading* ChartData::readingAt(long position) const {
    if (position < 0 || position >= size()) return nullptr;
    return &(*rows_)[static_cast<std::size_t>(size() - 1 - position)];
}

long ChartData::positionAt(double axisX) const {
    double k = std::floor(axisX + 0.5);
    // The check is made on the double, before the cast, and is written as a negation so that NaN
    // is refused too. With ten readings, 9.4 gives 9 and 9.5 gives -1.
    if (!(k >= 0) || k >= static_cast<double>(size())) return -1;
    return static_cast<long>(k);
}

std::vector<ChartPoint> ChartData::points(int series, double x0, double x1, int pixelWidth) const {
    std::vector<ChartPoint> out;
    const long n = size();
    // The negated comparison also turns away a NaN bound.
    if (n == 0 || (series == 1 && !hasSeries1()) || !(x1 >= x0)) return out;
    // first may become n and last may become -1 when the range lies wholly beside the readings.
    // The range is then empty, and only the neighbour searches before and after it add a point.
    const long first = std::clamp(static_cast<long>(std::ceil(x0)), 0L, n);
    const long last = std::clamp(static_cast<long>(std::floor(x1)), -1L, n - 1);
    auto valueAt = [&](long p) { return value((*rows_)[static_cast<std::size_t>(n - 1 - p)], series); };

    // The nearest valid point before the range.
    for (long p = std::min(first, n) - 1; p >= 0; --p) {
        if (!isMissing(valueAt(p))) {
            out.push_back({static_cast<double>(p), valueAt(p)});
            break;
        }
    }
    const long inRange = last - first + 1;
    const int columns = std::max(pixelWidth, 1);
    // Positions are counted here, missing readings included. At 800 columns up to 3200 positions
    // are passed on one by one, and 3201 are thinned.
    if (inRange <= static_cast<long>(kPointsPerPixel) * columns) {
        for (long p = first; p <= last; ++p) {
            double v = valueAt(p);
            if (!isMissing(v)) out.push_back({static_cast<double>(p), v});
        }
    } else {
        // Minimum and maximum of each pixel column, in the order they occur.
        const double span = std::max(x1 - x0, 1e-9);
        // minAt below zero marks a column that has no valid reading yet.
        long column = -1, minAt = -1, maxAt = -1;
        double lo = 0, hi = 0;
        auto flush = [&] {
            if (minAt < 0) return;
            // The two extremes go out in ascending x. With the minimum at 12 and the maximum at 9,
            // position 9 is written with hi and then 12 with lo; a column whose extremes coincide
            // gives one point.
            long a = std::min(minAt, maxAt), b = std::max(minAt, maxAt);
            out.push_back({static_cast<double>(a), a == minAt ? lo : hi});
            if (b != a) out.push_back({static_cast<double>(b), b == minAt ? lo : hi});
            minAt = maxAt = -1;
        };
        for (long p = first; p <= last; ++p) {
            double v = valueAt(p);
            if (isMissing(v)) continue;
            // A reading exactly at x1 would fall in column `columns`, one too far, so it is drawn
            // into the last one.
            long c = std::min(static_cast<long>((static_cast<double>(p) - x0) / span * columns), columns - 1L);
            if (c != column) {
                flush();
                column = c;
            }
            if (minAt < 0) {
                minAt = maxAt = p;
                lo = hi = v;
            } else if (v < lo) {
                lo = v;
                minAt = p;
            } else if (v > hi) {
                hi = v;
                maxAt = p;
            }
        }
        // A column is written when the next one begins, so the last needs its own flush.
        flush();
    }
    // The nearest valid point after the range.
    for (long p = std::max(last + 1, 0L); p < n; ++p) {
        if (!isMissing(valueAt(p))) {
            out.push_back({static_cast<double>(p), valueAt(p)});
            break;
        }
    }
    return out;
}

std::vector<AxisLabel> ChartData::axisLabels(double x0, double x1, int count) const {
    std::vector<AxisLabel> out;
    const long n = size();
    if (n == 0 || count <= 0 || !(x1 >= x0)) return out;
    // Each label in the middle of its share of the range, so that none
    // hangs over the ends of the axis.
    long previous = -1;
    for (int i = 0; i < count; ++i) {
        // For 0 to 100 and four labels this gives 12.5, 37.5, 62.5 and 87.5, rounded to 13, 38, 63
        // and 88.
        const double at = x0 + (x1 - x0) * (i + 0.5) / count;
        const long p = std::lround(at);
        // When there are fewer readings than labels, neighbouring shares round to the same
        // position, which is labelled once. Rounding can also step just outside the range.
        if (p < 0 || p >= n || p == previous || p < x0 || p > x1) continue;
        previous = p;
        out.push_back({static_cast<double>(p), timeText(readingAt(p)->time)});
    }
    return out;
}

std::string ChartData::hoverText(long position) const {
    const Reading* r = readingAt(position);
    if (!r) return {};
    std::string text = "时间: " + timeText(r->time) + "   温度(℃):" + figure(r->channel1);
    if (probeType_ == 1) return text + " ";
    return text + (probeType_ == 2 ? "     温度(℃):" : "     湿度(%):") + figure(r->channel2);
}

}  // namespace reports
