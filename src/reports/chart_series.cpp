/*
 * Turns a record set stored newest first into the parts of a time chart: points, axis ticks, a
 * fitted value range and hover text. Positions count from the oldest reading, and axis values are
 * seconds after it. The constructors find the gaps in the records once; drawing and thinning then
 * look them up in that sorted list. Queries on a stretch of the axis share two binary searches
 * that turn axis values into positions, so they rely on reading times that do not fall as the
 * position rises.
 */
#include "chart_series.h"

#include "device_report_info.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace reports {

namespace {

// "%4.1f" (or " N/A"), independent of the C locale.
std::string figure(double v) {
    std::string s = isMissing(v) ? "N/A" : tenths(v);
    if (s.size() < 4) s.insert(0, 4 - s.size(), ' ');
    return s;
}

constexpr std::int64_t kMinute = 60, kHour = 3600, kDay = 86400;
// Room on the axis beyond the oldest and the newest reading.
constexpr double kEndRoom = 30;
// A step between records this many times the usual one is a break.
constexpr double kBreakFactor = 1.5;
// Steps on each side that say what the usual step is.
constexpr long kBreakWindow = 3;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // C++ division truncates toward zero, so one is taken off when a remainder is left and the
    // signs differ. For -1 and 86400 the quotient 0 becomes -1, which puts a time just before 1970
    // in the previous day instead of in day 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::string twoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string dayText(const platform::LocalTime& t) {
    return std::to_string(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day);
}

// Tick steps of a fixed length, shortest first.
constexpr std::array<std::int64_t, 14> kFixedSteps = {
    kMinute,   2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,
    2 * kHour, 3 * kHour,   6 * kHour,   12 * kHour,   kDay,         2 * kDay,     7 * kDay};
// Month steps after the fixed ones.
constexpr std::array<int, 5> kMonthSteps = {1, 2, 3, 6, 12};

std::int64_t monthStart(int year, int month) {
    // Only year and month are set; the day and the clock time come from the defaults of LocalTime.
    platform::LocalTime t;
    t.year = year;
    t.month = month;
    return civilSeconds(t);
}

}  // namespace

const char* series1Title(int probeType) {
    if (probeType == 1) return "   ";
    if (probeType == 2) return "温度(℃)";
    return "湿度(%)";
}

std::string valueAxisTitle(int probeType) {
    if (probeType == 1 || probeType == 2) return "温度(℃)";
    return "温度(℃) / 湿度(%)";
}

ChartDevice chartDevice(const DeviceReportInfo& info) {
    ChartDevice d;
    d.probeType = info.probeType;
    d.recordIntervalMinutes = info.recordInterval;
    d.limits1 = info.enable1 != 0;
    // Probe type 1 has a single channel, so its second limit pair stays off whatever enable2
    // holds.
    d.limits2 = info.enable2 != 0 && info.probeType != 1;
    d.lower1 = info.lower1;
    d.upper1 = info.upper1;
    d.lower2 = info.lower2;
    d.upper2 = info.upper2;
    return d;
}

// The record interval stays 0 here, which findBreaks counts as one minute.
ChartData::ChartData(std::shared_ptr<const RecordSet> rows, int probeType)
    : ChartData(std::move(rows), ChartDevice{probeType}) {}

ChartData::ChartData(std::shared_ptr<const RecordSet> rows, ChartDevice device)
    : rows_(std::move(rows)), device_(device) {
    findBreaks();
}

