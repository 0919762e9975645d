/*
 * Adds and deletes devices and groups and renames groups on the operator's behalf. An operation
 * that goes through changes the database first, then appends the audit row and touches the line
 * table in memory last. Deleting usually only marks a row as erased, and adding takes over such a
 * row of the same line before it inserts a new one. The notice in the result is what the dialog
 * shows, and an empty notice from a check means that the operation may go on.
 */
#include "device_admin.h"

#include "line_admin.h"

#include "acquisition/device_row.h"
#include "acquisition/messages.h"
#include "acquisition/requests.h"
#include "platform/gbk.h"
#include "platform/log.h"
#include "store/audit.h"
#include "store/device_rows.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace admin {

namespace {

using acquisition::DeviceSlot;
using acquisition::GroupSlot;
using acquisition::LineSlot;
using acquisition::LineTableData;

// Counted in GBK bytes, not characters: 25 Chinese characters of two bytes each fill it.
constexpr std::size_t kDeviceNameMaxBytes = 50;

std::string deviceObject(int lineId, int number, const std::string& name) {
    return "设备 " + std::to_string(lineId) + ":" + std::to_string(number) + " " + name;
}
std::string groupObject(int roomId, const std::string& name) {
    return "分组 " + std::to_string(roomId) + " " + name;
}

// Counts characters by leaving out UTF-8 continuation bytes (10xxxxxx): "组1" has four bytes and
// counts as 2.
std::size_t utf8Chars(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Runs the room table's create statement before a group operation uses the table. Only a session
// that does not open makes it return false.
bool sessionWithRooms(store::Session& db) {
    if (!db.open()) return false;
    db.exec(store::schema::createRoomTable());
    return true;
}

// The length rule of a group name: its refusal, or empty.
Notice groupNameLengthRefusal(const std::string& name) {
    // The limit itself is allowed; an empty name gets its own text.
    const std::size_t chars = utf8Chars(name);
    if (chars == 0) return {kGroupEmptyText};
    if (chars > kGroupNameMaxChars) return {kGroupNameLengthText};
    return {};
}

// No group row of any line, deleted ones included, may have the name: its
// refusal, or empty.
Notice groupNameTakenRefusal(store::Session& db, const std::string& name) {
    store::Result same =
        db.queryBound(std::string("select id from ") + store::kRoomTable + " where RoomName=?", {name});
    // A failed query refuses as well, because without an answer the name cannot be taken as free.
    if (!same.ok) return {kGroupQueryFailedText};
    if (!same.empty()) return {groupExistsText(name)};
    return {};
}

}  // namespace

std::string deviceExistsText(const std::string& parent, int number) {
    return parent + " 下地址为 " + std::to_string(number) + " 的设备已经存在";
}
std::string groupExistsText(const std::string& name) { return name + " 分组名称已经存在"; }

std::string deleteDeviceRecordsQuestion(std::uint64_t records) {
    return "该设备有 " + std::to_string(records) +
           " 条数据记录。不勾选下面一项时，设备删除后这些记录仍保留在数据库中。确定删除该设备？";
}

// Checks the input, stores the row, reads it back and appends it to the line table as a slot. Name
// and number are checked before a session is opened, and nothing is written until the line is
// known to have room.
DeviceResult addDevice(AdminContext& ctx, const NewDevice& in) {
    DeviceResult result;
    const std::size_t bytes = platform::gbkLength(in.name);
    if (bytes < 1 || bytes > kDeviceNameMaxBytes) {
        result.notice = {kDeviceNameLengthText, kDeviceNameCaption};
        return result;
    }
    if (in.number < 1 || in.number > 999) {
        result.notice = {kDeviceAddressText, kDeviceAddressCaption};
        return result;
    }
    // The parent's code holds both ids. A group id of 0 puts the device directly under the line.
    const int lineId = acquisition::lineIdOf(in.parentCode);
    const int groupId = acquisition::groupIdOf(in.parentCode);
    const int slot = lineSlotOf(ctx.table, lineId);

    store::Session db;
    if (!db.open()) {
        result.outcome = AdminOutcome::NoDatabase;
        return result;
    }
    char sql[200];
    std::snprintf(sql, sizeof sql,
                  "select * from %s WHERE LineID = %d and DeviceNumber=%d and DeviceEraseSign=0;",
                  store::kDeviceTable, lineId, in.number);
    // Only rows in use are looked at, so the number of a deleted device can be given out again.
    if (!db.query(sql).empty()) {
        result.notice = {deviceExistsText(in.parentText, in.number), kDeviceNameCaption};
        return result;
    }
    // Has to come before the reads below, which use slot as an index into the table.
    if (slot < 0) {
        result.notice = {kNoLineSelectedText};
        return result;
    }
    // A full line is turned away before the database is changed; otherwise a row would be stored
    // that has no slot.
    const bool full = ctx.table.read(
        [&](const LineTableData& t) { return t.line(slot).deviceCount >= acquisition::kDeviceSlots; });
    if (full) return result;

    // Any erased row of the line will do, whatever number it had, since name, number and group are
    // overwritten.
    std::snprintf(sql, sizeof sql, "select * from %s WHERE  DeviceEraseSign=1 and LineID = %d ;",
                  store::kDeviceTable, lineId);
    store::Result erased = db.query(sql);
    int deviceid = 0;
    bool stored = false;
    if (!erased.empty()) {
        const store::Row& row = erased.first();
        deviceid = row.toInt(store::device_col::deviceid);
        // The row keeps its deviceid. SqlRecord=0 has the logger's settings read again, and
        // columns not named here, such as the limits, keep their old values until then.
        std::snprintf(sql, sizeof sql,
                      "update %s set deviceid=%d,DeviceEraseSign=0,LineID=%d,DeviceName=?,DeviceNumber=%d,"
                      "DownLastTime='2014-01-01 00:00:00',RoomID=%d,SqlRecord=0,AlarmGetSign=0 where id=%d;",
                      store::kDeviceTable, deviceid, lineId, in.number, groupId,
                      row.toInt(store::device_col::id));
        stored = db.execBound(sql, {store::truncateChars(in.name, 120)}).has_value();
        result.reused = true;
    } else {
        std::snprintf(sql, sizeof sql, "select * from %s WHERE  lineid='%d'and DeviceEraseSign='0';",
                      store::kDeviceTable, lineId);
        // The new deviceid is one more than the number of the line's rows in use: four rows give
        // 5.
        deviceid = static_cast<int>(db.query(sql).rowCount()) + 1;
        stored = store::insertDeviceRow(
            db, {deviceid, lineId, in.name, in.number, 10, 8, "2014-01-01 00:00:00", groupId});
    }
    // Leaves before the audit row and the slot, so a device that was not stored appears in
    // neither.
    if (!stored) {
        platform::logLine("add device: not stored: " + db.lastError());
        return result;
    }
    // The slot starts from the row, so a reused row's limits show at once,
    // and holds what a reload would make of it.
    std::snprintf(sql, sizeof sql, "where LineID = %d and DeviceNumber=%d and DeviceEraseSign=0", lineId,
                  in.number);
    // Reading back needs the line's port, which is held by the table and not by the device row.
    const int linePort = ctx.table.read([&](const LineTableData& t) { return t.line(slot).port; });
    std::optional<acquisition::DeviceRow> row;
    acquisition::RowTimes times;
    // The callback runs for each row found; the first one is kept and later ones are ignored.
    db.queryEach(acquisition::deviceRowStatement(sql), [&](const store::RowView& r) {
        if (!row)
            row = acquisition::readDeviceRow(r, linePort, lineId == acquisition::kWebServiceLineId, times);
    });
    // Written only after the row was stored. Its last two texts tell whether an erased row was
    // reused and whether the device went under a group or the line.
    store::appendAudit(
        db, {ctx.user, store::audit::kAddDevice, deviceObject(lineId, in.number, in.name),
             result.reused ? "复用已删除设备行" : "", groupId ? "分组 " + std::to_string(groupId) : "线路"});

    DeviceSlot d;
    if (row) {
        acquisition::fillDeviceSlot(d, std::move(*row));
    } else {  // stored, but not read back: what was stored
        d.devicePort = linePort;
        d.number = static_cast<std::uint16_t>(in.number);
        d.deviceName = store::truncateChars(in.name, 120);
        d.groupId = groupId;
        d.deviceid = deviceid;
        d.deviceLineId = lineId;
    }
    // Set for both ways of filling the slot, so a new device starts with an unknown battery state
    // even if its row was reused.
    d.batteryState = acquisition::BatteryState::Unknown;
    // The same number names the device's record table, see deviceRecordCount.
    d.viewKey = acquisition::recordTableNumber(lineId, in.number);
    result.slot = ctx.table.appendDevice(slot, std::move(d));
    // Calling an empty std::function would throw, hence the test of post. Without a valid slot
    // there is no device to announce to the acquisition thread.
    if (ctx.post && result.slot.valid())
        ctx.post(platform::Message(acquisition::MSG_DEVICE_ADDED, 0, 0,
                                   acquisition::DeviceAddedRequest{result.slot.line, result.slot.device}));
    result.outcome = AdminOutcome::Done;
    return result;
}

// Gives an empty optional only when the session does not open. A query without a result row counts
// as 0 records.
std::optional<std::uint64_t> deviceRecordCount(int code) {
    store::Session db;
    if (!db.open()) return std::nullopt;
    const std::string table = store::recordTableName(
        acquisition::recordTableNumber(acquisition::lineIdOf(code), acquisition::deviceNumberOf(code)));
    store::Result r = db.query("select count(*) from " + table);
    return r.empty() ? 0 : std::strtoull(r.first().text(0).c_str(), nullptr, 10);
}

// Works in the order records, device row, audit, line table. Rows of the web-service line are
// really deleted; those of other lines are only marked as erased, which lets addDevice reuse them.
DeviceResult deleteDevice(AdminContext& ctx, int code, bool dropRecords) {
    DeviceResult result;
    const int lineId = acquisition::lineIdOf(code);
    const int number = acquisition::deviceNumberOf(code);
    const int slot = lineSlotOf(ctx.table, lineId);
    // A line missing from the table stops the deletion before anything in the database is touched.
    if (slot < 0) {
        result.notice = {kDeviceNotDeletedRetryText};
        return result;
    }
    store::Session db;
    if (!db.open()) {
        result.outcome = AdminOutcome::NoDatabase;
        return result;
    }
    char sql[200];
    if (dropRecords) {
        std::snprintf(sql, sizeof sql, "drop table if exists %s;",
                      store::recordTableName(acquisition::recordTableNumber(lineId, number)).c_str());
        // The drop comes before the device row is changed, so if it fails the device is still
        // there and the operator can try again. A device without a record table passes because of
        // "if exists".
        if (!db.exec(sql)) {
            result.notice = {kRecordTableNotDroppedText};
            return result;
        }
        // Alarm rows go together with the records; when the records are kept, the alarms are kept
        // too.
        std::snprintf(sql, sizeof sql, "delete from %s where DeviceNumber=%d and LineID=%d;",
                      store::kAlarmTable, number, lineId);
        db.exec(sql);
    }
    std::snprintf(sql, sizeof sql,
                  "select DeviceName from %s where DeviceNumber=%d and LineID=%d and DeviceEraseSign=0",
                  store::kDeviceTable, number, lineId);
    // Must be read before the row is deleted or marked: the query finds only rows in use, and the
    // audit row needs the name.
    const std::string name = db.query(sql).first().text(0);
    if (lineId == acquisition::kWebServiceLineId)
        std::snprintf(sql, sizeof sql, "delete from %s where DeviceNumber=%d and LineID=%d",
                      store::kDeviceTable, number, lineId);
    else
        std::snprintf(sql, sizeof sql,
                      "update %s set DeviceEraseSign=1,SqlRecord=0 where DeviceNumber=%d and LineID=%d;",
                      store::kDeviceTable, number, lineId);
    if (!db.exec(sql)) {
        result.notice = {kDeviceNotDeletedText};
        return result;
    }
    store::appendAudit(db, {ctx.user, store::audit::kDeleteDevice, deviceObject(lineId, number, name), name,
                            dropRecords ? "" : "数据记录保留"});
    // Done last, so a device whose row could not be changed stays visible in the table.
    ctx.table.removeDevice(slot, number);
    result.outcome = AdminOutcome::Done;
    result.notice = {kDeviceDeletedText, platform::kNoticeCaption, platform::BoxIcon::None};
    return result;
}

// Follows the pattern of addDevice: an erased group row of the line is taken over if there is one,
// else a new row is inserted.
GroupResult addGroup(AdminContext& ctx, int lineItemCode, const std::string& name) {
    GroupResult result;
    result.notice = groupNameLengthRefusal(name);
    if (!result.notice.empty()) return result;
    const int lineId = acquisition::lineIdOf(lineItemCode);
    const int slot = lineSlotOf(ctx.table, lineId);
    if (slot < 0) {
        result.notice = {kNoLineSelectedText};
        return result;
    }
    store::Session db;
    if (!sessionWithRooms(db)) {
        result.outcome = AdminOutcome::NoDatabase;
        return result;
    }
    result.notice = groupNameTakenRefusal(db, name);
    if (!result.notice.empty()) return result;
    // The limit is checked before writing, so no group row is stored that the line has no slot
    // for.
    const int groups = ctx.table.read([&](const LineTableData& t) { return t.line(slot).groupCount; });
    if (groups >= acquisition::kGroupSlots) {
        result.notice = {kGroupAddFailedText};
        return result;
    }
    char sql[200];
    std::snprintf(sql, sizeof sql, "select * from %s where LineID=%d and EraseSign=1 order by id;",
                  store::kRoomTable, lineId);
    store::Result erased = db.query(sql);
    bool stored;
    if (!erased.empty()) {
        // The reused row keeps its roomid and with it the group's code. The statement orders by
        // id, so the oldest erased row is taken first.
        result.roomId = erased.first().toInt(store::room_col::roomid);
        std::snprintf(sql, sizeof sql, "update %s set RoomName=?,EraseSign=0 where id=%d;", store::kRoomTable,
                      erased.first().toInt(store::room_col::id));
        stored = db.execBound(sql, {name}).has_value();
    } else {
        std::snprintf(sql, sizeof sql, "select id from %s where LineID=%d and EraseSign=0;",
                      store::kRoomTable, lineId);
        result.roomId = lineId * 100 + static_cast<int>(db.query(sql).rowCount()) + 1;
        std::snprintf(sql, sizeof sql,
                      "insert into %s (RoomName,LineID,EraseSign,roomid) values (?,%d,0,%d);",
                      store::kRoomTable, lineId, result.roomId);
        stored = db.execBound(sql, {name}).has_value();
    }
    if (!stored) {
        result.notice = {kGroupAddFailedText};
        return result;
    }
    store::appendAudit(db, {ctx.user, store::audit::kAddGroup, groupObject(result.roomId, name), "", name});
    // The slot carries both the roomid and the code made from it, which later operations turn back
    // into the roomid.
    ctx.table.appendGroup(slot,
                          GroupSlot{name, lineId, acquisition::groupCode(result.roomId), result.roomId});
    result.outcome = AdminOutcome::Done;
    result.notice = {kGroupAddedText};
    return result;
}

// Finds the group by its old name, in the database as well as in the table; the code only supplies
// the roomid for the result and the audit row. This relies on a name occurring once over all
// lines, which groupNameTakenRefusal checks before a name is given.
GroupResult renameGroup(AdminContext& ctx, int code, const std::string& oldName, const std::string& name) {
    GroupResult result;
    result.roomId = acquisition::roomIdOf(code);
    // Must come before the check for a taken name, which would find the group's own row and report
    // the name as existing.
    if (name == oldName) {
        result.notice = {kGroupUnchangedText};
        return result;
    }
    result.notice = groupNameLengthRefusal(name);
    if (!result.notice.empty()) return result;
    store::Session db;
    if (!sessionWithRooms(db)) {
        result.outcome = AdminOutcome::NoDatabase;
        return result;
    }
    result.notice = groupNameTakenRefusal(db, name);
    if (!result.notice.empty()) return result;
    if (!db.execBound(std::string("update ") + store::kRoomTable + " set RoomName=? where RoomName=?",
                      {name, oldName})) {
        result.notice = {kGroupUpdateFailedText, kGroupUpdateFailedCaption};
        return result;
    }
    store::appendAudit(
        db, {ctx.user, store::audit::kRenameGroup, groupObject(result.roomId, oldName), oldName, name});
    ctx.table.renameGroup(oldName, name);
    result.outcome = AdminOutcome::Done;
    result.notice = {kGroupRenamedText};
    return result;
}

// Marks the group as erased and moves its devices directly under the line; no device is deleted.
GroupResult deleteGroup(AdminContext& ctx, int code) {
    GroupResult result;
    result.roomId = acquisition::roomIdOf(code);
    const int lineId = acquisition::lineIdOf(code);
    store::Session db;
    if (!sessionWithRooms(db)) {
        result.outcome = AdminOutcome::NoDatabase;
        return result;
    }
    char sql[200];
    std::snprintf(sql, sizeof sql, "select RoomName from %s where roomid=%d and LineID=%d and EraseSign=0;",
                  store::kRoomTable, result.roomId, lineId);
    // Read before the row is marked, because the query finds only groups in use and the audit row
    // needs the name.
    const std::string name = db.query(sql).first().text(0);
    std::snprintf(sql, sizeof sql, "update %s set EraseSign=1 where roomid=%d and LineID=%d;",
                  store::kRoomTable, result.roomId, lineId);
    db.exec(sql);
    // addGroup may give this roomid to another group later. Devices still carrying it would then
    // turn up in that group.
    std::snprintf(sql, sizeof sql, "update %s set RoomID=0 where RoomID=%d and LineID=%d;",
                  store::kDeviceTable, result.roomId, lineId);
    db.exec(sql);
    store::appendAudit(db,
                       {ctx.user, store::audit::kDeleteGroup, groupObject(result.roomId, name), name, ""});
    // The slot is looked up only here, so the group is erased in the database even when its line
    // is not in the table.
    const int slot = lineSlotOf(ctx.table, lineId);
    if (slot >= 0) ctx.table.removeGroup(slot, result.roomId);
    result.outcome = AdminOutcome::Done;
    result.notice = {kGroupDeletedText, platform::kNoticeCaption, platform::BoxIcon::None};
    return result;
}

}  // namespace admin
