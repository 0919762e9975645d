// The gap list at work on the acquisition thread: gaps are entered when a
// record step finds minutes missing before the record it stores and, at
// start-up, for every device whose last stored reading is overdue; between
// scan passes the refill fetches one piece of one open gap per message from
// the logger's memory, so that a scan pass waiting in the queue runs first.
#include "acquisition_thread.h"

#include "alarm_check.h"
#include "history_download.h"
#include "messages.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "store/gaps.h"
#include "store/records.h"
#include "store/session.h"
#include "store/sql_text.h"

#include <algorithm>
#include <optional>

namespace acquisition {

namespace {

constexpr std::time_t kMinute = 60;

std::string minuteText(std::time_t t) { return store::formatDateTime(platform::toLocalTime(t)).substr(0, 16); }

std::string gapLabel(int lineId, int number, std::time_t from, std::time_t to) {
    return "gap device " + std::to_string(recordTableNumber(lineId, number)) + " " + minuteText(from) + " to " +
           minuteText(to);
}

std::time_t wholeMinute(std::time_t t) { return t - ((t % kMinute) + kMinute) % kMinute; }

// The last minute of t's day.
std::time_t dayEnd(std::time_t t) {
    platform::LocalTime lt = platform::toLocalTime(t);
    return platform::fromLocalTime({lt.year, lt.month, lt.day, 23, 59, 0});
}

// The device of a gap in the line table, when the refill may talk to it now.
struct GapDevice {
    bool found = false;
    bool ready = false;  // line open and not disconnected, device answered at its last read
    int port = 0, hostAddress = 0, deviceid = 0;
    int longestInterval = 1;  // minutes, the longer of the line's two record intervals
};

GapDevice gapDevice(const LineTable& table, const AcquisitionState& state, const store::gaps::Gap& g) {
    return table.read([&](const LineTableData& t) {
        GapDevice out;
        for (int i = 0; i < std::min(t.lineCount, kLineSlots); ++i) {
            const LineSlot& l = t.lines[static_cast<std::size_t>(i)];
            if (l.lineId != g.lineId || l.isWebService()) continue;
            for (int j = 0; j < std::min(l.deviceCount, kDeviceSlots); ++j) {
                const DeviceSlot& d = l.devices[static_cast<std::size_t>(j)];
                if (d.number != g.deviceNumber) continue;
                out.found = true;
                out.port = l.port;
                out.hostAddress = l.hostAddress;
                out.deviceid = d.deviceid;
                out.longestInterval = std::max({1, l.recordNormal, l.recordAlarm});
                out.ready = l.portOpen != 0 && state.lineDisconnected[static_cast<std::size_t>(i)].disconnected == 0 &&
                            d.status != DeviceStatus::NoAnswer && d.noAnswerCount == 0 && d.goodReads > 0;
                return out;
            }
        }
        return out;
    });
}

}  // namespace

std::time_t CMyThread::gapReach(std::time_t now) { return now - kGapReachSeconds; }

bool CMyThread::enterGap(store::Session& db, int lineId, int number, std::time_t from, std::time_t to,
                         const char* cause) {
    from = std::max(wholeMinute(from), wholeMinute(gapReach(platform::clock().now())));
    to = wholeMinute(to);
    if (to < from) return true;
    if (!store::gaps::openGap(db, lineId, number, from, to)) {
        // A database the configuration load has not prepared yet lacks the list.
        if (!db.exec(store::gaps::createGapTable()) || !store::gaps::openGap(db, lineId, number, from, to))
            return false;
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
        for (int i = 0; i < std::min(t.lineCount, kLineSlots); ++i) {
            const LineSlot& l = t.lines[static_cast<std::size_t>(i)];
            if (l.isWebService()) continue;
            for (int j = 0; j < std::min(l.deviceCount, kDeviceSlots); ++j) {
                const DeviceSlot& d = l.devices[static_cast<std::size_t>(j)];
                // A device that never stored a reading has nothing to continue
                // from; its memory is downloaded on request only.
                if (d.number != 0 && d.lastRecordTime > 0 &&
                    wholeMinutes(d.lastRecordTime, now) >= std::max(1, d.recordInterval))
                    out.push_back({l.lineId, d.number, static_cast<std::time_t>(d.lastRecordTime)});
            }
        }
        return out;
    });
    if (overdue.empty()) return;
    store::Session db;
    if (!db.open()) {
        // The first record step of each device enters its gap instead.
        platform::logLine("gap list: the database cannot be reached; the overdue devices' gaps wait for their next record");
        return;
    }
    db.exec(store::gaps::createGapTable());
    for (const Overdue& o : overdue)
        enterGap(db, o.lineId, o.number, o.last + kMinute, now, "the station was stopped");
    gapsPending_ = true;
}

