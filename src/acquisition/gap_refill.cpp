// The gap list at work on the acquisition thread: gaps are entered when a
// record step finds minutes missing before the record it stores and, at
// start-up, for every device whose last stored reading is overdue; between
// scan passes the refill fetches one piece of one open gap per message from
// the logger's memory, so that a scan pass waiting in the queue runs first.
#include "acquisition_thread.h"

#include "alarm_check.h"
#include "history_download.h"
#include "messages.h"
#include "record_step.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "store/gaps.h"
#include "store/records.h"
#include "store/session.h"
#include "store/sql_text.h"

#include <algorithm>
#include <map>
#include <optional>

namespace acquisition {

namespace {

constexpr std::time_t kMinute = 60;

std::string minuteText(std::time_t t) {
    return store::formatDateTime(platform::toLocalTime(t)).substr(0, 16);
}

std::string gapLabel(int lineId, int number, std::time_t from, std::time_t to) {
    return "gap device " + std::to_string(recordTableNumber(lineId, number)) + " " + minuteText(from) +
           " to " + minuteText(to);
}

std::time_t wholeMinute(std::time_t t) { return t - ((t % kMinute) + kMinute) % kMinute; }

// The last minute of t's day.
std::time_t dayEnd(std::time_t t) {
    platform::LocalTime lt = platform::toLocalTime(t);
    return platform::fromLocalTime({lt.year, lt.month, lt.day, 23, 59, 0});
}

Unwatched lineIntervals(const LineSlot& l) {
    return {std::max(1, std::min(l.recordNormal, l.recordAlarm)),
            std::max({1, l.recordNormal, l.recordAlarm})};
}

// The devices with open gaps that the refill can reach now, read in one pass
// over the table.
// (line open and not disconnected, device answered at its last read).
std::map<DeviceKey, GapTarget> readyGapDevices(const LineTable& table, const AcquisitionState& state,
                                               const GapBook& book) {
    return table.read([&](const LineTableData& t) {
        std::map<DeviceKey, GapTarget> out;
        t.forEachDevice([&](const LineSlot& l, const DeviceSlot& d, SlotRef at) {
            if (l.isWebService() || l.portOpen == 0 ||
                state.lineDisconnected[static_cast<std::size_t>(at.line)].disconnected != 0)
                return;
            if (d.status == DeviceStatus::NoAnswer || d.noAnswerCount != 0 || d.goodReads <= 0) return;
            const DeviceKey key{l.lineId, d.number};
            if (book.devices().count(key) == 0) return;
            out[key] = {l.port,  l.hostAddress, d.deviceid,    lineIntervals(l),
                        at.line, at.device,     d.deviceLineId};
        });
        return out;
    });
}

// The line's intervals of a device, for minutes no read has covered.
Unwatched intervalsOf(const LineTable& table, const DeviceKey& key) {
    return table.read([&](const LineTableData& t) {
        const int line = t.findLine(key.lineId);
        return line < 0 ? Unwatched{} : lineIntervals(t.line(line));
    });
}

std::time_t minuteOf(const store::Row& row, std::size_t column) {
    auto t = row.toTime(column);
    return t ? wholeMinute(platform::fromLocalTime(*t)) : 0;
}

// The minutes record table n holds in [from, to], with the latest one before
// and the first one after; empty optional when a query failed.
std::optional<std::vector<std::time_t>> heldMinutes(store::Session& db, int n, std::time_t from,
                                                    std::time_t to) {
    const std::string table = "Clemvordatatable_" + std::to_string(n);
    const std::string a = store::formatDateTime(platform::toLocalTime(from));
    const std::string b = store::formatDateTime(platform::toLocalTime(to));
    store::Result before =
        db.queryBound("select max(RecordDataTime) from " + table + " where RecordDataTime<?;", {a});
    store::Result within =
        db.queryBound("select RecordDataTime from " + table +
                          " where RecordDataTime>=? and RecordDataTime<=? order by RecordDataTime;",
                      {a, b});
    store::Result after =
        db.queryBound("select min(RecordDataTime) from " + table + " where RecordDataTime>?;", {b});
    if (!before.ok || !within.ok || !after.ok) return std::nullopt;
    std::vector<std::time_t> held;
    held.reserve(within.rows.size() + 2);
    if (const std::time_t t = minuteOf(before.first(), 0)) held.push_back(t);
    for (const store::Row& r : within.rows) held.push_back(minuteOf(r, 0));
    if (const std::time_t t = minuteOf(after.first(), 0)) held.push_back(t);
    std::sort(held.begin(), held.end());
    return held;
}

}  // namespace

std::time_t CMyThread::gapReach(std::time_t now) { return now - kGapReachSeconds; }

void CMyThread::lookForGapsEnteredElsewhere() {
    const std::time_t now = platform::clock().now();
    if (now - lastGapLook_ < kMinute) return;
    lastGapLook_ = now;
    if (!book_.loaded()) return;  // the next load reads the table anyway
    store::Session db;
    if (!db.open()) return;
    const std::optional<std::size_t> open = store::gaps::countOpenGaps(db);
    if (open && *open != book_.size()) state_.gapListChanged.store(1);
}

bool CMyThread::loadGapBook(store::Session& db) {
    if (state_.gapListChanged.exchange(0) != 0) book_.clear();
    if (book_.loaded()) return true;
    std::optional<std::vector<store::gaps::Gap>> open = store::gaps::readOpenGaps(db);
    if (!open) {
        // A database the configuration load has not prepared yet lacks the list.
        if (!db.exec(store::gaps::createGapTable())) return false;
        open = store::gaps::readOpenGaps(db);
        if (!open) return false;
    }
    book_.load(*open);
    return true;
}

void CMyThread::observeSchedule(int lineId, int number, std::time_t now, int interval,
                                const DeviceSlot& limits) {
    RecordSchedule& s = book_.schedule({lineId, number});
    s.observe(now, interval,
              {limits.enable1, limits.enable2, limits.lower1, limits.upper1, limits.lower2, limits.upper2});
    // What lies before the gap list's reach is never judged again.
    if (s.entries() > 64) s.forgetBefore(gapReach(now) - 86400);
}

std::time_t CMyThread::nextRecordDue(int lineId, int number, std::time_t last, std::time_t limit) const {
    const DeviceKey key{lineId, number};
    const RecordSchedule* s = book_.findSchedule(key);
    return (s ? *s : RecordSchedule{})
        .dueAfter(last, limit, RecordSchedule::Reading::Shorter, intervalsOf(table_, key));
}

std::vector<TimeRange> CMyThread::outsideOpenGaps(int lineId, int number, std::time_t start,
                                                  std::time_t end) {
    if (!book_.loaded()) {
        store::Session db;
        if (db.open()) loadGapBook(db);
    }
    std::vector<store::gaps::Gap> gaps;
    if (const std::deque<store::gaps::Gap>* of = book_.of({lineId, number}))
        gaps.assign(of->begin(), of->end());
    std::sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
    std::vector<TimeRange> out;
    std::time_t cursor = start;
    for (const store::gaps::Gap& g : gaps) {
        if (g.to < cursor || g.from > end) continue;
        if (g.from > cursor) out.push_back({cursor, g.from - kMinute});
        cursor = std::max(cursor, g.to + kMinute);
    }
    if (cursor <= end) out.push_back({cursor, end});
    return out;
}

bool CMyThread::watchedFrom(int lineId, int number, std::time_t t) const {
    const RecordSchedule* s = book_.findSchedule({lineId, number});
    return s && s->firstSeen() != 0 && s->firstSeen() <= t;
}

void CMyThread::noteHostClockSet(int line, std::time_t hostBefore, std::time_t hostAfter) {
    if (hostAfter <= hostBefore) return;
    table_.read([&](const LineTableData& t) {
        const LineSlot& l = t.line(line);
        for (int j = 0; j < l.deviceSlotsUsed(); ++j)
            if (l.device(j).number != 0)
                book_.schedule({l.lineId, l.device(j).number}).skip(hostBefore, hostAfter);
        return 0;
    });
}

bool CMyThread::enterGap(store::Session& db, int lineId, int number, std::time_t from, std::time_t to,
                         const char* cause) {
    const DeviceKey key{lineId, number};
    const std::time_t reach = wholeMinute(gapReach(platform::clock().now()));
    from = wholeMinute(from);
    to = wholeMinute(to);
    if (!loadGapBook(db)) return false;
    // Minutes already refilled or judged are not fetched again.
    if (const std::time_t settled = book_.settledTo(key)) from = std::max(from, settled + kMinute);
    if (to < from) return true;
    if (from < reach) {
        const std::time_t oldEnd = std::min(to, reach - kMinute);
        const RecordSchedule* s = book_.findSchedule(key);
        const std::time_t due =
            (s ? *s : RecordSchedule{})
                .dueAfter(from - kMinute, oldEnd, RecordSchedule::Reading::Longer, intervalsOf(table_, key));
        if (due <= oldEnd)
            platform::logLine(gapLabel(lineId, number, due, oldEnd) +
                              ": older than the seven days the gap list reaches back; they are lost");
        from = reach;
        if (to < from) return true;
    }
    using store::gaps::Gap;
    if (Gap* g = book_.touching(key, from, to)) {
        // Fetching starts again where the new part begins when that lies
        // before what was fetched already.
        const std::time_t newFrom = std::min(from, g->from), newTo = std::max(to, g->to);
        const std::time_t next = std::max(std::min(g->next, from), newFrom);
        if (!store::gaps::widenGap(db, g->id, newFrom, newTo, next)) return false;
        g->from = newFrom;
        g->to = newTo;
        g->next = next;
    } else {
        int id = store::gaps::insertGap(db, lineId, number, from, to);
        if (id == 0) {
            // The list went away under the station (dropped, restored): made again.
            if (!db.exec(store::gaps::createGapTable())) return false;
            id = store::gaps::insertGap(db, lineId, number, from, to);
            if (id == 0) return false;
        }
        book_.add({id, lineId, number, from, to, from, 0});
    }
    platform::logLine(gapLabel(lineId, number, from, to) + " entered (" + cause + ")");
    gapsPending_ = true;
    return true;
}

void CMyThread::onOpenStartupGaps(const platform::Message&) {
    const std::time_t now = platform::clock().now();
    struct Overdue {
        int lineId, number;
        std::time_t last;
    };
    std::vector<Overdue> overdue = table_.read([&](const LineTableData& t) {
        std::vector<Overdue> out;
        t.forEachDevice([&](const LineSlot& l, const DeviceSlot& d) {
            // A device that never stored a reading has nothing to continue
            // from; its memory is downloaded on request only.
            if (!l.isWebService() && d.lastRecordTime > 0 &&
                wholeMinutes(d.lastRecordTime, now) >= std::max(1, d.recordInterval))
                out.push_back({l.lineId, d.number, static_cast<std::time_t>(d.lastRecordTime)});
        });
        return out;
    });
    if (overdue.empty()) return;
    store::Session db;
    if (!db.open()) {
        // The first record step of each device enters its gap instead.
        platform::logLine(
            "gap list: the database cannot be reached; the overdue devices' gaps wait for their next record");
        return;
    }
    // The current minute belongs to the first record step: the logger may
    // not have recorded it yet.
    for (const Overdue& o : overdue)
        enterGap(db, o.lineId, o.number, o.last + kMinute, wholeMinute(now) - kMinute,
                 "the station was stopped");
    gapsPending_ = true;
}

void CMyThread::queueRefill() {
    if (!gapsPending_ && platform::clock().now() - lastGapLook_ >= kMinute) gapsPending_ = true;
    if (!gapsPending_ || refillQueued_ || stopping_.load()) return;
    refillQueued_ = post(MSG_REFILL_GAPS);
}

void CMyThread::onRefillGaps(const platform::Message&) {
    refillQueued_ = false;
    if (stopping_.load()) return;
    lookForGapsEnteredElsewhere();
    // Between passes with nothing to refill or no one to reach, the database
    // is not even opened (but for the count once a minute).
    const bool known = book_.loaded() && state_.gapListChanged.load() == 0;
    if (known && book_.empty()) {
        gapsPending_ = false;
        return;
    }
    // Who can be reached changes with the scan passes: read once after each.
    if (known && refillReadyStale_) {
        refillReady_ = readyGapDevices(table_, state_, book_);
        refillReadyStale_ = false;
    }
    if (known && refillReady_.empty()) return;
    store::Session db;
    if (!db.open() || !loadGapBook(db)) return;
    if (book_.empty()) {
        gapsPending_ = false;
        return;
    }
    if (refillReadyStale_) {
        refillReady_ = readyGapDevices(table_, state_, book_);
        refillReadyStale_ = false;
    }
    // Devices take turns, and a device's gap whose piece failed goes behind
    // its others: one gap that keeps failing holds up no other.
    for (std::size_t tries = 0; !refillReady_.empty() && tries < refillReady_.size();) {
        auto it = refillReady_.upper_bound(lastRefilled_);
        if (it == refillReady_.end()) it = refillReady_.begin();
        lastRefilled_ = it->first;
        const std::deque<store::gaps::Gap>* gaps = book_.of(it->first);
        if (!gaps) {
            refillReady_.erase(it);  // its gaps are through
            continue;
        }
        ++tries;
        const store::gaps::Gap g = gaps->front();
        if (refillPiece(db, g, it->second)) {
            queueRefill();
            return;
        }
        if (stopping_.load()) return;
        book_.rotate(lastRefilled_);
    }
    // Until the next pass shows otherwise, no device can be served now.
    refillReady_.clear();
    // No gap's device can be reached now: the next scan pass queues the refill again.
}

bool CMyThread::refillPiece(store::Session& db, const store::gaps::Gap& g, const RefillTarget& target) {
    const int port = target.port, hostAddress = target.hostAddress, deviceid = target.deviceid;
    const DeviceKey key{g.lineId, g.deviceNumber};
    const int n = recordTableNumber(g.lineId, g.deviceNumber);
    const std::time_t from = std::max(g.next, g.from);
    // Fetched through already; its close did not get to the database.
    if (from > g.to) return closeRefilledGap(db, g, g.received, target);
    const std::time_t to = std::min({g.to, from + kFetchMinutes * kMinute, dayEnd(from)});
    store::records::createRecordTable(db, n);
    const int minutes = static_cast<int>((to - from) / kMinute);
    // A record out of the limits in force at its minute is an alarm record,
    // marked as refilled.
    const RecordSchedule schedule = book_.schedule(key);
    const RecordSign sign = [&schedule](std::time_t minute, double v1, double v2) {
        const ChannelLimits l = schedule.limitsAt(minute);
        DeviceSlot limits;
        limits.enable1 = l.enable1;
        limits.enable2 = l.enable2;
        limits.lower1 = l.lower1;
        limits.upper1 = l.upper1;
        limits.lower2 = l.lower2;
        limits.upper2 = l.upper2;
        return store::records::refilledAlarmSign(
            alarmSignBits(limits, static_cast<float>(v1), static_cast<float>(v2)));
    };
    PieceResult r =
        fetchRange(bus_, db, port, hostAddress, g.deviceNumber, n, from, minutes, stopping_, sign);
    // A lost answer looks like an empty memory: ask once more.
    if (r.received == 0 && !stopping_.load())
        r += fetchRange(bus_, db, port, hostAddress, g.deviceNumber, n, from, minutes, stopping_, sign);
    if (stopping_.load()) return false;
    if (r.failed > 0) {
        platform::logLine(gapLabel(g.lineId, g.deviceNumber, from, to) + ": " + std::to_string(r.failed) +
                          " records could not be stored; the piece is fetched again later");
        return false;
    }
    if (r.received == 0) {
        // Empty twice: only when the logger answers now is its memory taken
        // to hold nothing for these minutes.
        float values[2] = {0, 0};
        if (bus_.getCurrentValue(port, hostAddress, deviceid, values) == 0) return false;
    }
    if (!store::gaps::advanceGap(db, g.id, to + kMinute, r.received)) return false;
    store::gaps::Gap* mine = book_.find(g.id);
    if (mine) {
        mine->next = to + kMinute;
        mine->received += r.received;
    }
    if (r.continued)
        platform::logLine(gapLabel(g.lineId, g.deviceNumber, from, to) + ": " + std::to_string(r.continued) +
                          " cut answers continued");
    if (to >= g.to) return closeRefilledGap(db, g, g.received + r.received, target);
    return true;
}

bool CMyThread::closeRefilledGap(store::Session& db, const store::gaps::Gap& g, int received,
                                 const RefillTarget& target) {
    using store::gaps::GapState;
    const DeviceKey key{g.lineId, g.deviceNumber};
    const int n = recordTableNumber(g.lineId, g.deviceNumber);
    // A minute is lost when a record was due in it and neither the memory
    // nor the table holds one; each stretch is judged by the intervals in
    // force in it.
    std::optional<std::vector<std::time_t>> held = heldMinutes(db, n, g.from, g.to);
    if (!held) return false;
    const std::vector<Stretch> lost =
        lostStretches(book_.schedule(key), *held, g.from, g.to, target.intervals);
    for (const Stretch& s : lost)
        platform::logLine(gapLabel(g.lineId, g.deviceNumber, s.from, s.to) +
                          ": the logger's memory holds no record for these minutes; they are lost");
    const GapState state = received > 0   ? GapState::Refilled
                           : lost.empty() ? GapState::NotRecorded
                                          : GapState::Lost;
    if (!store::gaps::closeGap(db, g.id, state)) return false;
    book_.remove(g.id);
    book_.settle(key, g.to);
    // The device's newest record moves on to what the refill brought, so
    // that the next record step does not take those minutes for missing.
    std::time_t newest = 0;
    for (std::time_t t : *held)
        if (t <= g.to) newest = std::max(newest, t);
    const std::time_t now = platform::clock().now();
    if (newest > 0 && newest <= now) {
        bool later = false;
        table_.updateDevice({target.line, target.device}, g.deviceNumber, target.deviceLineId,
                            [&](DeviceSlot& d, LineSlot&) {
                                later = d.lastRecordTime < newest;
                                if (later) d.lastRecordTime = newest;
                            });
        if (later) updateDownLastTime(db, g.deviceNumber, target.deviceLineId, platform::toLocalTime(newest));
    }
    int lostMinutes = 0;
    for (const Stretch& s : lost) lostMinutes += static_cast<int>((s.to - s.from) / kMinute) + 1;
    const std::string how =
        state == GapState::Refilled
            ? std::to_string(received) + " records from the logger's memory" +
                  (lostMinutes ? ", " + std::to_string(lostMinutes) + " minutes lost" : "")
        : state == GapState::NotRecorded ? std::string("no record was due in these minutes")
                                         : std::string("lost, the logger's memory holds nothing for it");
    platform::logLine(gapLabel(g.lineId, g.deviceNumber, g.from, g.to) + " closed: " + how);
    return true;
}

}  // namespace acquisition
