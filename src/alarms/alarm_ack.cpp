/*
 * Reads the unacknowledged alarm records of one device and acknowledges them, first in the
 * database and then in the live line table. findAlarmTarget resolves the ids to slot indexes and
 * names, and the later steps work from that copy without holding the table. acknowledge runs
 * storeAcknowledgement and hands its result to finishAcknowledgement, which touches the alarm
 * output and the device slot only after a successful commit. A caller may also run those two
 * halves itself, in that order.
 */
#include "alarm_ack.h"

#include "alarm_controller.h"

#include "acquisition/messages.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "store/audit.h"
#include "store/records.h"
#include "store/session.h"
#include "store/tables.h"

#include <algorithm>
#include <cstdio>

namespace alarms {

namespace {

// Reads digits up to the first other character: "12a" gives 12, while "" and "-3" give 0. The
// check after each digit stops the loop above 1000000, so the value never passes 10000009 and
// cannot overflow an int.
int leadingNumber(std::string_view text) {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > 1'000'000) break;
    }
    return value;
}

std::string oneDecimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%0.1f", v);
    return text;
}

}  // namespace

// The two channels are tested separately, so one sign can yield both texts. Within a channel the
// low limit wins if both bits are set. The refilled note is only added behind a limit text, never
// alone.
std::string alarmEventText(std::string_view alarmSign) {
    const int bits = leadingNumber(alarmSign);
    std::string text;
    if (bits & store::records::kChannel1Low)
        text += "通道一下限超标  ";
    else if (bits & store::records::kChannel1High)
        text += "通道一上限超标  ";
    if (bits & store::records::kChannel2Low)
        text += "通道二下限超标  ";
    else if (bits & store::records::kChannel2High)
        text += "通道二上限超标  ";
    if (!text.empty() && store::records::isRefilledSign(alarmSign)) text += store::records::kRefilledNote;
    return text;
}

// The ids are filled in before the lookup, so a target that is not found still says what was asked
// for. Names are copied inside the read, but the slot indexes can go stale once it ends, which is
// why markAcknowledged compares the ids again.
AlarmTarget findAlarmTarget(const acquisition::LineTable& table, int lineId, int number) {
    return table.read([&](const acquisition::LineTableData& t) {
        AlarmTarget r;
        r.lineId = lineId;
        r.number = number;
        const acquisition::SlotRef at = t.findDevice(lineId, number);
        if (!at.valid()) return r;
        r.line = at.line;
        r.device = at.device;
        r.lineName = t.line(at.line).lineName;
        r.deviceName = t.device(at).deviceName;
        return r;
    });
}

std::string alarmListCaption(const AlarmTarget& t) {
    if (!t.found()) return kAlarmListCaption;
    return std::string(kAlarmListCaption) + " 设备名:" + t.deviceName + "  所在线路:" + t.lineName;
}

std::vector<AlarmListRow> readAlarmList(const AlarmTarget& target) { return readAlarmListOf(target).rows; }

AlarmListRead readAlarmListOf(const AlarmTarget& target) {
    AlarmListRead read;
    if (!target.found()) {
        // No device means nothing to list, which counts as a successful read of an empty list and
        // not as a database failure.
        read.read = true;
        return read;
    }
    store::Session db;
    if (!db.open()) return read;
    store::Result r = store::records::unacknowledgedAlarms(
        db, acquisition::recordTableNumber(target.lineId, target.number));
    read.read = r.ok;
    std::vector<AlarmListRow>& rows = read.rows;
    for (const store::Row& row : r.rows) {
        AlarmListRow out;
        // Taken before the push, so the first row gets 0 + 1 = 1 and the numbering follows the
        // order of the query result.
        out.position = static_cast<int>(rows.size()) + 1;
        out.time = row.text(store::record_col::RecordDataTime);
        out.channel1 = oneDecimal(row.toDouble(store::record_col::CHL1));
        out.channel2 = oneDecimal(row.toDouble(store::record_col::CHL2));
        out.event = alarmEventText(row.text(store::record_col::AlarmSign));
        rows.push_back(std::move(out));
    }
    return read;
}

