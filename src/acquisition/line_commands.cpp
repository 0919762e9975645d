// The line commands: record intervals (1183, 1199), SMS settings (1192),
// the buzzer (1185), a logger's name (1191) and the phone slots (1194, 1195).
#include "acquisition_thread.h"

#include "handler_support.h"
#include "requests.h"

#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "store/audit.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <cstdio>
#include <thread>

namespace acquisition {

namespace {

constexpr const char* kPortNotOpenText = "串口未打开";

// Finds the row by line id, not by slot index, so the right row is changed even if the slots were
// refilled. The slot index only labels the log text.
bool updateLineIntervals(int line, int lineId, int normal, int alarm) {
    char sql[200];
    std::snprintf(sql, sizeof sql, "update  %s set RecordNormal='%d',RecordAlarm='%d'where lineid='%d';",
                  store::kLineTable, normal, alarm, lineId);
    return storeStatement(sql, lineLabel(line) + " record intervals");
}

}  // namespace
// A web-service line has no host to write to, so its change goes to the slot and the database
// only. A serial line must first have both intervals accepted by its host. The result stays
// refused for a closed port or a rejected write, and becomes failed when the change was made but
// not stored.
void CMyThread::onSetLineIntervals(const platform::Message& m) {
    const auto* r = requestOf<IntervalsRequest>(m, "MSG_SET_LINE_INTERVALS");
    if (!r) return;
    const LineView l = lineView(table_, r->line);
    int result = kResultRefused;
    // An invalid index yields a default view whose line id is 0, so validity is tested before that
    // id is interpreted.
    if (LineTable::validLine(r->line) && l.webService()) {
        updateLineSlot(table_, r->line, l.lineId, [&](LineSlot& s) {
            s.recordNormal = r->normal;
            s.recordAlarm = r->alarm;
        });
        // Unstored, the old interval would come back with the next load.
        result = updateLineIntervals(r->line, l.lineId, r->normal, r->alarm) ? kResultDone : kResultFailed;
    } else if (l.portOpen && bus_.setInterNor(l.port, l.hostAddress, r->normal) &&
               bus_.setInterAlarm(l.port, l.hostAddress, r->alarm)) {
        // The bus writes took time. If the slot now holds another line, this update is dropped,
        // while the database row below is still found by its id.
        updateLineSlot(table_, r->line, l.lineId, [&](LineSlot& s) {
            s.recordNormal = r->normal;
            s.recordAlarm = r->alarm;
        });
        const bool stored = updateLineIntervals(r->line, l.lineId, r->normal, r->alarm);
        // The cloud upload follows the shortest normal interval of the open lines.
        int shortest = table_.read([&](const LineTableData& t) {
            // Starting from the new value covers the case where no open line is found. With 10
            // requested and open lines at 5 and 10, the result is 5.
            int s = r->normal;
            for (int i = 0; i < t.lineSlotsUsed(); ++i)
                if (t.line(i).portOpen) s = std::min(s, t.line(i).recordNormal);
            return s;
        });
        // The floor of one keeps a zero or negative interval out of the upload setting.
        state_.uploadInterval.store(std::max(shortest, 1));
        result = stored ? kResultDone : kResultFailed;
    }
    platform::logLine(lineLabel(r->line) + " record intervals " + std::to_string(r->normal) + "/" +
                      std::to_string(r->alarm) + " min: result " + std::to_string(result));
    // Published last, so whoever sees the new result finds the slot, the database and the upload
    // interval already dealt with.
    state_.lineSetResult.store(result);
}

// Applies one pair of intervals to every open serial line. The pair travels in the message
// parameters, and the optional payload only names who asked, for the audit. The outcome is logged,
// and lineSetResult is not touched.
void CMyThread::onSetRecordIntervals(const platform::Message& m) {
    const int normal = static_cast<int>(m.wParam), alarm = static_cast<int>(m.lParam);
    const auto* origin = m.payloadAs<RemoteOrigin>();
    int set = 0, unstored = 0;
    const int lines = table_.lineSlotsUsed();
    for (int i = 0; i < lines; ++i) {
        const LineView l = lineView(table_, i);
        if (!l.portOpen || l.webService()) continue;
        // The alarm interval is not sent when the normal one was refused. A line skipped here
        // enters neither counter, so the closing log line does not mention it.
        if (!bus_.setInterNor(l.port, l.hostAddress, normal) ||
            !bus_.setInterAlarm(l.port, l.hostAddress, alarm))
            continue;
        // Must run before the slot update, or the audit entry would show the new intervals as the
        // old ones. A change from 5/1 to 10/2 is recorded with "5/1" as its earlier value.
        const auto [name, before] = table_.read([&](const LineTableData& t) {
            const LineSlot& s = t.line(i);
            return std::pair{s.lineName,
                             std::to_string(s.recordNormal) + "/" + std::to_string(s.recordAlarm)};
        });
        updateLineSlot(table_, i, l.lineId, [&](LineSlot& s) {
            s.recordNormal = normal;
            s.recordAlarm = alarm;
        });
        state_.uploadInterval.store(normal);
        // A line whose host accepted the intervals but whose row was not written gets no audit
        // entry and is counted separately.
        if (!updateLineIntervals(i, l.lineId, normal, alarm)) {
            ++unstored;
            continue;
        }
        ++set;
        // The actor stays empty when the message carries no origin.
        store::Session db;
        if (db.open())
            store::appendAudit(db, {origin ? origin->actor : std::string(), store::audit::kIntervals,
                                    "线路 " + std::to_string(l.lineId) + " " + name, before,
                                    std::to_string(normal) + "/" + std::to_string(alarm)});
    }
    platform::logLine(
        "record intervals " + std::to_string(normal) + "/" + std::to_string(alarm) + " min set on " +
        std::to_string(set) + " lines" +
        (unstored ? "; " + std::to_string(unstored) + " more took them but could not store them" : ""));
}

// Writes the interval, pauses, then writes the enable flag, and goes to the database only after
// the host has accepted both. A closed port or a refusal of either write leaves the result at
// refused.
void CMyThread::onSetSmsSettings(const platform::Message& m) {
    const auto* r = requestOf<SmsRequest>(m, "MSG_SET_SMS_SETTINGS");
    if (!r) return;
    const LineView l = lineView(table_, r->line);
    int result = kResultRefused;
    if (l.portOpen && bus_.setGMSInter(r->port, r->hostAddress, r->interval)) {
        std::this_thread::sleep_for(pauses_.smsBetweenWrites);
        // Any non-zero flag is sent as 1, and the statement below stores the same 1, so host and
        // database agree on it.
        if (bus_.setGMSEnable(r->port, r->hostAddress, r->enabled != 0 ? 1 : 0)) {
            char sql[200];
            std::snprintf(sql, sizeof sql, "update  %s set GSMEnable='%d',GSMInter='%d'where lineid='%d';",
                          store::kLineTable, r->enabled != 0 ? 1 : 0, r->interval, l.lineId);
            result = storeStatement(sql, lineLabel(r->line) + " SMS settings") ? kResultDone : kResultFailed;
        }
    }
    platform::logLine(lineLabel(r->line) + " SMS settings: result " + std::to_string(result));
    state_.lineSetResult.store(result);
}

// The line comes from the shared state, not from the message. Reading the view before the check is
// harmless, because an invalid index just gives a default view.
void CMyThread::onAlarmOutputOff(const platform::Message&) {
    const int line = state_.lineCommandSlot.load();
    const LineView l = lineView(table_, line);
    if (!LineTable::validLine(line) || l.webService()) return;
    int ok = bus_.setAlarmring(l.port, l.hostAddress, 0);
    platform::logLine(lineLabel(line) + " alarm buzzer off" + (ok ? "" : ": the host did not answer"));
}

// Writes the name to the host only. Neither the slot nor the database is changed here, and the
// outcome appears only in the log.
void CMyThread::onSetDeviceName(const platform::Message& m) {
    const auto* r = requestOf<NameRequest>(m, "MSG_SET_DEVICE_NAME");
    if (!r) return;
    // Has to precede the device read below, which indexes the table with both values from the
    // request.
    if (!LineTable::validDevice({r->line, r->device})) {
        platform::logLine("device name: no device slot " + std::to_string(r->device) + " on " +
                          lineLabel(r->line));
        return;
    }
    const LineView l = lineView(table_, r->line);
    const DeviceSlot d = table_.device({r->line, r->device});
    // The converted string is a temporary that lives until the call returns, so its pointer must
    // not be stored for later use.
    int ok = bus_.setDeviceName(l.port, l.hostAddress, d.number, platform::toGbk(r->name).c_str());
    platform::logLine(lineLabel(r->line) + " device " + std::to_string(d.number) + " name written" +
                      (ok ? "" : ": the host did not accept it"));
}

namespace {

// Counts a phone request handled however its handler ends.
struct HandledMark {
    // A reference, so the count goes to the shared state. That state must outlive the handler's
    // scope.
    AcquisitionState& state;
    ~HandledMark() { state.phoneRequestsHandled.fetch_add(1); }
};

}  // namespace

void CMyThread::onDeletePhoneNumber(const platform::Message& m) {
    const auto* r = requestOf<PhoneRequest>(m, "MSG_DELETE_PHONE_NUMBER");
    // Stands before the first return, so a message without a record or with an invalid line is
    // counted too. The count rises when the handler's scope ends, after the host has answered and
    // the outcome is logged.
    HandledMark mark{state_};
    // The line travels in the message parameter, while the phone slot and number are in the
    // request record.
    const int line = static_cast<int>(m.lParam);
    if (!r || !LineTable::validLine(line)) return;
    const LineView l = lineView(table_, line);
    int ok = bus_.deletePhoneNum(l.port, l.hostAddress, r->slot);
    platform::logLine(lineLabel(line) + " phone " + std::to_string(r->slot) + " deleted" +
                      (ok ? "" : ": the host did not accept it"));
}

void CMyThread::onSetPhoneNumber(const platform::Message& m) {
    const auto* r = requestOf<PhoneRequest>(m, "MSG_SET_PHONE_NUMBER");
    HandledMark mark{state_};
    const int line = static_cast<int>(m.lParam);
    if (!r || !LineTable::validLine(line)) return;
    const LineView l = lineView(table_, line);
    // A closed port is reported to the operator in a message box and nothing is sent. The request
    // still counts as handled once the box call returns.
    if (!l.portOpen) {
        platform::messageBoxes().show(kPortNotOpenText, "");
        return;
    }
    int ok = bus_.setPhoneNum(l.port, l.hostAddress, r->slot, platform::toGbk(r->number).c_str());
    platform::logLine(lineLabel(line) + " phone " + std::to_string(r->slot) + " stored" +
                      (ok ? "" : ": the host did not accept it"));
}

}  // namespace acquisition
