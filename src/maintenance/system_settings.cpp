#include "system_settings.h"

#include "store/session.h"
#include "store/tables.h"

#include <charconv>

namespace maintenance {

// The name is not read here: s.name keeps whatever the caller had in it.
bool readServerSettings(store::Session& session, SystemSettings& s) {
    store::Result r = session.query(std::string("select * from ") + store::kSystemTable + ";");
    if (!r.ok || r.empty()) return false;
    namespace c = store::system_col;
    const store::Row& row = r.first();
    s.serverAddress = row.text(c::ServerIP);
    s.serverPort = row.toInt(c::ServerPort);
    s.serverOpen = row.toInt(c::ServerOpen) != 0;
    return true;
}

bool writeSystemSettings(store::Session& session, const SystemSettings& s) {
    // There is no where clause, so the values go into every row of the table.
    return session
        .execBound(std::string("update ") + store::kSystemTable +
                       " set SystemName=?, ServerOpen=?, ServerIP=?, ServerPort=?",
                   {s.name, s.serverOpen ? 1 : 0, s.serverAddress, s.serverPort})
        .has_value();
}

bool loadServerSettings(SystemSettings& s) {
    store::Session db;
    return db.open() && readServerSettings(db, s);
}

SaveOutcome saveSystemSettings(const SystemSettings& s) {
    store::Session db;
    if (!db.open()) return SaveOutcome::NoDatabase;
    return writeSystemSettings(db, s) ? SaveOutcome::Saved : SaveOutcome::NotWritten;
}

const char* saveOutcomeText(SaveOutcome outcome) {
    switch (outcome) {
        case SaveOutcome::Saved: return kSettingsSavedText;
        case SaveOutcome::NoDatabase: return kSettingsNoDatabaseText;
        case SaveOutcome::NotWritten: return kSettingsNotWrittenText;
    }
    return kSettingsNotWrittenText;
}

std::optional<int> parsePort(const std::string& text) {
    std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
    if (b == std::string::npos) return std::nullopt;
    std::string_view t(text.data() + b, e - b + 1);
    // from_chars accepts a minus but not a plus, so the plus is removed first: " +5000 " gives
    // 5000.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Parsing must reach the end of the text: "50a" stops at the a and is refused, as is a number
    // too large for int.
    if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
    return value;
}

}  // namespace maintenance
