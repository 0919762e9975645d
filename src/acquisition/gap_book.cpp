/*
 * Works out from observed reads when a logger's next record was due, and keeps the open gaps in
 * memory by device. Reads and clock jumps feed a schedule through observe() and skip(); dueAfter()
 * walks it minute by minute, and lostStretches() applies that walk between neighbouring held
 * minutes. GapBook holds each gap in a per-device list, with an index from gap id to device and a
 * count that must change together with it. Observations must arrive in time order, since lookups
 * scan the entries forward.
 */
#include "gap_book.h"

#include <algorithm>

namespace acquisition {

namespace {

constexpr std::time_t kMinute = 60;
// No interval is taken as longer than a day, which bounds every search for
// the next due minute.
constexpr int kLongestInterval = 24 * 60;

}  // namespace

void RecordSchedule::observe(std::time_t t, int interval, const ChannelLimits& limits) {
    interval = std::clamp(interval, 1, kLongestInterval);
    // Only a change adds an entry; an unchanged read just moves lastSeen_ on, which narrows the
    // window in which the next change may have happened.
    if (entries_.empty() || entries_.back().interval != interval || !(entries_.back().limits == limits))
        entries_.push_back({lastSeen_, t, interval, limits});
    lastSeen_ = std::max(lastSeen_, t);
}

void RecordSchedule::skip(std::time_t from, std::time_t to) {
    if (to > from) skips_.push_back({from, to});
}

// With interval 10 read at 12:00 and 1 at 12:05, a query for 12:03 gives 1 for Shorter and 10 for
// Longer.
int RecordSchedule::intervalAt(std::size_t k, std::time_t t, Reading reading, const Unwatched& u) const {
    const Entry& e = entries_[k];
    if (k == 0 && t < e.seen)
        return reading == Reading::Shorter ? std::min(e.interval, u.shorter) : std::max(e.interval, u.longer);
    if (k + 1 < entries_.size()) {
        const Entry& next = entries_[k + 1];
        // The change to `next` may already have happened at t.
        if (t > next.seenBefore && t < next.seen)
            return reading == Reading::Shorter ? std::min(e.interval, next.interval)
                                               : std::max(e.interval, next.interval);
    }
    return e.interval;
}

std::time_t RecordSchedule::dueAfter(std::time_t a, std::time_t limit, Reading reading,
                                     const Unwatched& unwatched) const {
    // The double remainder rounds down for negative times too.
    a -= ((a % kMinute) + kMinute) % kMinute;
    const Unwatched u{std::clamp(unwatched.shorter, 1, kLongestInterval),
                      std::clamp(unwatched.longer, 1, kLongestInterval)};
    const int none = reading == Reading::Shorter ? u.shorter : u.longer;
    std::size_t k = 0;
    std::time_t skipped = 0;
    for (std::time_t t = a + kMinute; t <= limit; t += kMinute) {
        while (k + 1 < entries_.size() && entries_[k + 1].seen <= t) ++k;
        // A clock set from 10:00 to 10:05 skips 10:01 to 10:04; 10:05 itself was reached.
        const bool never = std::any_of(skips_.begin(), skips_.end(),
                                       [&](const Skip& s) { return s.from < t && t + kMinute <= s.to; });
        if (never) {
            skipped += kMinute;
            continue;
        }
        const int interval = entries_.empty() ? none : intervalAt(k, t, reading, u);
        // Skipped minutes don't count as elapsed: with interval 5, a record at 10:00 and that same
        // jump, the next is due at 10:09.
        if (t - a - skipped >= static_cast<std::time_t>(interval) * kMinute) return t;
    }
    // The result lies past both limit and a, so callers detect "none due" by comparing it with
    // limit.
    return std::max(limit, a) + kMinute;
}

// Unlike intervals, limits have no uncertain window: a change counts from the read that showed it.
ChannelLimits RecordSchedule::limitsAt(std::time_t t) const {
    if (entries_.empty()) return {};
    std::size_t k = 0;
    while (k + 1 < entries_.size() && entries_[k + 1].seen <= t) ++k;
    return entries_[k].limits;
}

void RecordSchedule::forgetBefore(std::time_t t) {
    // The entry in force at t stays.
    std::size_t k = 0;
    while (k + 1 < entries_.size() && entries_[k + 1].seen <= t) ++k;
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(k));
    // The entry before it is gone, so no earlier read remains to open a window.
    if (!entries_.empty()) entries_.front().seenBefore = 0;
    std::erase_if(skips_, [&](const Skip& s) { return s.to < t; });
}

