// Opening and closing the line ports: 1178 at start-up, 1186/1187 from the
// edit-line dialog, 1188 at exit.
#include "acquisition_thread.h"

#include "platform/log.h"

#include <vector>

namespace acquisition {

namespace {

// A copy of what the handlers need from a line slot, so that bus calls, which can be slow, run
// after the table's lock is released.
struct PortOfLine {
    int line;
    int port;
    int lineId;
    int hostAddress;
    bool open;
};

std::vector<PortOfLine> linesInUse(const LineTable& table) {
    return table.read([](const LineTableData& t) {
        std::vector<PortOfLine> out;
        for (int i = 0; i < t.lineSlotsUsed(); ++i) {
            const LineSlot& l = t.line(i);
            out.push_back({i, l.port, l.lineId, l.hostAddress, l.portOpen != 0});
        }
        return out;
    });
}

}  // namespace

// A web-service line is never opened on the bus here: its open flag follows a nonzero hostAddress.
// For other lines the outcome goes to the table flag and, negated, to openFailed_, which
// retryUnopenedPort checks at each scan pass.
void CMyThread::onOpenPorts(const platform::Message&) {
    for (const PortOfLine& l : linesInUse(table_)) {
        bool open;
        if (l.lineId == kWebServiceLineId) {
            open = l.hostAddress != 0;  // the web-service switch
        } else {
            open = bus_.openCom(l.port) != 0;
            openFailed_[static_cast<std::size_t>(l.line)] = !open;
            platform::logLine(
                "line " + std::to_string(l.line + 1) + " COM" + std::to_string(l.port) +
                (open ? " opened" : " could not be opened; it is tried again at every scan pass"));
        }
        table_.setPortOpen(l.line, open);
    }
}

void CMyThread::onCloseLinePort(const platform::Message& m) {
    int line = static_cast<int>(m.wParam);
    if (!LineTable::validLine(line)) return;
    int port = table_.read([&](const LineTableData& t) { return t.line(line).port; });
    bus_.closeCom(port);
    table_.setPortOpen(line, false);
    openFailed_[static_cast<std::size_t>(line)] = false;  // closed on purpose: not retried
    // Cleared only after the port is closed and the table updated, so whoever sees 0 finds the
    // line already marked closed.
    state_.portClosing.store(0);
    platform::logLine("line " + std::to_string(line + 1) + " COM" + std::to_string(port) + " closed");
}

// A failed open changes neither the table flag nor openFailed_, so a line that onCloseLinePort
// closed on purpose does not become one the scan pass retries.
void CMyThread::onOpenLinePort(const platform::Message& m) {
    int line = static_cast<int>(m.wParam);
    if (!LineTable::validLine(line)) return;
    int port = table_.read([&](const LineTableData& t) { return t.line(line).port; });
    if (bus_.openCom(port)) {
        table_.setPortOpen(line, true);
        openFailed_[static_cast<std::size_t>(line)] = false;
        platform::logLine("line " + std::to_string(line + 1) + " COM" + std::to_string(port) + " opened");
    }
}

// Called by scanLine before it reads the line's devices, so a port opened here is used in the same
// pass.
void CMyThread::retryUnopenedPort(int line) {
    if (!LineTable::validLine(line) || !openFailed_[static_cast<std::size_t>(line)]) return;
    struct Port {
        bool open;
        int port;
    };
    Port p = table_.read([&](const LineTableData& t) {
        const LineSlot& l = t.line(line);
        return Port{l.portOpen != 0, l.port};
    });
    // The port was opened some other way since the failure: drop the mark and do not open it
    // twice.
    if (p.open) {
        openFailed_[static_cast<std::size_t>(line)] = false;
        return;
    }
    // Returning with openFailed_ still set is what brings the next attempt at the following pass.
    if (bus_.openCom(p.port) == 0) return;  // said once when it failed first
    openFailed_[static_cast<std::size_t>(line)] = false;
    table_.setPortOpen(line, true);
    platform::logLine("line " + std::to_string(line + 1) + " COM" + std::to_string(p.port) + " opened");
}

// Web-service lines are left out because onOpenPorts opens no COM port for them.
void CMyThread::onCloseAllPorts(const platform::Message&) {
    // The flags stay as they are: the station is ending.
    for (const PortOfLine& l : linesInUse(table_))
        if (l.open && l.lineId != kWebServiceLineId) bus_.closeCom(l.port);
    platform::logLine("all line ports closed");
}

}  // namespace acquisition
