#include "faults.h"

#include <algorithm>
#include <array>
#include <utility>

namespace hostsim {

namespace {

// The stated size must equal the number of entries. Too many do not compile, but too few leave
// empty entries at the end, whose data() is null and whose name matches an empty string.
constexpr std::array<std::pair<Command, std::string_view>, 10> kCommandNames = {{
    {Command::Any, "any"},
    {Command::ReadHolding, "read-holding"},
    {Command::ReadInput, "read-input"},
    {Command::WriteRegister, "write-register"},
    {Command::WriteCoil, "write-coil"},
    {Command::GetData, "getdata"},
    {Command::GetName, "getname"},
    {Command::SetName, "setname"},
    {Command::GetPhone, "getphone"},
    {Command::SetPhone, "setphone"},
}};

constexpr std::array<std::pair<Fault, std::string_view>, 8> kFaultNames = {{
    {Fault::None, "none"},
    {Fault::Silence, "silence"},
    {Fault::BadCrc, "bad-crc"},
    {Fault::SplitAnswer, "split"},
    {Fault::ExtraBytes, "extra"},
    {Fault::SlowAnswer, "slow"},
    {Fault::ShortText, "short"},
    {Fault::LateByte, "late"},
}};

}  // namespace

// Returning data() as a C string works because the table holds string literals, which end in a
// zero byte.
const char* commandName(Command c) {
    for (const auto& [k, n] : kCommandNames)
        if (k == c) return n.data();
    return "?";
}

const char* faultName(Fault f) {
    for (const auto& [k, n] : kFaultNames)
        if (k == f) return n.data();
    return "?";
}

std::optional<Command> commandFromName(std::string_view name) {
    for (const auto& [k, n] : kCommandNames)
        if (n == name) return k;
    return std::nullopt;
}

std::optional<Fault> faultFromName(std::string_view name) {
    for (const auto& [k, n] : kFaultNames)
        if (n == name) return k;
    return std::nullopt;
}

namespace detail {

// Joins the segments without their delays; the result is empty for a silenced answer.
std::string Plan::sent() const {
    std::string s;
    for (const Segment& g : segments) s += g.bytes;
    return s;
}

// A count of 0 is stored as 1. A negative count is kept and never used up by plan(), so that rule
// stays until clear().
void FaultPlanner::add(const FaultRule& rule) {
    FaultRule r = rule;
    if (r.count == 0) r.count = 1;
    rules_.push_back(r);
}

void FaultPlanner::clear() {
    rules_.clear();
    probability_ = 0.0;
    kinds_.clear();
}

// Seeding makes a run repeatable: the same seed and the same answers give the same faults. None is
// removed from the kinds, so a draw that hits always picks a fault; if nothing remains, plan()
// skips the random part.
void FaultPlanner::setRandom(std::uint32_t seed, double probability, std::vector<Fault> kinds) {
    rng_.seed(seed);
    probability_ = std::clamp(probability, 0.0, 1.0);
    kinds_ = std::move(kinds);
    kinds_.erase(std::remove(kinds_.begin(), kinds_.end(), Fault::None), kinds_.end());
}

// Each filter that is set must agree; a negative reg or device means no restriction. A register
// filter rules out text answers, and a device filter rules out all but GetData and SetName, for
// which a.reg carries the device number.
bool FaultPlanner::matches(const FaultRule& r, const Answer& a) {
    if (r.command != Command::Any && r.command != a.command) return false;
    const bool binary = !a.text;
    if (r.reg >= 0 && (!binary || a.reg != r.reg)) return false;
    const bool hasDevice = a.command == Command::GetData || a.command == Command::SetName;
    if (r.device >= 0 && (!hasDevice || a.reg != r.device)) return false;
    // A negative minimum is raised to 0 first, since the cast would turn it into a huge size.
    if (a.bytes.size() < static_cast<std::size_t>(std::max(0, r.minBytes))) return false;
    return true;
}

Plan FaultPlanner::plan(const Answer& a) {
    // An empty answer uses up neither a rule nor a random draw.
    if (a.bytes.empty()) return Plan{};
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!matches(*it, a)) continue;
        // Copied because erase below destroys the element. With count 2 the first match leaves 1,
        // the second reaches 0 and removes the rule, yet is still shaped by it.
        FaultRule r = *it;
        if (it->count > 0 && --it->count == 0) rules_.erase(it);
        return shape(a, r.fault, r.param);
    }
    if (probability_ > 0.0 && !kinds_.empty()) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        // The draw lies in [0, 1), so a probability of 1 hits each time.
        if (chance(rng_) < probability_) {
            std::uniform_int_distribution<std::size_t> pick(0, kinds_.size() - 1);
            return shape(a, kinds_[pick(rng_)], 0);
        }
    }
    return shape(a, Fault::None, 0);
}

Plan FaultPlanner::shape(const Answer& a, Fault f, int param) {
    Plan p;
    p.fault = f;
    std::string bytes = a.bytes;
    switch (f) {
        case Fault::None: break;
        case Fault::Silence: return p;
        case Fault::BadCrc:
            if (!a.text && bytes.size() >= 2) {
                bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0xFF);
                bytes[bytes.size() - 2] = static_cast<char>(bytes[bytes.size() - 2] ^ 0x55);
            }
            break;
        case Fault::SplitAnswer:
            if (bytes.size() >= 2) {
                std::size_t cut = bytes.size() / 2;
                p.segments.push_back(Segment{std::chrono::milliseconds(0), bytes.substr(0, cut)});
                p.segments.push_back(Segment{
                    std::chrono::milliseconds(param > 0 ? param : kDefaultSplitPauseMs), bytes.substr(cut)});
                return p;
            }
            break;
        case Fault::ExtraBytes:
            bytes.append(static_cast<std::size_t>(param > 0 ? param : kDefaultExtraBytes), kExtraByte);
            break;
        case Fault::LateByte:
            p.segments.push_back(Segment{std::chrono::milliseconds(0), bytes});
            p.segments.push_back(Segment{std::chrono::milliseconds(param > 0 ? param : kDefaultLateByteMs),
                                         std::string(1, kExtraByte)});
            return p;
        case Fault::SlowAnswer:
            p.segments.push_back(
                Segment{std::chrono::milliseconds(param > 0 ? param : kDefaultSlowMs), bytes});
            return p;
        case Fault::ShortText:
            if (a.text) {
                std::size_t keep = param > 0
                                       ? std::min<std::size_t>(static_cast<std::size_t>(param), bytes.size())
                                       : bytes.size() / 2;
                bytes.resize(keep);
            }
            break;
    }
    if (!bytes.empty()) p.segments.push_back(Segment{std::chrono::milliseconds(0), bytes});
    return p;
}

}  // namespace detail

}  // namespace hostsim