// A step between two records is a break when it is clearly longer than the
// record interval and than the usual step on either side of it (the median
// of the few steps before, or of those after): a run of ten-minute records
// after the interval was shortened stays one line, a missing hour inside
// one-minute records does not, nor does a lone record between two holes.
void ChartData::findBreaks() {
    breaks_.clear();
    const long n = size();
    // steps[p] is the time in seconds from position p - 1 to p. Slot 0 is never a real step, and
    // the size of at least 1 keeps that slot for an empty set too.
    std::vector<std::int64_t> steps(static_cast<std::size_t>(std::max(n, 1L)), 0);
    for (long p = 1; p < n; ++p)
        steps[static_cast<std::size_t>(p)] = oldestFirst(p).time - oldestFirst(p - 1).time;
    // Near either end fewer than three steps exist, and with none the result is 0, so that the
    // other terms of the maximum decide. Of two steps the shorter is taken: 60 and 3600 give 60.
    auto median = [&](long from, long to) -> std::int64_t {  // steps from .. to - 1 that exist
        std::array<std::int64_t, kBreakWindow> w{};
        std::size_t k = 0;
        for (long q = std::max(from, 1L); q < std::min(to, n); ++q)
            w[k++] = steps[static_cast<std::size_t>(q)];
        if (k == 0) return 0;
        std::sort(w.begin(), w.begin() + static_cast<long>(k));
        return w[(k - 1) / 2];
    };
    // An unknown interval of 0 becomes one minute, which also keeps the usual step above zero when
    // records carry equal times.
    const std::int64_t interval = std::max<std::int64_t>(device_.recordIntervalMinutes, 1) * kMinute;
    for (long p = 1; p < n; ++p) {
        // The step under test is in neither window, so a hole cannot raise its own threshold. With
        // a one-minute interval, steps of 600 s among their like give a usual step of 600 and stay
        // joined, while 3600 s among 60 s steps is compared with 90 and breaks.
        const std::int64_t usual =
            std::max({interval, median(p - kBreakWindow, p), median(p + 1, p + 1 + kBreakWindow)});
        if (static_cast<double>(steps[static_cast<std::size_t>(p)]) >
            kBreakFactor * static_cast<double>(usual))
            breaks_.push_back(p);
    }
}

const Reading* ChartData::readingAt(long position) const {
    if (position < 0 || position >= size()) return nullptr;
    return &oldestFirst(position);
}

double ChartData::xOf(long position) const {
    // The position is not checked, so callers must pass one within 0 .. size() - 1.
    return static_cast<double>(oldestFirst(position).time - origin());
}

double ChartData::fullMin() const { return -kEndRoom; }

// Without readings the span is -30 .. 30, so the axis still has a width.
double ChartData::fullMax() const { return (size() ? xOf(size() - 1) : 0) + kEndRoom; }

bool ChartData::breakBefore(long position) const {
    // The search needs ascending entries; findBreaks adds them in that order.
    return std::binary_search(breaks_.begin(), breaks_.end(), position);
}

