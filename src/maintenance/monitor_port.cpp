#include "monitor_port.h"

#include "platform/paths.h"
#include "store/session.h"
#include "store/tables.h"

#include <cstdio>

namespace maintenance {

namespace {

// Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx), so a three-byte
// Chinese character counts once.
std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::vector<std::string> monitorPortChoices() {
    std::vector<std::string> names = platform::listPortNames();
    if (names.size() > 255) names.resize(255);
    if (names.empty()) names.push_back(kNoPortText);
    return names;
}

int portNumberOf(const std::string& text) {
    if (text.rfind("COM", 0) != 0) return 0;
    int n = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        // The limit is tested before the multiplication, so n stays at or below 1000009 and cannot
        // overflow. "COM12" gives 1, then 12; "COM3x" gives 0.
        if (text[i] < '0' || text[i] > '9' || n > 100000) return 0;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

bool writeMonitorPort(store::Session& session, int port) {
    return session.execBound(std::string("update ") + store::kLineTable + " set wired=?", {port}).has_value();
}

std::string machineCodeOf(store::Session& session, const std::string& number) {
    store::Result r = session.queryBound(
        std::string("select * from ") + store::kMachineCodeTable + " where Deviceid=?", {number});
    // A failed query and a missing row look the same to the caller: both give an empty string.
    return r.ok && !r.empty() ? r.first().text(store::machine_code_col::Machinecode) : std::string();
}

CodeOutcome storeMachineCode(store::Session& session, const std::string& number, const std::string& code) {
    if (codePoints(code) != kMachineCodeLength) return CodeOutcome::WrongLength;
    const std::string table = store::kMachineCodeTable;
    store::Result taken = session.queryBound("select * from " + table + " where Machinecode=?", {code});
    if (!taken.ok) return CodeOutcome::Failed;
    if (!taken.empty()) return CodeOutcome::Exists;
    // Replace semantics on the logger: its old row goes first.
    if (!session.execBound("delete from " + table + " where Deviceid=?", {number}))
        return CodeOutcome::Failed;
    return session.execBound("insert into " + table + " (Deviceid,LineID,Machinecode) values (?,1,?)",
                             {number, code})
               ? CodeOutcome::Stored
               : CodeOutcome::Failed;
}

std::string withNumber(const char* format, int n) {
    char b[256];
    std::snprintf(b, sizeof b, format, n);
    return b;
}

std::string withText(const char* format, const std::string& s) {
    std::string out = format;
    // The format must contain "%s": without it find gives npos and replace throws. Only the first
    // one is filled in.
    out.replace(out.find("%s"), 2, s);
    return out;
}

}  // namespace maintenance
