// The system row's settings that the system settings dialog edits: the
// system's name (the tree's root) and the remote server fields.
#pragma once

#include <optional>
#include <string>

namespace store {
class Session;
}

namespace maintenance {

inline constexpr const char* kSettingsSavedText = "系统设置成功";
inline constexpr const char* kPortNotNumberText = "请输入一个整数。";
inline constexpr const char* kSettingsNoDatabaseText = "系统设置未保存：数据库打开失败";
inline constexpr const char* kSettingsNotWrittenText = "系统设置未保存：写入数据库失败";

struct SystemSettings {
    std::string name;
    bool serverOpen = false;
    std::string serverAddress = "192.168.1.1";
    int serverPort = 5000;
};

// ServerOpen, ServerIP, ServerPort of the system row into `s`; false (and
// `s` unchanged) when there is no row or the query fails.
bool readServerSettings(store::Session& session, SystemSettings& s);

// Updates SystemName, ServerOpen, ServerIP and ServerPort (texts bound).
bool writeSystemSettings(store::Session& session, const SystemSettings& s);

// The same, each in a session of its own (the dialog runs them off the
// user-interface thread). loadServerSettings: false when nothing was read.
bool loadServerSettings(SystemSettings& s);
enum class SaveOutcome { Saved, NoDatabase, NotWritten };
SaveOutcome saveSystemSettings(const SystemSettings& s);
// What the dialog says after a save.
const char* saveOutcomeText(SaveOutcome outcome);

// The port field as a number: an optional sign and decimal digits only,
// within int; empty otherwise.
std::optional<int> parsePort(const std::string& text);

}  // namespace maintenance
