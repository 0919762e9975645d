// Small pieces the search, settings and download handlers share.
//
// Guarded writes into the line table for handlers that talk to the bus
// between reading a slot and writing its results: a configuration reload on
// the window's thread may have refilled the slots meanwhile, and a result
// must never land in another device's or line's slot.
#pragma once

#include "line_table.h"

#include "platform/log.h"
#include "platform/message_queue.h"
#include "store/session.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace acquisition {

// Runs f(device, line) under the write lock when device slot (line, device)
// still holds the device (number, deviceLineId); false otherwise.
template <class F>
bool updateDeviceSlot(LineTable& table, SlotRef ref, std::uint16_t number, int deviceLineId, F&& f) {
    return table.updateDevice(ref, number, deviceLineId, std::forward<F>(f));
}

// Runs f(line) under the write lock when line slot `line` still holds the
// line lineId; false otherwise.
template <class F>
bool updateLineSlot(LineTable& table, int line, int lineId, F&& f) {
    return table.updateLine(line, lineId, std::forward<F>(f));
}

// What the settings handlers need of a line slot, copied out.
struct LineView {
    int lineId = 0;
    int port = 0;
    int hostAddress = 0;
    bool portOpen = false;
    int wired = 0;
    int deviceCount = 0;
    int lineSettingsRead = 0;
    int recordNormal = 0;
    bool webService() const { return lineId == kWebServiceLineId; }
};

inline LineView lineView(const LineTable& table, int line) {
    if (!LineTable::validLine(line)) return {};
    return table.read([&](const LineTableData& t) {
        const LineSlot& l = t.line(line);
        return LineView{l.lineId,           l.port,        l.hostAddress,
                        l.portOpen != 0,    l.wired,       l.deviceSlotsUsed(),
                        l.lineSettingsRead, l.recordNormal};
    });
}

inline std::string lineLabel(int line) { return "line " + std::to_string(line + 1); }

// Runs one statement in a session of its own. False, with `what` and the
// server's reason logged, when the session or the statement failed: a
// handler must not call a change done that was not stored.
inline bool storeStatement(const std::string& sql, const std::string& what) {
    store::Session db;
    if (db.open() && db.exec(sql)) return true;
    platform::logLine(what + ": not stored in the database: " + db.lastError());
    return false;
}

// The request record a message carries; logged and null when it has none.
template <class T>
const T* requestOf(const platform::Message& m, const char* what) {
    const T* r = m.payloadAs<T>();
    if (!r) platform::logLine(std::string("acquisition: ") + what + " without its request record, ignored");
    return r;
}

}  // namespace acquisition