void CMyThread::queueRefill() {
    // Another process enters gaps too (a restore beside the running
    // station): the list is looked at again once a minute.
    if (!gapsPending_ && platform::clock().now() - lastGapLook_ >= kMinute) gapsPending_ = true;
    if (!gapsPending_ || refillQueued_ || stopping_.load()) return;
    refillQueued_ = post(MSG_REFILL_GAPS);
}

void CMyThread::onRefillGaps(const platform::Message&) {
    refillQueued_ = false;
    if (stopping_.load()) return;
    store::Session db;
    if (!db.open()) return;
    std::vector<store::gaps::Gap> gaps = store::gaps::openGaps(db);
    if (gaps.empty()) {
        gapsPending_ = false;
        lastGapLook_ = platform::clock().now();
        return;
    }
    for (const store::gaps::Gap& g : gaps) {
        const GapDevice d = gapDevice(table_, state_, g);
        if (!d.ready) continue;
        if (refillPiece(db, g, {d.port, d.hostAddress, d.deviceid, d.longestInterval})) queueRefill();
        return;
    }
    // No gap's device can be reached now: the next scan pass queues the refill again.
}

bool CMyThread::refillPiece(store::Session& db, const store::gaps::Gap& g, const RefillTarget& target) {
    const int port = target.port, hostAddress = target.hostAddress, deviceid = target.deviceid;
    const int n = recordTableNumber(g.lineId, g.deviceNumber);
    const std::time_t from = std::max(g.next, g.from);
    const std::time_t to = std::min({g.to, from + kFetchMinutes * kMinute, dayEnd(from)});
    store::records::createRecordTable(db, n);
    const int minutes = static_cast<int>((to - from) / kMinute);
    PieceResult r = fetchRange(bus_, db, port, hostAddress, g.deviceNumber, n, from, minutes, stopping_);
    // A lost answer looks like an empty memory: ask once more.
    if (r.received == 0 && !stopping_.load())
        r += fetchRange(bus_, db, port, hostAddress, g.deviceNumber, n, from, minutes, stopping_);
    if (stopping_.load()) return false;
    if (r.failed > 0) {
        platform::logLine(gapLabel(g.lineId, g.deviceNumber, from, to) + ": " + std::to_string(r.failed) +
                          " records could not be stored; the piece is fetched again later");
        return false;
    }
    // A gap shorter than the line's longer record interval lies between two
    // records the logger took at that interval (it went into or out of
    // alarm): an empty memory there is what the logger recorded, not a loss.
    const bool withinInterval = (g.to - g.from) / kMinute + 1 < target.longestInterval;
    if (r.received == 0) {
        // Empty twice: only when the logger answers now is its memory taken
        // to hold nothing for these minutes.
        float values[2] = {0, 0};
        if (bus_.getCurrentValue(port, hostAddress, deviceid, values) == 0) return false;
        if (!withinInterval)
            platform::logLine(gapLabel(g.lineId, g.deviceNumber, from, to) +
                              ": the logger's memory holds no record for these minutes; they are lost");
    }
    if (!store::gaps::advanceGap(db, g.id, to + kMinute, r.received)) return false;
    const int received = g.received + r.received;
    if (to >= g.to) {
        using store::gaps::GapState;
        const GapState state = received > 0    ? GapState::Refilled
                               : withinInterval ? GapState::NotRecorded
                                                : GapState::Lost;
        store::gaps::closeGap(db, g.id, state);
        const std::string how =
            state == GapState::Refilled ? std::to_string(received) + " records from the logger's memory"
            : state == GapState::NotRecorded
                ? "the logger records every " + std::to_string(target.longestInterval) +
                      " min at most and recorded nothing in these minutes"
                : std::string("lost, the logger's memory holds nothing for it");
        platform::logLine(gapLabel(g.lineId, g.deviceNumber, g.from, g.to) + " closed: " + how +
                          (r.continued ? ", " + std::to_string(r.continued) + " cut answers continued" : ""));
    } else if (r.continued) {
        platform::logLine(gapLabel(g.lineId, g.deviceNumber, from, to) + ": " + std::to_string(r.continued) +
                          " cut answers continued");
    }
    return true;
}

}  // namespace acquisition
