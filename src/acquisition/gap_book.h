// What the acquisition thread keeps in memory about each device's missing
// minutes: the open gaps (the gap table stays the record and is written
// before the memory changes), how far each device's minutes are settled, and
// the record intervals and limits in force over time, from which follow the
// minutes a logger was due to record. No database, no bus: the thread does
// the statements, this decides.
#pragma once

#include "store/gaps.h"

#include <compare>
#include <ctime>
#include <deque>
#include <map>
#include <vector>

namespace acquisition {

struct DeviceKey {
    int lineId = 0;
    int number = 0;
    auto operator<=>(const DeviceKey&) const = default;
};

struct ChannelLimits {
    int enable1 = 0, enable2 = 0;
    float lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;
    bool operator==(const ChannelLimits&) const = default;
};

// The intervals (minutes) a logger may have used while no read watched it:
// its line's two record intervals, the shorter and the longer.
struct Unwatched {
    int shorter = 1, longer = 1;
};

// Where the refill reaches a device of the gap list: its host and its slot.
struct GapTarget {
    int port = 0, hostAddress = 0, deviceid = 0;
    Unwatched intervals;  // the line's, for times no read has covered
    int line = 0, device = 0, deviceLineId = 0;
};

// One device's record schedule as the scan passes saw it. A change (alarm
// in or out, new intervals or limits) is known to lie between the read
// before it and the read that showed it; within that window the due and gap
// tests take the shorter interval (a record the logger may have been due to
// take is fetched) and the loss test the longer one (a minute is called
// lost only when it surely was due).
class RecordSchedule {
public:
    enum class Reading { Shorter, Longer };

    // A read at t found this interval (minutes) and these limits in force.
    void observe(std::time_t t, int interval, const ChannelLimits& limits);
    // The logger's clock was moved on from `from` to `to`: it never reached
    // the minutes between, so none of them was due.
    void skip(std::time_t from, std::time_t to);
    bool empty() const { return entries_.empty(); }
    // The first read it knows of; 0 before any.
    std::time_t firstSeen() const { return entries_.empty() ? 0 : entries_.front().seen; }

    // The first whole minute after a recorded minute `a` at which the next
    // record was due; `limit` + 60 when none is due up to `limit`. Before the
    // first read either of the `unwatched` intervals may have been in force.
    std::time_t dueAfter(std::time_t a, std::time_t limit, Reading reading, const Unwatched& unwatched) const;
    // The limits in force at t (the first seen for times before it).
    ChannelLimits limitsAt(std::time_t t) const;
    // Forgets what lies wholly before t.
    void forgetBefore(std::time_t t);
    std::size_t entries() const { return entries_.size(); }

private:
    struct Entry {
        std::time_t seenBefore = 0;  // the read before the change, 0: none
        std::time_t seen = 0;        // the read that showed it
        int interval = 1;
        ChannelLimits limits;
    };
    struct Skip {
        std::time_t from = 0, to = 0;
    };
    int intervalAt(std::size_t entry, std::time_t t, Reading reading, const Unwatched& unwatched) const;
    std::vector<Entry> entries_;
    std::vector<Skip> skips_;
    std::time_t lastSeen_ = 0;
};

// A stretch of minutes the memory does not hold although a record was due
// in it, found by lostStretches().
struct Stretch {
    std::time_t from = 0, to = 0;
    bool operator==(const Stretch&) const = default;
};

// The stretches of [from, to] with a due record that `held` (the minutes the
// logger's memory and the record table hold, sorted, any range) lacks: every
// pair of neighbouring held minutes whose next record was due before the
// second of them. Before `from` the stretch starts at the latest held minute
// (or at from - 60 when none); after `to` it runs to the first held one, or
// to `to` when none follows.
std::vector<Stretch> lostStretches(const RecordSchedule& schedule, const std::vector<std::time_t>& held,
                                   std::time_t from, std::time_t to, const Unwatched& unwatched);

// The open gaps by device, and per device the minute up to which its gaps
// were refilled or judged (a later gap never starts before it).
class GapBook {
public:
    using Gap = store::gaps::Gap;

    bool loaded() const { return loaded_; }
    void load(const std::vector<Gap>& open);
    void clear();

    // The device's open gap that overlaps or touches [from, to], or null.
    Gap* touching(const DeviceKey& key, std::time_t from, std::time_t to);
    void add(const Gap& g);
    Gap* find(int id);
    void remove(int id);
    // The device's gaps in serving order; null when it has none.
    std::deque<Gap>* of(const DeviceKey& key);
    // Moves the device's first gap to the end of its list (it failed now).
    void rotate(const DeviceKey& key);
    // Re-keys the device's open gaps (the device was renumbered).
    void moveDevice(const DeviceKey& from, const DeviceKey& to);

    std::time_t settledTo(const DeviceKey& key) const;
    void settle(const DeviceKey& key, std::time_t minute);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const std::map<DeviceKey, std::deque<Gap>>& devices() const { return open_; }

    RecordSchedule& schedule(const DeviceKey& key) { return schedules_[key]; }
    const RecordSchedule* findSchedule(const DeviceKey& key) const;

private:
    std::map<DeviceKey, std::deque<Gap>> open_;
    std::map<int, DeviceKey> byId_;
    std::map<DeviceKey, std::time_t> settled_;
    std::map<DeviceKey, RecordSchedule> schedules_;
    std::size_t count_ = 0;
    bool loaded_ = false;
};

}  // namespace acquisition
