/*
 * Works out which parts of the station have stopped delivering readings, and turns them into
 * problem texts, a banner and alarm signals. monitoringInput takes a snapshot of the line table
 * and the acquisition state; MonitoringWatch::update compares it with the problems it remembers,
 * matched by key(). A problem starts, is raised once it has lasted the delay, and is then
 * acknowledged or ends. One that ends while raised and unacknowledged is kept until
 * acknowledgeAll, so update has to be called repeatedly on the same object for times and states to
 * carry over.
 */
#include "monitoring.h"

#include "store/sql_text.h"
#include "web/web_api.h"

#include "platform/clock.h"

#include <algorithm>

namespace station::core {

namespace {

std::string timeText(std::int64_t t) {
    return store::formatDateTime(platform::toLocalTime(static_cast<std::time_t>(t)));
}

// The order in which the kinds are declared is the order in which problems are listed.
int rank(ProblemKind k) { return static_cast<int>(k); }

// Beyond a scan pass, before a gone line counts.
constexpr std::int64_t kLineGraceSeconds = 10;

}  // namespace

// Twice the longer of the record interval and the scan period, with at least a minute for the
// interval. Recording every 5 minutes with a 30000 ms scan gives 2 x 300 = 600 s; 0 minutes with
// 90500 ms gives 2 x 91 = 182 s, as the scan period is rounded up.
std::int64_t staleAfterSeconds(int recordMinutes, int scanPeriodMs) {
    std::int64_t interval = std::max<std::int64_t>(60, static_cast<std::int64_t>(recordMinutes) * 60);
    interval = std::max<std::int64_t>(interval, (std::max(0, scanPeriodMs) + 999) / 1000);
    return 2 * interval;
}

// A time of zero or less means never read. A reading dated after `now` gets age 0, and an age
// equal to the limit is still fresh.
ReadingAge readingAge(std::int64_t lastReadTime, std::time_t now, std::int64_t staleAfter) {
    if (lastReadTime <= 0) return {Freshness::NotRead, 0};
    std::int64_t age = std::max<std::int64_t>(0, static_cast<std::int64_t>(now) - lastReadTime);
    return {age > staleAfter ? Freshness::Stale : Freshness::Fresh, age};
}

// Units are cut off, not rounded: 59 s gives 刚刚, 90 minutes 1小时前, 47 hours 47小时前 and 48 hours 2天前.
std::string ageText(std::int64_t seconds) {
    std::int64_t minutes = std::max<std::int64_t>(0, seconds) / 60;
    if (minutes == 0) return "刚刚";
    if (minutes < 60) return std::to_string(minutes) + "分钟前";
    if (minutes < 48 * 60) return std::to_string(minutes / 60) + "小时前";
    return std::to_string(minutes / (24 * 60)) + "天前";
}

web::ReadingLook webReadingLook(int recordMinutes, int scanPeriodMs, std::int64_t lastReadTime,
                                std::time_t now) {
    const ReadingAge age = readingAge(lastReadTime, now, staleAfterSeconds(recordMinutes, scanPeriodMs));
    web::ReadingLook look;
    look.read = age.freshness != Freshness::NotRead;
    look.stale = age.freshness == Freshness::Stale;
    // An unread device has no age to show, so the text is left unset.
    if (look.read) look.age = ageText(age.ageSeconds);
    return look;
}

// The web-service line adds devices but no line entry. Devices of a closed serial line are still
// listed; update() decides whether the line hides them.
MonitoringInput monitoringInput(const acquisition::LineTableData& t,
                                const acquisition::AcquisitionState& state, int scanPeriodMs) {
    MonitoringInput in;
    in.databaseDownSince = state.databaseDownSince.load();
    in.storeFailingSince = state.storeFailingSince.load();
    for (int i = 0; i < t.lineSlotsUsed(); ++i) {
        const acquisition::LineSlot& l = t.line(i);
        if (l.lineId == 0) continue;
        if (l.isWebService()) {
            // Its switch is its port-open flag: switched off, nothing is due.
            if (!l.portOpen) continue;
        } else {
            // The disconnect flags are indexed by line slot, not by line id.
            bool disconnected = state.lineDisconnected[static_cast<std::size_t>(i)].disconnected.load() == 1;
            // The grace is the scan period rounded up to seconds plus 10: a 30000 ms scan gives 40
            // s.
            in.lines.push_back({i, l.lineId, l.port, l.lineName, !l.portOpen || disconnected,
                                (std::max(0, scanPeriodMs) + 999) / 1000 + kLineGraceSeconds});
        }
        std::int64_t stale = staleAfterSeconds(l.recordNormal, scanPeriodMs);
        for (int j = 0; j < l.deviceSlotsUsed(); ++j) {
            const acquisition::DeviceSlot& d = l.device(j);
            if (d.number == 0) continue;
            in.devices.push_back({i, l.lineId, d.number, d.deviceName, d.lastReadTime, stale,
                                  d.status == acquisition::DeviceStatus::NoAnswer});
        }
    }
    return in;
}

// Identifies a problem from one update to the next, so it leaves out what may change meanwhile,
// such as names and times.
std::string Problem::key() const {
    switch (kind) {
        case ProblemKind::Database: return "db";
        case ProblemKind::Store: return "store";
        case ProblemKind::Line: return "line:" + std::to_string(lineId);
        case ProblemKind::Device:
            return "dev:" + std::to_string(acquisition::recordTableNumber(lineId, number));
    }
    return {};
}

std::string Problem::what() const {
    switch (kind) {
        case ProblemKind::Database: return "数据库无法连接";
        case ProblemKind::Store: return "记录无法写入数据库";
        case ProblemKind::Line:
            // Slots count from 0 but are shown from 1.
            return "线路" + std::to_string(lineSlot + 1) + " " + lineName + "(COM" + std::to_string(port) +
                   ") 断开";
        case ProblemKind::Device:
            return "设备 " + std::to_string(acquisition::recordTableNumber(lineId, number)) + " " +
                   deviceName + (noAnswer ? " 无应答" : " 无读数");
    }
    return {};
}

// A device shows its last reading instead of `since`, because its `since` is only the moment
// update() first noticed the problem.
std::string Problem::text() const {
    if (kind == ProblemKind::Device)
        return what() +
               (lastRead > 0 ? "（最后读数 " + timeText(lastRead) + "）" : std::string("（尚未读到）"));
    return what() + "（自 " + timeText(since) + " 起）";
}

std::string monitoringBannerText(const std::vector<Problem>& current) {
    if (current.empty()) return {};
    std::string text = kBannerLead;
    for (std::size_t i = 0; i < current.size() && i < static_cast<std::size_t>(kBannerProblems); ++i)
        text += (i ? "；" : "") + current[i].text();
    // The number is the total, including the problems already spelled out.
    if (current.size() > static_cast<std::size_t>(kBannerProblems))
        text += " 等共 " + std::to_string(current.size()) + " 项";
    return text;
}

// Works in order: collect what holds now, close what is over, merge in the new, sort, then raise
// and sound. Closing comes before merging so that a remembered problem is judged against this
// round's findings alone.
MonitoringUpdate MonitoringWatch::update(const MonitoringInput& in, std::time_t now, unsigned delayMinutes) {
    // What holds now, with the time each began.
    std::vector<Problem> found;
    // The returned reference points into `found` and is good only until the next add().
    auto add = [&found](ProblemKind kind, std::int64_t since, int lineSlot = -1, int lineId = 0) -> Problem& {
        Problem& p = found.emplace_back();
        p.kind = kind;
        p.since = since;
        p.lineSlot = lineSlot;
        p.lineId = lineId;
        return p;
    };
    // A store failure is reported only while the database itself is up, since an outage already
    // covers it.
    const bool databaseDown = in.databaseDownSince != 0;
    if (databaseDown)
        add(ProblemKind::Database, in.databaseDownSince);
    else if (in.storeFailingSince != 0)
        add(ProblemKind::Store, in.storeFailingSince);
    std::vector<int> goneLines;
    for (const MonitoringInput::Line& l : in.lines) {
        if (!l.gone) {
            lineGoneSince_.erase(l.lineId);
            continue;
        }
        // emplace keeps an existing time, so this is the first update that saw the line gone. Seen
        // gone at 1000 with a grace of 40, it becomes a problem at 1040 with `since` 1000. A line
        // that comes back is erased above and starts its grace anew.
        const std::int64_t goneSince = lineGoneSince_.emplace(l.lineId, now).first->second;
        if (now - goneSince < l.grace) continue;
        goneLines.push_back(l.lineId);
        Problem& p = add(ProblemKind::Line, goneSince, l.slot, l.lineId);
        p.port = l.port;
        p.lineName = l.name;
    }
    // A device on a gone line, or with the database away, says nothing
    // more than its line or the database already does.
    if (!databaseDown) {
        for (const MonitoringInput::Device& d : in.devices) {
            if (std::find(goneLines.begin(), goneLines.end(), d.lineId) != goneLines.end()) continue;
            // A device never read is measured from started_, so it gets a full stale period after
            // the start. NoAnswer needs no such wait.
            const std::int64_t readSince =
                d.lastReadTime > 0 ? d.lastReadTime : static_cast<std::int64_t>(started_);
            const bool stale = static_cast<std::int64_t>(now) - readSince > d.staleAfter;
            if (!stale && !d.noAnswer) continue;
            Problem& p = add(ProblemKind::Device, now, d.lineSlot, d.lineId);
            p.number = d.number;
            p.deviceName = d.name;
            p.lastRead = d.lastReadTime;
            p.noAnswer = d.noAnswer;
        }
    }

    MonitoringUpdate out;
    // Conditions that are over.
    for (auto it = problems_.begin(); it != problems_.end();) {
        // Without the exception for hidden devices, an outage would report their problems as ended
        // and then as started again once it was over.
        bool holds =
            std::any_of(found.begin(), found.end(), [&](const Problem& f) { return f.key() == it->key(); });
        // A device hidden behind the database or its line is not over.
        if (it->kind == ProblemKind::Device &&
            (databaseDown || std::find(goneLines.begin(), goneLines.end(), it->lineId) != goneLines.end()))
            holds = true;
        // One that ended earlier and awaits acknowledgement is passed over, so its end is reported
        // only once.
        if (holds || it->ended) {
            ++it;
            continue;
        }
        out.ended.push_back(*it);
        // Kept for unacknowledged() to show; any other finished problem is forgotten at once.
        if (it->raised && !it->acknowledged) {
            it->ended = true;
            ++it;
        } else {
            it = problems_.erase(it);
        }
    }
    // New ones, and what the old ones learnt.
    for (Problem& f : found) {
        auto known = std::find_if(problems_.begin(), problems_.end(),
                                  [&](const Problem& p) { return p.key() == f.key(); });
        if (known == problems_.end()) {
            out.started.push_back(f);
            problems_.push_back(f);
            continue;
        }
        if (known->ended) {
            // Back before anybody acknowledged it: the same alarm again.
            known->ended = false;
            // `raised` is left set, so the alarm counts as sounding again without waiting out the
            // delay a second time.
            known->since = f.since;
            out.started.push_back(*known);
        }
        // A device's f.since is the current time in each update; copying it would keep restarting
        // the delay, and the problem would never be raised.
        if (f.kind == ProblemKind::Database || f.kind == ProblemKind::Store) known->since = f.since;
        known->lineName = f.lineName;
        known->deviceName = f.deviceName;
        known->lastRead = f.lastRead;
        known->noAnswer = f.noAnswer;
    }
    // The stable sort keeps problems of one kind in the order in which they were found.
    std::stable_sort(problems_.begin(), problems_.end(),
                     [](const Problem& a, const Problem& b) { return rank(a.kind) < rank(b.kind); });

    bool sounding = false;
    for (Problem& p : problems_) {
        if (p.ended || p.acknowledged) continue;
        // A delay of 0 turns raising off. With a delay of 5 minutes, a problem since 1000 is
        // raised from 1300 on.
        if (!p.raised && delayMinutes > 0 &&
            static_cast<std::int64_t>(now) - p.since >= static_cast<std::int64_t>(delayMinutes) * 60) {
            p.raised = true;
            out.raised.push_back(p);
        }
        if (p.raised) sounding = true;
    }
    // A newly raised problem restarts the repeat interval, so soundAgain is not set in the same
    // update. Acknowledged and ended problems do not keep the sound going.
    if (!out.raised.empty()) {
        lastSound_ = now;
    } else if (sounding && now - lastSound_ >= kNoReadingRepeatSeconds) {
        out.soundAgain = true;
        lastSound_ = now;
    }
    return out;
}

// Includes problems still within their delay and those already acknowledged.
std::vector<Problem> MonitoringWatch::current() const {
    std::vector<Problem> out;
    for (const Problem& p : problems_)
        if (!p.ended) out.push_back(p);
    return out;
}

// Unlike current(), this includes problems that are over but that nobody has acknowledged.
std::vector<Problem> MonitoringWatch::unacknowledged() const {
    std::vector<Problem> out;
    for (const Problem& p : problems_)
        if (p.raised && !p.acknowledged) out.push_back(p);
    return out;
}

bool MonitoringWatch::anyUnacknowledged() const {
    return std::any_of(problems_.begin(), problems_.end(),
                       [](const Problem& p) { return p.raised && !p.acknowledged; });
}

// Problems still within their delay are left alone and can be raised later. One that still holds
// stays on the list, silent, until update() finds it over; one that has ended goes now. Returns
// how many were newly acknowledged.
int MonitoringWatch::acknowledgeAll() {
    int count = 0;
    for (auto it = problems_.begin(); it != problems_.end();) {
        if (it->raised && !it->acknowledged) {
            ++count;
            it->acknowledged = true;
        }
        if (it->ended)
            it = problems_.erase(it);
        else
            ++it;
    }
    return count;
}

}  // namespace station::core