// The result starts as NotStored, so every early return reports a failure without setting
// anything.
AckResult storeAcknowledgement(const AlarmTarget& t, const std::string& userName, const std::string& note,
                               const std::string& origin) {
    AckResult result;
    store::Session db;
    if (!db.open()) return result;
    // The audit table is created ahead of the transaction, because on databases where creating a
    // table commits implicitly it would otherwise split the update from its audit row.
    if (!db.exec(store::createAuditTableStatement()) || !db.exec("start transaction;")) return result;
    char sql[200];
    std::snprintf(
        sql, sizeof sql,
        "update %s set AlarmGetSign=0  where DeviceNumber = %d and LineID=%d and DeviceEraseSign=0;",
        store::kDeviceTable, t.number, t.lineId);
    // Stays empty if the device update fails, which also skips the audit row and leads to the
    // rollback. A count of 0 is still a value, so a device without open records is audited and
    // committed as well.
    std::optional<std::uint64_t> records;
    if (db.exec(sql))
        records = store::records::acknowledgeAlarms(db, acquisition::recordTableNumber(t.lineId, t.number),
                                                    userName, note);
    // The acknowledgement and its audit row (with the note) are stored together or not at all.
    bool audited =
        records && store::appendAuditInTransaction(db, {userName, store::audit::kAlarmAck,
                                                        origin + "设备 " + std::to_string(t.lineId) + ":" +
                                                            std::to_string(t.number) + " " + t.deviceName,
                                                        std::to_string(*records) + "条报警", note});
    if (!records || !audited || !db.exec("commit;")) {
        // Fetched before the rollback, since running another statement may replace the error text.
        std::string why = db.lastError();
        db.exec("rollback;");
        platform::logLine("alarm acknowledgement of line " + std::to_string(t.lineId) + " device " +
                          std::to_string(t.number) + " not stored: " + why);
        return result;
    }
    result.outcome = AckOutcome::Acknowledged;
    result.records = *records;
    return result;
}

bool switchOffAlarmOutput(AckServices& s, int lineId) {
    const int slot = s.table.findLine(lineId);
    if (slot < 0) return false;
    // The message carries no parameters, so the slot has to be in the shared state before the post
    // for the acquisition thread to find it.
    s.state.lineCommandSlot.store(slot);
    return s.postToThread && s.postToThread(acquisition::MSG_ALARM_OUTPUT_OFF);
}

// Needs a found target, because its indexes are used to reach the slot before the ids are
// compared. Comparison and reset happen in one write, so no reload can come between them.
void markAcknowledged(acquisition::LineTable& table, const AlarmTarget& target) {
    table.write([&](acquisition::LineTableData& t) {
        acquisition::DeviceSlot& d = t.device({target.line, target.device});
        // The slots may have been reloaded meanwhile: only the same device.
        if (d.number != target.number || t.line(target.line).lineId != target.lineId) return;
        d.status = acquisition::DeviceStatus::Normal;
        d.alarmRaised = 0;
        d.alarmPendingSince.fill(0);
    });
}

AckResult acknowledge(AckServices& s, int lineId, int number, const std::string& userName,
                      const std::string& note) {
    AlarmTarget target = findAlarmTarget(s.table, lineId, number);
    // Returns without a box and without stopping the sound; only a target that was found reaches
    // finishAcknowledgement.
    if (!target.found()) return {AckOutcome::NoDevice, 0};
    return finishAcknowledgement(s, target, storeAcknowledgement(target, userName, note), userName);
}

AckResult finishAcknowledgement(AckServices& s, const AlarmTarget& target, const AckResult& result,
                                const std::string& userName) {
    const int lineId = target.lineId, number = target.number;
    if (result.outcome != AckOutcome::Acknowledged) {
        s.controller.stopSound();
        platform::messageBoxes().show(kAcknowledgeFailedText);
        return result;
    }
    platform::logLine("alarm acknowledged: line " + std::to_string(lineId) + " device " +
                      std::to_string(number) + " by " + userName + ", " + std::to_string(result.records) +
                      " records");
    platform::messageBoxes().show(kAcknowledgedText);
    switchOffAlarmOutput(s, lineId);
    // Done only now that the commit has succeeded, so the slot does not show Normal while its
    // records are still unacknowledged.
    markAcknowledged(s.table, target);
    s.controller.stopSound();
    return result;
}

}  // namespace alarms
