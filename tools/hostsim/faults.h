// Deliberate misbehaviour: which answers suffer which fault, and how the
// bytes of an answer then leave the host.
#pragma once

#include "hostsim.h"
#include "model.h"

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace hostsim::detail {

inline constexpr int kDefaultSplitPauseMs = 60;
inline constexpr int kDefaultExtraBytes = 3;
inline constexpr int kDefaultSlowMs = 1500;
inline constexpr int kDefaultLateByteMs = 50;
inline constexpr char kExtraByte = static_cast<char>(0xA5);

struct Segment {
    std::chrono::milliseconds delay{0};  // pause before these bytes
    std::string bytes;
};

struct Plan {
    Fault fault = Fault::None;
    std::vector<Segment> segments;  // empty: no answer
    std::string sent() const;
};

class FaultPlanner {
public:
    void add(const FaultRule& rule);
    void clear();
    void setRandom(std::uint32_t seed, double probability, std::vector<Fault> kinds);

    // Picks the fault for this answer (a rule first, then chance) and shapes it.
    Plan plan(const Answer& a);

    static Plan shape(const Answer& a, Fault f, int param);

private:
    static bool matches(const FaultRule& r, const Answer& a);

    std::vector<FaultRule> rules_;
    std::mt19937 rng_{1};
    double probability_ = 0.0;
    std::vector<Fault> kinds_;
};

}  // namespace hostsim::detail
