// Statistics of a record set (newest first): per channel the maximum,
// minimum, sum and average of the readings that are not missing, the count
// of missing ones, the log duration, and the mean kinetic temperature of
// channel 1. Fed one reading at a time, so a report can stream its rows.
#pragma once

#include "record_set.h"

#include <cstdint>
#include <optional>
#include <string>

namespace reports {

struct ChannelStats {
    double maximum = 0, minimum = 0;
    double sum = 0;      // the CSV report's sum
    float floatSum = 0;  // the PDF report's sum, single precision
    int missing = 0;
    int valid = 0;

    bool hasValues() const { return valid > 0; }
    // sum / valid readings; 0 when there is no valid reading.
    double average() const { return valid ? sum / valid : 0.0; }
    float floatAverage() const { return valid ? floatSum / static_cast<float>(valid) : 0.0f; }
    void add(double v);
};

struct Duration {
    int days = 0, hours = 0, minutes = 0, seconds = 0;
};
Duration splitDuration(std::int64_t seconds);

// Activation energy over the gas constant for the mean kinetic temperature
// (ΔH/R), in kelvin.
inline constexpr double kMktActivation = 10000.0;

class RecordStats {
public:
    void add(const Reading& r);

    const ChannelStats& channel1() const { return c1_; }
    const ChannelStats& channel2() const { return c2_; }
    std::size_t rows() const { return rows_; }
    // Newest minus oldest time; 0 without rows.
    std::int64_t durationSeconds() const { return rows_ ? newest_ - oldest_ : 0; }
    Duration duration() const { return splitDuration(durationSeconds()); }
    // Mean kinetic temperature of channel 1 in °C, each reading one equal
    // time step: -ΔH/R / ln(mean(exp(-ΔH/R / T))), T in kelvin. Empty
    // without a valid channel-1 reading.
    std::optional<double> meanKineticTemperature() const;

private:
    ChannelStats c1_, c2_;
    std::size_t rows_ = 0;
    std::int64_t newest_ = 0, oldest_ = 0;
    // Sum of exp(-ΔH/R / T) scaled by exp(ΔH/R / kMktReference) so that it
    // neither underflows nor loses digits.
    double mktSum_ = 0;
};

RecordStats computeStats(const RecordSet& rows);

// "%.1f" of a figure, or "--" when the channel has no valid reading (the
// data page and the PDF report).
std::string figureOrDashes(const ChannelStats& c, double value, const char* suffix);

}  // namespace reports
