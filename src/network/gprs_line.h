// The web-service (GPRS) line and its devices in the database: the packed
// line name, the line row, the device rows, and the delete. Statements only;
// the dialogs and the main window's commands call these.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace store {
class Session;
}

namespace network {

inline constexpr int kWebServiceComType = 100;
// Character positions of the packed line name (120 characters, spaces
// where nothing was typed, no terminators).
inline constexpr std::size_t kPackedNameChars = 120;
inline constexpr std::size_t kCodeAt = 16, kUserAt = 48, kPasswordAt = 80;
inline constexpr std::size_t kCodeChars = 32, kUserChars = 32;

struct PackedName {
    std::string name, code, userName, password;  // the password as stored (protected or plain)
};
// "GPRS" + code at 16 + user at 48 + stored password at 80; empty when a
// part is longer than its place.
std::optional<std::string> packLineName(const std::string& code, const std::string& userName,
                                        const std::string& storedPassword);
// The parts; trailing padding spaces are dropped.
PackedName unpackLineName(const std::string& packed);

struct WebLineSettings {
    bool enabled = true;  // "启用"
    std::string address;  // dotted IPv4
    int port = 80;
    std::string code, userName, password;  // password in plain text
    long userId = 0;
};

// Whether the line table has a web-service line (ComType 100); empty when
// the table cannot be read.
std::optional<bool> webServiceLineExists(store::Session& s);
// The line row of a new line, or the update of line 19 (name, port,
// address, user id, enabled flag), with the password protected. False when
// the password cannot be protected or the statement fails.
bool insertWebServiceLine(store::Session& s, const WebLineSettings& line);
bool updateWebServiceLine(store::Session& s, const WebLineSettings& line);
// The settings of a stored line 19 (the password revealed); empty when none.
std::optional<WebLineSettings> readWebServiceLine(store::Session& s);

// Deletes line 19, its device rows, their record tables and floor-plan
// markers; true when the last statement succeeded.
bool deleteWebServiceLine(store::Session& s, const std::vector<int>& deviceNumbers);

struct WebDevice {
    std::string name;
    std::string code;  // the device's code at the service ("地址编号")
    int number = 0;    // "设备地址"
    long equipmentId = 0;
};
// "select * from Clemvordevicetable where DeviceNumber=%d or SMSPhone3Enable=%d"
std::optional<bool> webDeviceExists(store::Session& s, int number, long equipmentId);
bool insertWebDevice(store::Session& s, const WebDevice& d);

}  // namespace network
