/*
 * Carries out the line operations against three places that have to agree: the line row in the
 * database, the line table in memory and the serial bus. Adding, changing the port and renaming
 * write the row and its audit row in one transaction and touch the line table only after the
 * commit. A host address change starts on the bus instead, because the host's answer decides
 * whether there is anything to record. Opening, closing and searching are only posted as messages
 * here, addressed by slot index and not by line id.
 */
#include "line_admin.h"

#include "com_ports.h"

#include "acquisition/messages.h"
#include "loggerbus/loggerbus.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/audit.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <cstdio>

namespace admin {

namespace {

using acquisition::LineSlot;
using acquisition::LineTableData;

// addLine and renameLine cut a name to this length before looking for duplicates, so the name
// compared is the name that will be stored.
constexpr std::size_t kLineNameChars = 120;

// The format must hold exactly one int conversion. The result is cut at 119 bytes, so text of open
// length, such as a line name, is appended by the caller and not passed through here.
std::string fmt(const char* format, int value) {
    char text[120];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string lineObject(int lineId, const std::string& name) {
    return "线路 " + std::to_string(lineId) + " " + name;
}

// A session with the line table created, as every step of the dialogs wants.
bool openWithLineTable(store::Session& db) {
    // False means only that no session could be opened, which callers report apart from a failing
    // statement.
    if (!db.open()) return false;
    db.exec(store::schema::createLineTable());
    return true;
}

// Runs the statements of one change and its audit row as one transaction.
template <class F>
bool inTransaction(store::Session& db, F&& change) {
    if (!db.exec("start transaction")) return false;
    // A change that returns false takes all its statements back, so a row is never kept without
    // its audit row.
    if (!change()) {
        db.exec("rollback");
        return false;
    }
    // The commit's own result is returned, so callers go on to the line table only when the server
    // accepted it.
    return db.exec("commit");
}

// reuse tells addLine whether the id belongs to a deleted row, which must be updated, or is new
// and needs an insert.
struct LineIdChoice {
    int lineId = 0;
    bool reuse = false;
};

// The id of the next line: the first deleted row's, else the count of lines
// in use plus one. The web-service line's 19 and ids still in use are
// passed over, so a count that counts line 19 cannot hand out a taken id.
std::optional<LineIdChoice> nextLineId(store::Session& db) {
    // A failed query ends the search with no id. Taken for an empty result, it would lead to an
    // insert although a deleted row may be waiting.
    store::Result erased =
        db.query(std::string("select * from ") + store::kLineTable + " where EraseSign=1;");
    if (!erased.ok) return std::nullopt;
    if (!erased.empty()) return LineIdChoice{erased.first().toInt(store::line_col::lineid), true};
    store::Result used =
        db.query(std::string("select * from ") + store::kLineTable + " WHERE  EraseSign='0';");
    if (!used.ok) return std::nullopt;
    auto taken = [&](int id) {
        if (id == acquisition::kWebServiceLineId) return true;
        for (const store::Row& r : used.rows)
            if (r.toInt(store::line_col::lineid) == id) return true;
        return false;
    };
    // With ids 1 and 3 in use the count gives 3, which is taken, so the scan below starts at 1 and
    // settles on 2. With 18 lines in use the count gives 19, the web-service line's id, and the
    // scan decides again.
    int id = static_cast<int>(used.rowCount()) + 1;
    if (!taken(id)) return LineIdChoice{id, false};
    // The scan is bounded at five times the slot count. When every id below that is taken the
    // caller gets no id and refuses the new line.
    for (id = 1; id < acquisition::kLineSlots * 5; ++id)
        if (!taken(id)) return LineIdChoice{id, false};
    return std::nullopt;
}

}  // namespace

std::string portMissingText(int port) { return fmt("COM串口%d不存在", port); }
std::string portUnusableText(int port) { return fmt("COM串口%d不存在或被占用", port); }
std::string portTakenText(int port) { return fmt("串口;%d 已经被其他线路占用", port); }
std::string portInUseText(int port, int lineId, const std::string& name) {
    return fmt("COM串口%d 已经被线路", port) + std::to_string(lineId) + "（" + name + "）占用";
}
std::string lineNameTakenText(const std::string& name) { return "线路名:" + name + " 重复，重新设置线路名"; }

int lineSlotOf(const acquisition::LineTable& table, int lineId) { return table.findLine(lineId); }

// Checks run from cheap to costly: free slot, port owner, port and host on the bus, then name and
// port in the database. The line slot is filled last, once the row is committed.
AddLineResult addLine(AdminContext& ctx, const NewLine& line) {
    AddLineResult result;
    // Every refusal goes through here, so the outcome and its message are always set together.
    auto refuse = [&](std::string text) {
        result.outcome = AddLineOutcome::Refused;
        result.notice = {std::move(text)};
        return result;
    };
    const int port = comNumber(line.comEntry);
    const std::string name = store::truncateChars(line.name, kLineNameChars);
    // A full line table is refused before the bus or the database is touched, as appendLine would
    // have no slot to fill.
    if (ctx.table.lineCount() >= acquisition::kLineSlots) return refuse(kAddLineFailedText);
    // A port another line has is named with that line before any probe: the
    // open would fail on the line's own handle and read as a missing port.
    {
        store::Session db;
        // Without a database this early check is skipped. The second session further down then
        // meets the same condition and reports NoDatabase.
        if (openWithLineTable(db)) {
            char sql[200];
            std::snprintf(sql, sizeof sql,
                          "select lineid,lineName from %s where SerialPortNum=%d and EraseSign=0;",
                          store::kLineTable, port);
            store::Result owner = db.query(sql);
            if (!owner.empty())
                return refuse(portInUseText(port, owner.first().toInt(0), owner.first().text(1)));
        }
    }
    // From here on the port is open, so every return before the line is stored has to close it
    // first.
    if (ctx.bus.openCom(port) == 0) return refuse(portMissingText(port));
    char clock[LOGGERBUS_CLOCK_TEXT_SIZE] = {};
    // Reading the clock serves as the probe that a host answers at this address on this port; the
    // time itself is not used.
    if (ctx.bus.getClock(port, line.moduleAddress, clock) != 1) {
        ctx.bus.closeCom(port);
        return refuse(kModuleErrorText);
    }

    store::Session db;
    if (!openWithLineTable(db)) {
        ctx.bus.closeCom(port);
        result.outcome = AddLineOutcome::NoDatabase;
        return result;
    }
    // Only lines in use count here, so the name of a deleted line can be given to a new one. The
    // name is bound as a parameter because it is the operator's free text.
    store::Result sameName = db.queryBound(
        std::string("select id from ") + store::kLineTable + " where lineName=? and EraseSign=0", {name});
    if (!sameName.empty()) {
        ctx.bus.closeCom(port);
        return refuse(lineNameTakenText(name));
    }
    char sql[400];
    std::snprintf(sql, sizeof sql, "select * from %s WHERE SerialPortNum = '%d' and EraseSign='0';",
                  store::kLineTable, port);
    if (!db.query(sql).empty()) {
        // The port is that of a line whose port is closed: it was opened
        // here only for the probe, so it is closed again.
        ctx.bus.closeCom(port);
        return refuse(portTakenText(port));
    }

    std::optional<LineIdChoice> id = nextLineId(db);
    // A missing id short-circuits to false, so the lambda can use id without checking it again.
    bool stored =
        id && inTransaction(db, [&] {
            bool ok;
            // The name is the one bound value in both statements. The update leaves columns it
            // does not list, such as RecordNormal and RecordAlarm, as the deleted line had them,
            // while the insert gives them 5 and 2.
            if (id->reuse) {
                std::snprintf(
                    sql, sizeof sql,
                    "update %s set "
                    "EraseSign=0,lineName=?,ComType=1,TCPIPPort=50000,HubIPAddr='192.168.1.100',"
                    "SerialPortNum=%d,scantimerInter=3,scantimerInterUpper=60,wired=0,ModularAddr=%d,"
                    "SqlRecord=0 where lineid=%d;",
                    store::kLineTable, port, line.moduleAddress, id->lineId);
                ok = db.execBound(sql, {name}).has_value();
            } else {
                std::snprintf(
                    sql, sizeof sql,
                    "insert into %s (EraseSign,lineid,lineName,ComType,TCPIPPort,HubIPAddr,SerialPortNum,"
                    "scantimerInter,scantimerInterUpper,wired,ModularAddr,RecordNormal,RecordAlarm,GSMEnable,"
                    "GSMInter,SqlRecord) values (0,%d,?,1,50000,'192.168.1.100',%d,3,60,0,%d,5,2,0,0,0);",
                    store::kLineTable, id->lineId, port, line.moduleAddress);
                ok = db.execBound(sql, {name}).has_value();
            }
            // The audit row is part of the transaction: if it cannot be appended, the line row is
            // rolled back too.
            return ok &&
                   store::appendAudit(db, {ctx.user, store::audit::kAddLine, lineObject(id->lineId, name), "",
                                           "COM" + std::to_string(port) + " 主机地址 " +
                                               std::to_string(line.moduleAddress)});
        });
    if (!stored) {
        platform::logLine("add line: not stored: " + db.lastError());
        ctx.bus.closeCom(port);
        return refuse(kAddLineFailedText);
    }

    result.outcome = AddLineOutcome::Added;
    result.lineId = id->lineId;
    // The port opened for the probe stays open and becomes the line's own, which is why the slot
    // starts with portOpen set.
    LineSlot added;
    added.lineName = name;
    added.lineId = id->lineId;
    added.port = port;
    added.wired = 1;
    added.portOpen = 1;
    added.hostAddress = line.moduleAddress;
    result.slot = ctx.table.appendLine(std::move(added));
    // The message carries no slot, so the slot is stored here before the post; in the other order
    // the receiver could pick up the previous value.
    ctx.state.lineCommandSlot.store(result.slot);
    if (ctx.post) ctx.post(platform::Message(acquisition::MSG_READ_LINE_SETTINGS));
    platform::logLine("line " + std::to_string(result.lineId) + " added on COM" + std::to_string(port));
    return result;
}

// Joins two sources: the slot gives the running state, the row gives the stored settings. A form
// can have a slot and still have found false, when the database or the row is not there.
LineForm readLineForm(AdminContext& ctx, int lineId) {
    LineForm form;
    form.slot = lineSlotOf(ctx.table, lineId);
    if (form.slot >= 0)
        ctx.table.read([&](const LineTableData& t) {
            const LineSlot& s = t.line(form.slot);
            form.portOpen = s.portOpen != 0;
            form.name = s.lineName;
        });
    store::Session db;
    if (!openWithLineTable(db)) return form;
    char sql[120];
    // There is no EraseSign condition, so the row of a deleted line is found as well.
    std::snprintf(sql, sizeof sql, "select * from %s WHERE lineid = '%d';", store::kLineTable, lineId);
    store::Result r = db.query(sql);
    if (r.empty()) return form;
    namespace c = store::line_col;
    const store::Row& row = r.first();
    form.found = true;
    // The slot's name wins; the row's name is used only when the line has no slot or its slot has
    // no name.
    if (form.name.empty()) form.name = row.text(c::lineName);
    form.tcpPort = row.toInt(c::TCPIPPort);
    form.hubAddress = row.text(c::HubIPAddr);
    form.updateInterval = row.toInt(c::scantimerInter);
    form.updateIntervalUpper = row.toInt(c::scantimerInterUpper);
    form.wired = row.toInt(c::wired);
    form.moduleAddress = row.toInt(c::ModularAddr);
    form.comPort = row.toInt(c::SerialPortNum);
    return form;
}

// An empty notice means the database could not be opened and nothing was changed.
Notice changeLinePort(AdminContext& ctx, int lineId, const std::string& comEntry, int wired) {
    const int port = comNumber(comEntry);
    const int slot = lineSlotOf(ctx.table, lineId);
    // togglePort raises this flag when it posts a close. Until it is 0 again the port may still be
    // held, so no change is accepted.
    if (ctx.state.portClosing.load() != 0) return {kPortClosingText};
    const bool open =
        slot >= 0 && ctx.table.read([&](const LineTableData& t) { return t.line(slot).portOpen != 0; });
    if (open) return {kCloseFirstText};
    // For a wired value other than 0 the port is opened and closed at once, just to learn whether
    // it can be had. With 0 the port is not tried.
    if (wired != 0) {
        if (ctx.bus.openCom(port) == 0) return {portUnusableText(port)};
        ctx.bus.closeCom(port);
    }
    store::Session db;
    if (!openWithLineTable(db)) return {};
    char sql[200];
    std::snprintf(sql, sizeof sql, "select SerialPortNum,wired,lineName from %s where lineid=%d;",
                  store::kLineTable, lineId);
    // Read before the update, as the audit row needs the old port, wired value and name.
    const store::Row old = db.query(sql).first();
    // The update writes the TCP port, hub address and both intervals too, so their stored values
    // are read here and written back unchanged.
    const LineForm form = readLineForm(ctx, lineId);
    std::snprintf(sql, sizeof sql,
                  "update %s set ComType=1,TCPIPPort=?,HubIPAddr=?,SerialPortNum=%d,scantimerInter=%d,"
                  "scantimerInterUpper=%d,wired=%d where lineid=%d;",
                  store::kLineTable, port, form.updateInterval, form.updateIntervalUpper, wired, lineId);
    bool ok = inTransaction(db, [&] {
        return db.execBound(sql, {form.tcpPort, form.hubAddress}).has_value() &&
               store::appendAudit(db, {ctx.user, store::audit::kEditLine, lineObject(lineId, old.text(2)),
                                       "COM" + old.text(0) + " wired " + old.text(1),
                                       "COM" + std::to_string(port) + " wired " + std::to_string(wired)});
    });
    if (!ok) return {kEditFailedText};
    // Follows the commit, so a failed update leaves the line table with the old port, in step with
    // the row.
    ctx.table.setLinePort(lineId, port, wired);
    return {kEditDoneText};
}

// The caption describes the state the posted message is meant to lead to, not one already reached.
// For a line without a slot nothing is posted.
std::string togglePort(AdminContext& ctx, int lineId) {
    const int slot = lineSlotOf(ctx.table, lineId);
    if (slot < 0) return kOpenPortCaption;
    const bool open = ctx.table.read([&](const LineTableData& t) { return t.line(slot).portOpen != 0; });
    if (open) {
        // Set before the post, so that changeLinePort refuses from this moment and not only once
        // the close is being handled.
        ctx.state.portClosing.store(1);
        if (ctx.post) ctx.post(platform::Message(acquisition::MSG_CLOSE_LINE_PORT, slot));
        return kOpenPortCaption;
    }
    if (ctx.post) ctx.post(platform::Message(acquisition::MSG_OPEN_LINE_PORT, slot));
    return kClosePortCaption;
}

Notice renameLine(AdminContext& ctx, int lineId, const std::string& newName, bool* renamed) {
    // Cleared first, so each early return reports "not renamed" without further code.
    if (renamed) *renamed = false;
    const std::string name = store::truncateChars(newName, kLineNameChars);
    store::Session db;
    if (!openWithLineTable(db)) return {};
    // Deleted rows and the line's own row count too.
    if (!db.queryBound(std::string("select id from ") + store::kLineTable + " where lineName=?", {name})
             .empty())
        return {lineNameTakenText(name)};
    char sql[120];
    std::snprintf(sql, sizeof sql, "select lineName from %s where lineid=%d;", store::kLineTable, lineId);
    // The old name goes into the audit row twice, in the object and as the value before, so it has
    // to be read before the update.
    const std::string old = db.query(sql).first().text(0);
    std::snprintf(sql, sizeof sql, "update %s set lineName=? where lineid=%d;", store::kLineTable, lineId);
    bool ok = inTransaction(db, [&] {
        return db.execBound(sql, {name}).has_value() &&
               store::appendAudit(db,
                                  {ctx.user, store::audit::kRenameLine, lineObject(lineId, old), old, name});
    });
    if (!ok) return {kRenameFailedText};
    ctx.table.renameLine(lineId, name);
    if (renamed) *renamed = true;
    return {kRenameDoneText};
}

// The address on the host is changed first and is not set back if the database fails. The caller's
// address and the slot then hold the new value, which the next bus call needs, while the notice
// says it was not stored.
Notice changeHostAddress(AdminContext& ctx, int lineId, const std::string& comEntry, int* currentAddress,
                         int newAddress) {
    const int port = comNumber(comEntry);
    if (ctx.bus.setHostAddr(port, *currentAddress, newAddress) == 0) return {kAddressRefusedText};
    // Kept for the audit row, since the next statement overwrites the caller's value.
    const int old = *currentAddress;
    *currentAddress = newAddress;
    const int slot = lineSlotOf(ctx.table, lineId);
    // A line without a slot still gets its row updated below.
    if (slot >= 0) ctx.table.setHostAddress(slot, newAddress);
    store::Session db;
    if (!openWithLineTable(db)) return {kAddressNotStoredText};
    char sql[120];
    std::snprintf(sql, sizeof sql, "Update  %s set ModularAddr='%d' where lineid='%d';", store::kLineTable,
                  newAddress, lineId);
    bool ok = inTransaction(db, [&] {
        return db.exec(sql) && store::appendAudit(db, {ctx.user, store::audit::kHostAddress,
                                                       lineObject(lineId, readLineForm(ctx, lineId).name),
                                                       std::to_string(old), std::to_string(newAddress)});
    });
    return {ok ? kAddressDoneText : kAddressNotStoredText};
}

int syncDownloadTimes(AdminContext& ctx) {
    // The host clocks are set by the acquisition thread; each device's newest
    // record time stays what its table holds, so that no minute it has not
    // stored is passed over.
    int devices = 0;
    // Counts devices whose line has its port open; devices of closed lines are left out of the
    // result.
    ctx.table.read([&](const LineTableData& t) {
        t.forEachDevice([&](const LineSlot& s, const acquisition::DeviceSlot&) {
            if (s.portOpen) ++devices;
        });
    });
    store::Session db;
    // Returns 0 without a database, whatever was counted above.
    if (!db.open()) return 0;
    const std::string nowText = store::formatDateTime(platform::toLocalTime(platform::clock().now()));
    store::appendAudit(db, {ctx.user, store::audit::kTimeSync, "全部线路", "", nowText});
    return devices;
}

DeleteLineResult deleteLine(AdminContext& ctx, int lineId) {
    DeleteLineResult result;
    store::Session db;
    // The result starts as NoDatabase, so it can be returned untouched here.
    if (!openWithLineTable(db)) return result;
    char sql[200];
    std::snprintf(sql, sizeof sql, "select *  from %s where lineid='%d' and EraseSign=0", store::kLineTable,
                  lineId);
    store::Result row = db.query(sql);
    if (row.empty()) {
        result.outcome = DeleteLineOutcome::RowMissing;
        result.notice = {kLineRowMissingText};
        return result;
    }
    // Port and name are taken now because the audit row, the bus and the line table need them
    // after the row has been flagged.
    const int port = row.first().toInt(store::line_col::SerialPortNum);
    const std::string name = row.first().text(store::line_col::lineName);
    std::snprintf(sql, sizeof sql, "select *  from %s where LineID='%d' and DeviceEraseSign=0",
                  store::kDeviceTable, lineId);
    store::Result devices = db.query(sql);
    std::string numbers;
    for (const store::Row& d : devices.rows) {
        const int number = d.toInt(store::device_col::DeviceNumber);
        // Each device has its own record table, named from the line id and the device number, so
        // both are needed before the device row is flagged.
        std::snprintf(sql, sizeof sql, "drop table if exists %s;",
                      store::recordTableName(acquisition::recordTableNumber(lineId, number)).c_str());
        db.exec(sql);
        std::snprintf(sql, sizeof sql, "update %s set DeviceEraseSign=1 where DeviceNumber=%d and LineID=%d;",
                      store::kDeviceTable, number, lineId);
        db.exec(sql);
        // Collects the device numbers for the audit row; devices 1, 2 and 5 give "1,2,5".
        numbers += (numbers.empty() ? "" : ",") + std::to_string(number);
    }
    result.devicesRemoved = static_cast<int>(devices.rowCount());
    std::snprintf(sql, sizeof sql, "delete from %s where LineID=%d;", store::kPhoneTable, lineId);
    db.exec(sql);
    std::snprintf(sql, sizeof sql, "update %s set EraseSign=1 where LineID=%d;", store::kRoomTable, lineId);
    db.exec(sql);
    // The row is flagged, not removed, which lets nextLineId hand its id to the next line added.
    std::snprintf(sql, sizeof sql, "update %s set EraseSign=1 where LineID=%d;", store::kLineTable, lineId);
    db.exec(sql);
    store::appendAudit(db, {ctx.user, store::audit::kDeleteLine, lineObject(lineId, name),
                            "COM" + std::to_string(port) + (numbers.empty() ? "" : " 设备 " + numbers), ""});
    // The database work ends here, so the session is not held open during the bus call below.
    db.close();

    ctx.bus.closeCom(port);
    // The slot is found by port, not by line id, and the number of devices removed is passed along
    // with it.
    ctx.table.removeLineOnPort(port, result.devicesRemoved);
    result.outcome = DeleteLineOutcome::Deleted;
    result.notice = {kLineDeletedText};
    platform::logLine("line " + std::to_string(lineId) + " deleted");
    return result;
}

Notice searchLine(AdminContext& ctx, int lineId) {
    const int slot = lineSlotOf(ctx.table, lineId);
    if (slot < 0) return {kNoLineSelectedText, kApplicationCaption};
    const bool open = ctx.table.read([&](const LineTableData& t) { return t.line(slot).portOpen != 0; });
    if (!open) return {kLinePortClosedText, kApplicationCaption};
    // The search is posted before the audit session is opened, so a database that does not open
    // costs the audit row but not the search.
    if (ctx.post) ctx.post(platform::Message(acquisition::MSG_SEARCH_DEVICES, slot));
    store::Session db;
    if (db.open())
        store::appendAudit(db, {ctx.user, store::audit::kSearchLine,
                                lineObject(lineId, readLineForm(ctx, lineId).name), "", ""});
    // An empty notice tells the caller that no refusal has to be shown.
    return {};
}

}  // namespace admin
