/*
 * Builds the parameter sets for simulated readings and turns one into a reading for a given
 * elapsed time, without keeping state between calls.
 */
#include "hostsim.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hostsim {

Generator Generator::constant(double value) {
    Generator g;
    g.kind = Kind::Constant;
    g.base = value;
    return g;
}

Generator Generator::sine(double centre, double amplitude, double periodSeconds) {
    Generator g;
    g.kind = Kind::Sine;
    g.base = centre;
    g.amplitude = amplitude;
    g.periodSeconds = periodSeconds;
    return g;
}

Generator Generator::step(double base, double stepValue, double afterSeconds, double forSeconds) {
    Generator g;
    g.kind = Kind::Step;
    g.base = base;
    g.stepValue = stepValue;
    g.stepAfterSeconds = afterSeconds;
    g.stepForSeconds = forSeconds;
    return g;
}

Generator Generator::missing() {
    Generator g;
    g.kind = Kind::Missing;
    return g;
}

int Generator::tenthsAt(double elapsedSeconds) const {
    double v = base;
    switch (kind) {
        case Kind::Constant: break;
        case Kind::Sine:
            // A centre of 25, amplitude 5 and period 600 give 30.0 at 150 s, returned as 300. A
            // period of zero or less leaves the centre value.
            if (periodSeconds > 0)
                v = base + amplitude * std::sin(2.0 * std::numbers::pi * elapsedSeconds / periodSeconds);
            break;
        case Kind::Step:
            // The start is included and the end is not: after 10 for 5 covers 10 up to just below
            // 15.
            if (elapsedSeconds >= stepAfterSeconds &&
                (stepForSeconds <= 0 || elapsedSeconds < stepAfterSeconds + stepForSeconds))
                v = stepValue;
            break;
        case Kind::Missing: return kMissingTenths;
    }
    // Must come before the cast, since converting NaN to int is undefined.
    if (!std::isfinite(v)) return kMissingTenths;
    double t = std::clamp(std::round(v * 10.0), -32768.0, 32767.0);
    return static_cast<int>(t);
}

}  // namespace hostsim
