/*
 * Loads one device into a DeviceSettings and carries out the changes asked for on it.
 * readDeviceSettings fills the struct from the line table slot and then from the database row; the
 * functions that change the device take that struct, so its slot, lineId and number must still
 * name the same device. Rename and probe type change the row before the slot and the struct, while
 * setLogging commands the logger first and records the outcome afterwards. The limits path only
 * prepares data: checkLimits corrects or refuses, limitsRequest packs the fields, and the notice
 * functions turn a finished result code into text.
 */
#include "device_settings.h"

#include "line_admin.h"

#include "acquisition/device_row.h"
#include "acquisition/messages.h"
#include "loggerbus/loggerbus.h"
#include "platform/gbk.h"
#include "platform/log.h"
#include "store/audit.h"
#include "store/gaps.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <cmath>
#include <cstdio>

namespace admin {

namespace {

using acquisition::DeviceSlot;
using acquisition::LineSlot;
using acquisition::LineTableData;

// Counted in GBK, where a Chinese character takes two bytes, so seven of them fill the name.
// kDeviceNameSizeText spells out the same limit and has to change with it.
constexpr std::size_t kDeviceNameMaxBytes = 14;

std::string deviceObject(const DeviceSettings& d) {
    return "设备 " + std::to_string(d.lineId) + ":" + std::to_string(d.number) + " " + d.name;
}

}  // namespace

// Searches kProbeTypes by value, so type 2 gives index 1. The bound 3 is the length of that array
// and of kProbeTypeNames; a new type has to raise it too.
int probeTypeIndex(int probeType) {
    for (int i = 0; i < 3; ++i)
        if (kProbeTypes[i] == probeType) return i;
    return -1;
}

// State 4 has the same text as the fallback, which is why setLogging can use 4 for a state it does
// not know.
std::string batteryStateText(int state) {
    static const char* const kTexts[] = {"外接电源", "电量低", "电量适中", "电量足", "未知"};
    return state >= 0 && state <= 4 ? kTexts[state] : "未知";
}

// Works in two stages. The slot must exist, or the result is empty; the database row is optional,
// and without it the caller still gets the slot's values, with the row-only fields left at their
// defaults.
std::optional<DeviceSettings> readDeviceSettings(AdminContext& ctx, int code) {
    const int lineId = acquisition::lineIdOf(code);
    const int number = acquisition::deviceNumberOf(code);
    // The values are copied out inside the read, so nothing refers to the table once the lambda
    // has returned and the database work runs after it.
    std::optional<DeviceSettings> out =
        ctx.table.read([&](const LineTableData& t) -> std::optional<DeviceSettings> {
            const acquisition::SlotRef at = t.findDevice(lineId, number);
            if (!at.valid()) return std::nullopt;
            const LineSlot& s = t.line(at.line);
            const DeviceSlot& d = t.device(at);
            DeviceSettings r;
            r.slot = at;
            r.lineId = lineId;
            r.number = number;
            r.deviceid = d.deviceid;
            r.port = s.port;
            r.hostAddress = s.hostAddress;
            r.wired = s.wired;
            r.portOpen = s.portOpen != 0;
            r.name = d.deviceName;
            r.status = static_cast<int>(d.status);
            r.batteryVoltage = d.batteryVoltage;
            r.batteryReference = d.batteryReference;
            r.batteryState = static_cast<int>(d.batteryState);
            r.probeType = d.probeType;
            r.enable1 = d.enable1;
            r.enable2 = d.enable2;
            r.lower1 = d.lower1;
            r.upper1 = d.upper1;
            r.lower2 = d.lower2;
            r.upper2 = d.upper2;
            return r;
        });
    if (!out) return out;
    store::Session db;
    if (!db.open()) return out;
    // The row as the slots read it, then what only this dialog shows.
    enum : int {
        // The extra columns start where the shared device columns end, so this list must keep the
        // same order as the column names passed to deviceRowStatement below. A name added to only
        // one of them shifts the fields after it.
        CHL1Type = acquisition::device_row_col::count,
        CHL1Unit,
        CHL2Type,
        CHL2Unit,
        RecordInterUnit,
        SamplingInter,
        LCDOFFDelay,
        AlarmSoundEnable,
        AlarmSoundMonitorInter
    };
    char where[120];
    std::snprintf(where, sizeof where, "WHERE DeviceNumber = %d and LineID=%d and DeviceEraseSign=0", number,
                  lineId);
    acquisition::RowTimes times;
    bool found = false;
    db.queryEach(acquisition::deviceRowStatement(where,
                                                 "CHL1Type,CHL1Unit,CHL2Type,CHL2Unit,RecordInterUnit,"
                                                 "SamplingInter,LCDOFFDelay,AlarmSoundEnable,"
                                                 "AlarmSoundMonitorInter"),
                 [&](const store::RowView& row) {
                     // Only the first matching row counts; a second one would otherwise overwrite
                     // the fields.
                     if (found) return;
                     found = true;
                     const acquisition::DeviceRow d =
                         acquisition::readDeviceRow(row, out->port, out->webService(), times);
                     // Enables and limits from the row replace those copied from the slot. Name,
                     // status, battery and probe type keep the slot's values.
                     out->enable1 = d.enable1;
                     out->lower1 = d.lower1;
                     out->upper1 = d.upper1;
                     out->enable2 = d.enable2;
                     out->lower2 = d.lower2;
                     out->upper2 = d.upper2;
                     out->recordInter = d.recordInterval;
                     out->soundDuration = d.alarmInterval;
                     out->type1 = row.text(CHL1Type);
                     out->unit1 = row.text(CHL1Unit);
                     out->type2 = row.text(CHL2Type);
                     out->unit2 = row.text(CHL2Unit);
                     out->recordInterUnit = row.toInt(RecordInterUnit);
                     out->samplingInter = row.toInt(SamplingInter);
                     out->lcdOffDelay = row.toInt(LCDOFFDelay);
                     out->soundEnable = row.toInt(AlarmSoundEnable);
                     out->soundMonitorInter = row.toInt(AlarmSoundMonitorInter);
                 });
    return out;
}

// Works on a copy of the fields, so the caller gets the corrected values back even with a refusal.
// Range checks come before the order check of the same channel: upper 80 with lower 75 is first
// cut to 70 and refused, and the next attempt fails because 70 is below 75. Equal limits pass, as
// the comparisons are strict.
LimitCheck checkLimits(const LimitFields& in, int probeType) {
    LimitCheck c;
    c.corrected = in;
    LimitFields& f = c.corrected;
    // Copies c when it returns, so a field has to be corrected before this is called.
    auto refuse = [&](const char* text, const char* caption, int focus) {
        c.ok = false;
        c.notice = {text, caption};
        c.focus = focus;
        return c;
    };
    if (f.upper1 > 70) {
        f.upper1 = 70;
        return refuse("通道一上限最大值为:70", "通道一上限", 1004);
    }
    // Limits in the wrong order are refused as typed: a silent swap would
    // arm limits the operator never chose.
    if (f.upper1 < f.lower1) return refuse("下限不能大于上限", "通道一", 1004);
    // Channel 2 has its own range per probe type: 0 to 100 for type 4, at most 70 for type 2. Type
    // 1 has no range check here.
    if (probeType == 4) {
        if (f.upper2 > 100) {
            f.upper2 = 100;
            return refuse("通道二上限最大值为:100", "通道二上限", 1010);
        }
        if (f.lower2 < 0) {
            f.lower2 = 0;
            return refuse("通道二下限最小值为:0", "通道二下限", 1012);
        }
    } else if (probeType == 2 && f.upper2 > 70) {
        f.upper2 = 70;
        return refuse("通道二上限最大值为:70", "通道二上限", 1010);
    }
    // Runs for each probe type, so the channel 2 fields must be in order even for type 1.
    if (f.upper2 < f.lower2) return refuse("下限不能大于上限", "通道二", 1010);
    return c;
}

// Cuts toward zero on both sides: 25.59 gives 255 and -20.59 gives -205.
int limitTenths(double value) {
    // A hair toward the value's side keeps 2.3 (22.999... x 10) at 23.
    const double x = value * 10.0;
    return static_cast<int>(std::trunc(x + (x < 0 ? -1e-7 : 1e-7)));
}

acquisition::LimitsRequest limitsRequest(const DeviceSettings& d, int enable1, int enable2,
                                         const std::string& type1, const std::string& unit1,
                                         const std::string& type2, const std::string& unit2,
                                         const LimitFields& f) {
    acquisition::LimitsRequest r;
    r.line = d.slot.line;
    r.device = d.slot.device;
    r.lineId = d.lineId;
    // Another nonzero value is reduced to 1 before the narrowing; a plain cast would turn 256 into
    // 0.
    r.enable1 = static_cast<std::uint8_t>(enable1 != 0);
    r.enable2 = static_cast<std::uint8_t>(enable2 != 0);
    r.upper1Tenths = limitTenths(f.upper1);
    r.lower1Tenths = limitTenths(f.lower1);
    r.upper2Tenths = limitTenths(f.upper2);
    r.lower2Tenths = limitTenths(f.lower2);
    r.upper1 = static_cast<float>(f.upper1);
    r.lower1 = static_cast<float>(f.lower1);
    r.upper2 = static_cast<float>(f.upper2);
    r.lower2 = static_cast<float>(f.lower2);
    r.type1 = type1;
    r.unit1 = unit1;
    r.type2 = type2;
    r.unit2 = unit2;
    return r;
}

// Tick 0 has a text of its own, and the four-step turn begins at tick 1. Ticks 1 to 4 give two,
// three and four dots and then the empty text, and tick 5 starts again with two dots.
std::string limitProgressText(int tick) {
    static const char* const kTurn[] = {"设置中..", "设置中...", "设置中....", ""};
    if (tick <= 0) return "设置中.";
    return kTurn[(tick - 1) % 4];
}

// The turn starts at tick 0, so tick 3 is the empty text and tick 4 shows two dots again. A
// negative tick counts as 0, because a negative remainder would index before the array.
std::string clockProgressText(int tick) {
    static const char* const kTurn[] = {"正在同步时钟..", "正在同步时钟...", "正在同步时钟....", ""};
    return kTurn[(tick < 0 ? 0 : tick) % 4];
}

// Success gives an empty notice here, unlike clockResultNotice, which has a text for it. Codes
// without a case are empty too, so an empty notice alone does not tell that the work is finished.
Notice limitResultNotice(int result) {
    switch (result) {
        case acquisition::kResultDone: return {};
        case acquisition::kResultRefused: return {kLimitFailedText};
        case acquisition::kLimitResultPortClosed: return {kPortNotOpenText, kPortCaption};
        default: return {};
    }
}

Notice clockResultNotice(int result) {
    switch (result) {
        case acquisition::kResultDone: return {kClockDoneText};
        case acquisition::kResultRefused: return {kClockFailedText};
        case acquisition::kClockResultPortClosed: return {kPortNotOpenText, kPortCaption};
        default: return {};
    }
}

// Checks the input first, then changes row, gaps and audit in one transaction, and updates the
// slot and d only after the commit. *done becomes true only at the very end, so each early return
// leaves it false.
Notice renameDevice(AdminContext& ctx, DeviceSettings& d, const std::string& name, int number, bool* done) {
    *done = false;
    const std::size_t bytes = platform::gbkLength(name);
    if (bytes < 1 || bytes > kDeviceNameMaxBytes) return {kDeviceNameSizeText, kDeviceNameSizeCaption};
    if (number < 1 || number > 999) return {"设备地址必须在，（1-999）之间！", "设备地址"};
    store::Session db;
    if (!db.open()) return {kDeviceInfoFailedText};
    char sql[200];
    // Asked only for a new address, because with the old one the query would find the device's own
    // row.
    if (number != d.number) {
        // Another device of the line with that address would share its
        // record table.
        std::snprintf(sql, sizeof sql,
                      "select id from %s WHERE LineID = %d and DeviceNumber=%d and DeviceEraseSign=0;",
                      store::kDeviceTable, d.lineId, number);
        if (!db.query(sql).empty()) return {"设备地址 " + std::to_string(number) + " 已经存在", "设备地址"};
    }
    // ctx.post may be unset; the rename then goes on without the message.
    if (ctx.post)
        ctx.post(platform::Message(acquisition::MSG_SET_DEVICE_NAME, 0, 0,
                                   acquisition::NameRequest{name, d.slot.line, d.slot.device}));
    // The name is bound as a parameter instead of being printed into the statement, so quotes in
    // it cannot break the SQL. The where clause uses the old number, as the row still has it.
    std::snprintf(sql, sizeof sql,
                  "update %s set DeviceName=?,DeviceNumber=%d where DeviceNumber=%d and LineID=%d and "
                  "DeviceEraseSign=0;",
                  store::kDeviceTable, number, d.number, d.lineId);
    // The audit texts mention the address only when it changes: moving "A" from 3 to 5 records "A
    // 地址 3" and "A 地址 5".
    const std::string old = d.name + (number != d.number ? " 地址 " + std::to_string(d.number) : "");
    // The row, the device's open gaps (they follow its number) and the audit
    // row change together or not at all.
    if (!db.exec(store::gaps::createGapTable()) || !db.exec("start transaction"))
        return {kDeviceInfoFailedText};
    const std::optional<std::uint64_t> rows = db.execBound(sql, {store::truncateChars(name, 120)});
    // The chain stops at the first failure, so commit is reached only when one row was updated,
    // the gaps moved if the number changed, and the audit row was written.
    const bool ok =
        rows && *rows == 1 &&
        (number == d.number || store::gaps::moveOpenGaps(db, d.lineId, d.number, number)) &&
        store::appendAudit(db, {ctx.user, store::audit::kRenameDevice, deviceObject(d), old,
                                name + (number != d.number ? " 地址 " + std::to_string(number) : "")}) &&
        db.exec("commit");
    if (!ok) {
        platform::logLine("device " + std::to_string(acquisition::recordTableNumber(d.lineId, d.number)) +
                          " not renamed: " + (rows && *rows != 1 ? "its row is not there" : db.lastError()));
        // The log line above is built first, while lastError still belongs to the statement that
        // failed.
        db.exec("rollback");
        return {kDeviceInfoFailedText};
    }
    // Set after the commit, when the gaps already stand under the new number.
    if (number != d.number) ctx.state.gapListChanged.store(1);
    const int oldNumber = d.number;
    // The slot is addressed by its old number, which it holds until this lambda replaces it.
    ctx.table.updateDevice(d.slot, oldNumber, d.lineId, [&](DeviceSlot& s, LineSlot&) {
        s.deviceName = name;
        s.number = static_cast<std::uint16_t>(number);
    });
    d.name = name;
    d.number = number;
    *done = true;
    return {};
}

// The row is written first; if that fails, the slot and d keep the old type and *done stays false.
Notice setProbeType(AdminContext& ctx, DeviceSettings& d, int probeType, bool* done) {
    *done = false;
    store::Session db;
    char sql[200];
    std::snprintf(sql, sizeof sql, "Update  %s set DeviceProbeType=%d WHERE DeviceNumber = %d and LineID=%d;",
                  store::kDeviceTable, probeType, d.number, d.lineId);
    if (!db.open() || !db.exec(sql))
        return {kDeviceInfoFailedText, platform::kNoticeCaption, platform::BoxIcon::Warning};
    // Takes the old type from d, so it has to come before d.probeType is overwritten.
    store::appendAudit(db, {ctx.user, store::audit::kDeviceType, deviceObject(d), std::to_string(d.probeType),
                            std::to_string(probeType)});
    ctx.table.updateDevice(d.slot, d.number, d.lineId,
                           [&](DeviceSlot& s, LineSlot&) { s.probeType = probeType; });
    d.probeType = probeType;
    *done = true;
    return {};
}

// Creates the table if needed before asking, so the select also works on a database that has not
// stored a code yet. Gives an empty text when the database cannot be opened.
std::string readDeviceCode(int number) {
    store::Session db;
    if (!db.open()) return {};
    db.exec(store::schema::createDeviceCodeTable());
    char sql[120];
    std::snprintf(sql, sizeof sql, "select Device_Code from %s where DeviceID=%d;", store::kDeviceCodeTable,
                  number);
    return db.query(sql).first().text(0);
}

// The select serves two purposes: it decides between update and insert, and it supplies the old
// code for the audit row.
Notice storeDeviceCode(AdminContext& ctx, const DeviceSettings& d, const std::string& code) {
    store::Session db;
    if (!db.open()) return {kDeviceCodeFailedText, kApplicationCaption};
    db.exec(store::schema::createDeviceCodeTable());
    char sql[160];
    std::snprintf(sql, sizeof sql, "select Device_Code from %s where DeviceID=%d;", store::kDeviceCodeTable,
                  d.number);
    store::Result old = db.query(sql);
    // Cut once and used for both the statement and the audit row, so the two hold the same text.
    const std::string text = store::truncateChars(code, 60);
    bool ok;
    if (!old.empty()) {
        std::snprintf(sql, sizeof sql, "update %s set Device_Code=? where DeviceID=%d;",
                      store::kDeviceCodeTable, d.number);
        ok = db.execBound(sql, {text}).has_value();
    } else {
        std::snprintf(sql, sizeof sql, "insert into %s (DeviceID,Device_Code) values (%d,?);",
                      store::kDeviceCodeTable, d.number);
        ok = db.execBound(sql, {text}).has_value();
    }
    if (!ok) return {kDeviceCodeFailedText, kApplicationCaption};
    store::appendAudit(db, {ctx.user, store::audit::kDeviceCode, deviceObject(d), old.first().text(0), text});
    return {kDeviceCodeDoneText, kApplicationCaption};
}

// Names the line's host and not the device, since the clock belongs to the host. The new value is
// the PC's local time at this call, and there is no old value.
void auditClockSync(AdminContext& ctx, const DeviceSettings& d) {
    store::Session db;
    if (db.open())
        store::appendAudit(
            db, {ctx.user, store::audit::kClockSync, "线路 " + std::to_string(d.lineId) + " 主机", "",
                 store::formatDateTime(platform::clock().localNow())});
}

// Refuses at once when d says the port was closed; that is the state at the time d was read. After
// the logger has accepted the command, a failed read-back does not make the result a failure, it
// only leaves less battery data.
Notice setLogging(AdminContext& ctx, DeviceSettings& d, bool on, bool* done) {
    *done = false;
    if (!d.portOpen) return {kPortCannotOpenText, kPortCaption};
    if (ctx.bus.setRecording(d.port, d.hostAddress, d.number, on ? 1 : 0) != 1)
        return {on ? kStartFailedText : kStopFailedText};
    int state[LOGGERBUS_RECORD_STATE_COUNT] = {};
    // The state array is used only when the full count came back; a shorter answer counts as not
    // read.
    const bool read =
        ctx.bus.getRecording(d.port, d.hostAddress, d.number, state) == LOGGERBUS_RECORD_STATE_COUNT;
    const auto status = on ? acquisition::DeviceStatus::Normal : acquisition::DeviceStatus::Stopped;
    ctx.table.updateDevice(d.slot, d.number, d.lineId, [&](DeviceSlot& s, LineSlot&) {
        s.status = status;
        // After a start the old battery state no longer holds, so it is unknown until the
        // read-back below replaces it. After a stop without a read-back the old one stays.
        if (on) s.batteryState = acquisition::BatteryState::Unknown;
        if (read) {
            // A state outside 0 to 4 becomes 4, so the cast does not store a number without a
            // text.
            s.batteryState =
                static_cast<acquisition::BatteryState>(state[1] >= 0 && state[1] <= 4 ? state[1] : 4);
            // Divided by 1000.0 to keep the fraction: 3600 becomes 3.6.
            s.batteryVoltage = static_cast<float>(state[2] / 1000.0);
            s.batteryReference = static_cast<float>(state[3] / 1000.0);
        }
    });
    // Repeats the slot's changes on d, so the open dialog shows the same values without reading
    // the device again. A rule changed in the lambda above must change here too.
    d.status = static_cast<int>(status);
    if (on) d.batteryState = 4;
    if (read) {
        d.batteryState = state[1] >= 0 && state[1] <= 4 ? state[1] : 4;
        d.batteryVoltage = static_cast<float>(state[2] / 1000.0);
        d.batteryReference = static_cast<float>(state[3] / 1000.0);
    }
    store::Session db;
    // The logger has already switched, so a database that does not open does not change the
    // result.
    if (db.open())
        store::appendAudit(db, {ctx.user, on ? store::audit::kStartLogging : store::audit::kStopLogging,
                                deviceObject(d), on ? kStopText : kWorkText, on ? kWorkText : kStopText});
    *done = true;
    return {on ? kStartDoneText : kStopDoneText};
}

}  // namespace admin
