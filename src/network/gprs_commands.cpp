/*
 * Carries out the web-service line's commands, changing the database first and the line table in
 * memory second. The checks return a text to show, or nullptr to go on. Saving and deleting open
 * their own session, run the statements from gprs_line, and then change the slot that webLine()
 * finds inside table.write. The device checks and the lookup request read that same slot, while
 * addWebDevice() works on the database alone.
 */
#include "gprs_commands.h"

#include "password_protect.h"
#include "web_messages.h"

#include "platform/log.h"
#include "store/session.h"

namespace network {

namespace {

// Returns the first web-service slot among those in use, or nullptr. The pointer leads into the
// table itself, so use it only inside the read or write callback that supplied t.
acquisition::LineSlot* webLine(acquisition::LineTableData& t) {
    for (int i = 0; i < t.lineSlotsUsed(); ++i)
        if (t.line(i).isWebService()) return &t.line(i);
    return nullptr;
}

// The cast lets both overloads share one search; that search only reads, and the result is const
// again.
const acquisition::LineSlot* webLine(const acquisition::LineTableData& t) {
    return webLine(const_cast<acquisition::LineTableData&>(t));
}

}  // namespace

const char* checkAddWebServiceLine() {
    store::Session db;
    // A database that does not open and a query that fails both end up as an empty optional, which
    // the next line tells apart from "no line yet".
    std::optional<bool> exists = db.open() ? webServiceLineExists(db) : std::nullopt;
    if (!exists) return kAddDatabaseErrorText;
    if (*exists) return kAlreadyThereText;
    return nullptr;
}

const char* checkLineFields(const WebLineSettings& l) {
    if (l.address == "0.0.0.0" || l.address.empty() || l.code.empty() || l.userName.empty() ||
        l.password.empty() || l.port <= 0)
        return kEnterSomethingText;
    return nullptr;
}

SaveOutcome saveWebServiceLine(acquisition::LineTable& table, const WebLineSettings& line, bool editMode) {
    store::Session db;
    // This tests the optional, not the value in it: only a line table that cannot be read stops
    // the save, whether or not a line is there.
    if (!db.open() || !webServiceLineExists(db)) return {false, kLineTableUnusableText};
    bool ok = editMode ? updateWebServiceLine(db, line) : insertWebServiceLine(db, line);
    if (!ok) {
        platform::logLine("web service: the line row was not stored: " + db.lastError());
        return {false, kAddFailedText};
    }
    // The row holds the packed name as stored; the slot takes the same text.
    store::Result r =
        db.query("select lineName from Clemvorlinetable where lineid=19 and EraseSign=0 limit 1;");
    const std::string packed = r.first().text(0);
    bool placed = table.write([&](acquisition::LineTableData& t) {
        acquisition::LineSlot* l = webLine(t);
        // Only adding may take a new slot, at the end of the used ones; a web-service slot that
        // already exists is filled again instead.
        if (!l && !editMode && t.lineCount < acquisition::kLineSlots) {
            l = &t.line(t.lineCount++);
            *l = acquisition::LineSlot{};
            l->lineId = acquisition::kWebServiceLineId;
            // The same values as the insert statement gives RecordNormal and RecordAlarm.
            l->recordNormal = l->recordAlarm = 1;
        }
        if (!l) return false;
        l->lineName = packed;
        // The serial-line fields have other meanings here: port carries the user id and
        // hostAddress the enabled flag, matching what the row stores in SerialPortNum and
        // ModularAddr.
        l->port = static_cast<int>(line.userId);
        l->hostAddress = line.enabled ? 1 : 0;
        l->portOpen = line.enabled ? 1 : 0;
        l->serviceAddress = line.address;
        l->servicePort = line.port;
        return true;
    });
    // The row is already stored at this point, so a missing slot is logged and the save still
    // counts as done.
    if (!placed) platform::logLine("web service: no free line slot; the line appears after the next reload");
    return {true, editMode ? kUpdatedText : kAddedText};
}

// Code, user name and password come out of the packed line name, the rest from the slot's own
// fields. A password that cannot be revealed is returned empty.
std::optional<WebLineSettings> webServiceLineOf(const acquisition::LineTable& table) {
    return table.read([](const acquisition::LineTableData& t) -> std::optional<WebLineSettings> {
        const acquisition::LineSlot* l = webLine(t);
        if (!l) return std::nullopt;
        PackedName p = unpackLineName(l->lineName);
        return WebLineSettings{l->portOpen != 0, l->serviceAddress, l->servicePort,
                               p.code,           p.userName,        revealPassword(p.password).value_or(""),
                               l->port};
    });
}

bool deleteWebServiceLine(acquisition::LineTable& table) {
    // The numbers are collected before anything is deleted, since the record tables and markers
    // are found through them. Number 0 is skipped as an unused slot.
    std::vector<int> numbers = table.read([](const acquisition::LineTableData& t) {
        std::vector<int> n;
        if (const acquisition::LineSlot* l = webLine(t))
            for (int d = 0; d < l->deviceSlotsUsed(); ++d)
                if (l->device(d).number != 0) n.push_back(l->device(d).number);
        return n;
    });
    bool ok = false;
    {
        store::Session db;
        ok = db.open() && deleteWebServiceLine(db, numbers);
    }
    // The slot is emptied whatever the statements returned; ok only goes back to the caller.
    table.write([](acquisition::LineTableData& t) {
        if (acquisition::LineSlot* l = webLine(t)) {
            // The slot stays in its place, empty, until the reload packs the table.
            *l = acquisition::LineSlot{};
        }
    });
    return ok;
}

const char* checkDeviceFields(const WebDevice& d, const acquisition::LineTable& table) {
    if (d.name.empty() || d.code.empty() || d.number == 0) return kEnterSomethingText;
    bool line = table.read([](const acquisition::LineTableData& t) { return webLine(t) != nullptr; });
    return line ? nullptr : kAddLineFirstText;
}

std::optional<ListRequest> listRequestFor(const WebDevice& d, const acquisition::LineTable& table) {
    return table.read([&](const acquisition::LineTableData& t) -> std::optional<ListRequest> {
        const acquisition::LineSlot* l = webLine(t);
        if (!l) return std::nullopt;
        return ListRequest{l->serviceAddress, l->servicePort, unpackLineName(l->lineName).code, d.code,
                           d.number};
    });
}

const char* addWebDevice(const WebDevice& d) {
    store::Session db;
    if (!db.open()) return kDeviceInsertFailedText;
    std::optional<bool> exists = webDeviceExists(db, d.number, d.equipmentId);
    // A duplicate check that could not run counts as "not there", which leaves the outcome to the
    // insert.
    if (exists.value_or(false)) return kDeviceExistsText;
    if (!insertWebDevice(db, d)) return kDeviceInsertFailedText;
    return nullptr;
}

}  // namespace network