std::vector<Stretch> lostStretches(const RecordSchedule& schedule, const std::vector<std::time_t>& held,
                                   std::time_t from, std::time_t to, const Unwatched& unwatched) {
    std::vector<Stretch> out;
    using R = RecordSchedule::Reading;
    // The Longer reading reports only minutes surely due. With interval 10 and records at 10:00
    // and 10:30, the stretch is 10:10 to 10:29.
    auto judge = [&](std::time_t a, std::time_t last) {
        const std::time_t due = schedule.dueAfter(a, last, R::Longer, unwatched);
        const Stretch s{std::max(due, from), std::min(last, to)};
        if (due <= last && s.from <= s.to) out.push_back(s);
    };
    auto it = std::lower_bound(held.begin(), held.end(), from);
    std::time_t cur = it == held.begin() ? from - kMinute : *(it - 1);
    for (; it != held.end() && *it <= to; ++it) {
        judge(cur, *it - kMinute);
        cur = *it;
    }
    // The next record may lie beyond `to`; judge() cuts the stretch back to the range.
    judge(cur, it != held.end() ? *it - kMinute : to);
    return out;
}

void GapBook::load(const std::vector<Gap>& open) {
    clear();
    for (const Gap& g : open) add(g);
    loaded_ = true;
}

// Settled minutes and schedules survive, so reloading the list does not reopen minutes already
// judged.
void GapBook::clear() {
    open_.clear();
    byId_.clear();
    count_ = 0;
    loaded_ = false;
}

// The one-minute margin joins neighbours: a gap ending 10:10 touches a range starting 10:11.
GapBook::Gap* GapBook::touching(const DeviceKey& key, std::time_t from, std::time_t to) {
    auto it = open_.find(key);
    if (it == open_.end()) return nullptr;
    for (Gap& g : it->second)
        if (g.from <= to + kMinute && g.to >= from - kMinute) return &g;
    return nullptr;
}

void GapBook::add(const Gap& g) {
    open_[{g.lineId, g.deviceNumber}].push_back(g);
    byId_[g.id] = {g.lineId, g.deviceNumber};
    ++count_;
}

GapBook::Gap* GapBook::find(int id) {
    auto k = byId_.find(id);
    if (k == byId_.end()) return nullptr;
    // An indexed id has a list in open_, so this lookup creates no empty one.
    for (Gap& g : open_[k->second])
        if (g.id == id) return &g;
    return nullptr;
}

void GapBook::remove(int id) {
    auto k = byId_.find(id);
    if (k == byId_.end()) return;
    auto it = open_.find(k->second);
    byId_.erase(k);
    if (it == open_.end()) return;
    // Mostly the first one: the refill serves a device's gaps in order.
    std::deque<Gap>& gaps = it->second;
    auto g = std::find_if(gaps.begin(), gaps.end(), [&](const Gap& x) { return x.id == id; });
    if (g == gaps.end()) return;
    if (g == gaps.begin())
        gaps.pop_front();
    else
        gaps.erase(g);
    --count_;
    // A key in open_ means the device has gaps; readyGapDevices() relies on that.
    if (gaps.empty()) open_.erase(it);
}

std::deque<GapBook::Gap>* GapBook::of(const DeviceKey& key) {
    auto it = open_.find(key);
    return it == open_.end() ? nullptr : &it->second;
}

void GapBook::rotate(const DeviceKey& key) {
    auto it = open_.find(key);
    if (it == open_.end() || it->second.size() < 2) return;
    it->second.push_back(it->second.front());
    it->second.pop_front();
}

void GapBook::moveDevice(const DeviceKey& from, const DeviceKey& to) {
    auto it = open_.find(from);
    // For equal keys, going on would erase the device's own schedule and settled minute.
    if (it == open_.end() || from == to) return;
    std::deque<Gap> gaps = std::move(it->second);
    open_.erase(it);
    for (Gap& g : gaps) {
        g.lineId = to.lineId;
        g.deviceNumber = to.number;
        byId_[g.id] = to;
    }
    auto& dest = open_[to];
    dest.insert(dest.end(), gaps.begin(), gaps.end());
    settled_.erase(from);
    schedules_.erase(from);
}

std::time_t GapBook::settledTo(const DeviceKey& key) const {
    auto it = settled_.find(key);
    return it == settled_.end() ? 0 : it->second;
}

void GapBook::settle(const DeviceKey& key, std::time_t minute) {
    std::time_t& s = settled_[key];
    // Gaps may close out of order after a rotate(), so the mark never moves back.
    s = std::max(s, minute);
}

const RecordSchedule* GapBook::findSchedule(const DeviceKey& key) const {
    auto it = schedules_.find(key);
    return it == schedules_.end() ? nullptr : &it->second;
}

}  // namespace acquisition
