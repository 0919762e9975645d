/*
 * Accumulates running sums and extremes, so no rows need to be kept. RecordStats takes the
 * duration from the first and last reading added, which is why readings must come newest first.
 */
#include "statistics.h"

#include <cmath>

namespace reports {

namespace {

constexpr double kKelvin = 273.15;
// The scale of the MKT sum: a temperature near the readings keeps the
// exponentials close to 1.
constexpr double kMktReference = 273.15 + 25.0;

}  // namespace

void ChannelStats::add(double v) {
    if (isMissing(v)) {
        ++missing;
        return;
    }
    // The first valid value sets both extremes, so the initial zeros never count as readings.
    if (valid == 0) {
        maximum = minimum = v;
    } else if (v < minimum) {
        minimum = v;
    } else if (v > maximum) {
        maximum = v;
    }
    sum += v;
    floatSum += static_cast<float>(v);
    ++valid;
}

Duration splitDuration(std::int64_t s) {
    Duration d;
    d.days = static_cast<int>(s / 86400);
    // 90061 seconds split into 1 day, 1 hour, 1 minute and 1 second.
    d.hours = static_cast<int>(s / 3600 % 24);
    d.minutes = static_cast<int>(s / 60 % 60);
    d.seconds = static_cast<int>(s % 60);
    return d;
}

void RecordStats::add(const Reading& r) {
    if (rows_ == 0) newest_ = r.time;
    oldest_ = r.time;
    ++rows_;
    c1_.add(r.channel1);
    c2_.add(r.channel2);
    if (!isMissing(r.channel1))
        mktSum_ += std::exp(kMktActivation / kMktReference - kMktActivation / (r.channel1 + kKelvin));
}

std::optional<double> RecordStats::meanKineticTemperature() const {
    if (c1_.valid == 0) return std::nullopt;
    const double meanScaled = mktSum_ / c1_.valid;
    // ln(mean) = ln(meanScaled) - ΔH/R / reference
    const double lnMean = std::log(meanScaled) - kMktActivation / kMktReference;
    // If all readings are 25 °C, the scaled mean is 1, lnMean is -10000 / 298.15, and the result
    // is 25 again.
    return -kMktActivation / lnMean - kKelvin;
}

RecordStats computeStats(const RecordSet& rows) {
    RecordStats s;
    for (const Reading& r : rows) s.add(r);
    return s;
}

std::string figureOrDashes(const ChannelStats& c, double value, const char* suffix) {
    if (!c.hasValues()) return "--";
    return tenths(value) + suffix;
}

}  // namespace reports
