// The configuration load: creates missing tables and fills the line table
// with the lines, groups and devices in use; the reload adds the system row,
// the alarm-device row and the alarm settings of ClemvorR.INI.
//
// Each table is read in one pass, its rows taken as they arrive into a
// compact form, and then put into the line table in one write, so readers
// see either the old or the new configuration, never a mixture.
#pragma once

#include "acquisition/line_table.h"
#include "alarms/alarm_keys.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace store {
class Session;
}

namespace station::core {

inline constexpr const char* kNoDatabaseText = "无法打开数据库";

struct SystemInfo {
    std::string systemName;  // text of the tree's root
    std::string companyName;
    std::string url;
};

struct AlarmDeviceSettings {
    int com = 0;
    int gms = 0;
    int gmsTime = 0;
};

struct LoadReport {
    bool opened = false;  // the database could be opened
    int lines = 0;
    int devices = 0;  // total over all lines
    // Rows beyond the table's 20 line, 99 group or 999 device slots.
    int droppedLines = 0, droppedGroups = 0, droppedDevices = 0;
};

// Runs the load in `session` (already open) and fills `table` at time now.
LoadReport loadConfiguration(store::Session& session, acquisition::LineTable& table, std::time_t now);

struct ConfigurationRows;

struct ReloadResult {
    LoadReport load;
    SystemInfo system;
    AlarmDeviceSettings alarmDevice;
    alarms::AlarmSettings alarm;
    // What readReload() read for the line table; null when the database
    // could not be opened, and once putReload() put it there.
    std::shared_ptr<ConfigurationRows> rows;
};

// The whole reload with its own session. When the database cannot be
// opened, "无法打开数据库" is shown, the slots keep their content and
// load.opened is false; the settings file is read either way.
ReloadResult reloadConfiguration(acquisition::LineTable& table, std::time_t now);

// The same in two steps, so that a server that does not answer holds only
// the thread that reads: readReload() touches neither the line table nor a
// window and runs on any thread; putReload() fills the slots at time now
// (the counts of load then hold what they took) or shows "无法打开数据库".
ReloadResult readReload();
void putReload(ReloadResult& result, acquisition::LineTable& table, std::time_t now);

// Scan period after a reload: ((devices + 10) / 10) x 30 s.
inline int scanPeriodForDevices(int devices) { return ((devices + 10) / 10) * 30000; }

}  // namespace station::core