long ChartData::firstAtOrAfter(double x) const {
    // The answer stays within lo .. hi while the range halves. Among readings with equal times
    // this finds the first, and lastAtOrBefore the last, so a range takes in all of them.
    long lo = 0, hi = size();
    while (lo < hi) {
        const long mid = lo + (hi - lo) / 2;
        if (xOf(mid) < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

long ChartData::lastAtOrBefore(double x) const {
    long lo = 0, hi = size();
    while (lo < hi) {
        const long mid = lo + (hi - lo) / 2;
        if (xOf(mid) <= x)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo has stopped at the first position later than x, so the one before it is the answer, or -1
    // when even the oldest reading is later.
    return lo - 1;
}

long ChartData::positionAt(double axisX) const {
    const long n = size();
    // The negated comparison also turns away NaN. The lower end belongs to the span, the upper end
    // does not.
    if (n == 0 || !(axisX >= fullMin()) || axisX >= fullMax()) return -1;
    const long after = firstAtOrAfter(axisX);
    if (after == 0) return 0;
    if (after == n) return n - 1;
    // A tie goes to the older reading: with readings at 0 and 60, the axis value 30 gives the one
    // at 0.
    return axisX - xOf(after - 1) <= xOf(after) - axisX ? after - 1 : after;
}

std::vector<ChartPoint> ChartData::points(int series, double x0, double x1, int pixelWidth) const {
    std::vector<ChartPoint> out;
    const long n = size();
    // A NaN bound fails the negated test and gives no points; x0 equal to x1 is allowed.
    if (n == 0 || (series == 1 && !hasSeries1()) || !(x1 >= x0)) return out;
    const long first = firstAtOrAfter(x0);
    const long last = lastAtOrBefore(x1);
    auto valueAt = [&](long p) { return value(oldestFirst(p), series); };
    long previous = -1;  // the last position put out
    auto put = [&](long p, double v) {
        // The two searches differ when a break lies after the previous point and up to p, even if
        // the reading at the break has no value. With a break at 5 and no value there, going from
        // 4 to 6 still breaks the line, which breakBefore(6) alone would not show.
        const bool broken = previous >= 0 && std::upper_bound(breaks_.begin(), breaks_.end(), previous) !=
                                                 std::upper_bound(breaks_.begin(), breaks_.end(), p);
        out.push_back({xOf(p), v, broken});
        previous = p;
    };

    // The nearest valid point before the range.
    for (long p = std::min(first, n) - 1; p >= 0; --p) {
        if (!isMissing(valueAt(p))) {
            put(p, valueAt(p));
            break;
        }
    }
    // This is 0 when the range falls between two readings. For readings at 0 and 600 and a range
    // of 100 .. 200, first is 1 and last is 0, and the two outside points alone carry the line
    // across.
    const long inRange = last - first + 1;
    const int columns = std::max(pixelWidth, 1);
    // A width of 800 puts out up to 3200 readings one by one; beyond that the columns are used.
    if (inRange <= static_cast<long>(kPointsPerPixel) * columns) {
        for (long p = first; p <= last; ++p) {
            double v = valueAt(p);
            if (!isMissing(v)) put(p, v);
        }
    } else {
        // Minimum and maximum of each pixel column, in the order they occur;
        // a break closes the column so that no pair spans it.
        const double span = std::max(x1 - x0, 1e-9);
        // Real columns start at 0, so -1 makes the first valid reading open a new one.
        long column = -1, minAt = -1, maxAt = -1;
        double lo = 0, hi = 0;
        auto flush = [&] {
            if (minAt < 0) return;
            // Ascending positions keep x in order. When one reading is both minimum and maximum, a
            // single point goes out.
            long a = std::min(minAt, maxAt), b = std::max(minAt, maxAt);
            put(a, a == minAt ? lo : hi);
            if (b != a) put(b, b == minAt ? lo : hi);
            minAt = maxAt = -1;
        };
        for (long p = first; p <= last; ++p) {
            double v = valueAt(p);
            if (isMissing(v)) continue;
            // A reading exactly at x1 would land one column too far: with 100 columns over 0 ..
            // 1000, x = 1000 gives 100 and is held at 99.
            long c = std::min(static_cast<long>((xOf(p) - x0) / span * columns), columns - 1L);
            if (c != column || breakBefore(p)) {
                flush();
                column = c;
            }
            // Both extremes start at the same reading, so a later value can pass only one of them.
            // The strict comparisons keep the earliest of equal values.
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
        flush();
    }
    // The nearest valid point after the range.
    for (long p = std::max(last + 1, 0L); p < n; ++p) {
        if (!isMissing(valueAt(p))) {
            put(p, valueAt(p));
            break;
        }
    }
    return out;
}

std::vector<AxisLabel> ChartData::axisLabels(double x0, double x1, int count) const {
    std::vector<AxisLabel> out;
    if (size() == 0 || count <= 0 || !(x1 > x0)) return out;
    // Rounding both ends inward to whole seconds keeps the ticks inside the range.
    const std::int64_t t0 = origin() + static_cast<std::int64_t>(std::ceil(x0));
    const std::int64_t t1 = origin() + static_cast<std::int64_t>(std::floor(x1));
    const bool oneDay = floorDiv(t0, kDay) == floorDiv(t1, kDay);
    const double span = x1 - x0;

    auto add = [&](std::int64_t t, std::string text) {
        if (t >= t0 && t <= t1) out.push_back({xOfTime(t), std::move(text)});
    };
    for (std::int64_t step : kFixedSteps) {
        // The first step that fits is taken: a span of 86400 s with a count of 8 passes over two
        // hours (12 steps) and settles on three hours (8 steps).
        if (span / static_cast<double>(step) > count) continue;
        // Week ticks fall on Mondays (1970-01-01 was a Thursday).
        const std::int64_t offset = step == 7 * kDay ? -3 * kDay : 0;
        // Starts at the first multiple of the step at or after t0: for t0 = 61 and a step of 60
        // that is 120.
        for (std::int64_t t = floorDiv(t0 - offset + step - 1, step) * step + offset; t <= t1; t += step) {
            const platform::LocalTime lt = civilTime(t);
            if (step >= kDay)
                add(t, dayText(lt));
            else if (oneDay)
                add(t, twoDigits(lt.hour) + ":" + twoDigits(lt.minute));
            else
                add(t, twoDigits(lt.month) + "-" + twoDigits(lt.day) + " " + twoDigits(lt.hour) + ":" +
                           twoDigits(lt.minute));
        }
        return out;
    }
    for (int months : kMonthSteps) {
        // Months count as 31 days for this estimate. The twelve-month step is accepted however
        // long the span is, so a long range still gets ticks.
        if (span / static_cast<double>(months * 31 * kDay) > count && months != kMonthSteps.back()) continue;
        const platform::LocalTime start = civilTime(t0);
        int year = start.year, month = start.month;
        for (;;) {
            // The walk begins with the month that contains t0; its start may lie before t0, and
            // add then drops it.
            const std::int64_t t = monthStart(year, month);
            if (t > t1) break;
            // Counting from January keeps the ticks at fixed months: a step of 3 marks January,
            // April, July and October.
            if ((month - 1) % months == 0) add(t, std::to_string(year) + "-" + twoDigits(month));
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
        return out;
    }
    return out;
}

std::string ChartData::axisDate(double x0, double x1) const {
    if (size() == 0 || !(x1 >= x0)) return {};
    const std::int64_t t0 = origin() + static_cast<std::int64_t>(std::ceil(x0));
    const std::int64_t t1 = origin() + static_cast<std::int64_t>(std::floor(x1));
    // A range that ends exactly at the next midnight touches two days and gives no date.
    if (floorDiv(t0, kDay) != floorDiv(t1, kDay)) return {};
    return dayText(civilTime(t0));
}

std::optional<ValueRange> ChartData::fittedRange(double x0, double x1) const {
    const long first = firstAtOrAfter(x0), last = lastAtOrBefore(x1);
    bool any = false;
    double lo = 0, hi = 0;
    for (long p = first; p <= last; ++p) {
        // The second value of a one-channel device is left out so that it cannot stretch the axis.
        for (int s = 0; s < (hasSeries1() ? 2 : 1); ++s) {
            const double v = value(oldestFirst(p), s);
            if (isMissing(v)) continue;
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
    }
    if (!any) return std::nullopt;
    // A tenth of the span on each side, at least half a unit: a flat line
    // sits in the middle instead of on an edge.
    const double margin = std::max((hi - lo) * 0.1, 0.5);
    // Constant readings of 20 give 19.5 .. 20.5; readings from 10 to 30 give 8 .. 32.
    return ValueRange{lo - margin, hi + margin};
}

ValueTicks niceTicks(ValueRange range, int ticks) {
    // The lower bounds on span and tick count keep the logarithm and the division defined for a
    // flat range or a count of 0.
    const double span = std::max(range.max - range.min, 1e-6);
    const double raw = span / std::max(ticks, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // Ten times the power applies when the raw step exceeds five times it. For 8 .. 32 and 8 ticks
    // the raw step is 3, so the step becomes 5 and the range 5 .. 35.
    double step = power * 10;
    for (double f : {1.0, 2.0, 5.0})
        if (power * f >= raw) {
            step = power * f;
            break;
        }
    return {std::floor(range.min / step) * step, std::ceil(range.max / step) * step, step};
}

std::string ChartData::hoverText(long position) const {
    const Reading* r = readingAt(position);
    if (!r) return {};
    std::string text = "时间: " + timeText(r->time) + "   温度(℃):" + figure(r->channel1);
    if (device_.probeType == 1) return text + " ";
    return text + (device_.probeType == 2 ? "     温度(℃):" : "     湿度(%):") + figure(r->channel2);
}

}  // namespace reports
