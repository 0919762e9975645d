/*
 * Reads the lines, groups and devices in use from the database into plain structures, then moves
 * them into the shared line table under a single write. loadConfiguration does both steps in a
 * session the caller has opened. A reload splits them: readReload does the slow database work in
 * its own session, and putReload fills the table or shows the failure. ConfigurationRows travels
 * between the two steps and is emptied by the second, so it can be put only once.
 */
#include "configuration_load.h"

#include "acquisition/alarm_check.h"
#include "acquisition/device_row.h"
#include "alarms/alarm_keys.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "store/audit.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/tables.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace station::core {

namespace {

using acquisition::DeviceSlot;
using acquisition::kDeviceSlots;
using acquisition::kGroupSlots;
using acquisition::kLineSlots;
using acquisition::LineTableData;

struct GroupConfig {
    std::string name;
    int lineId = 0, groupId = 0;
};

// One line row held outside the table, with its groups and devices. The order of the vectors
// becomes the slot order in putIntoTable.
struct LineConfig {
    std::string name;
    int lineId = 0, port = 0, wired = 0, hostAddress = 0, recordNormal = 0, recordAlarm = 0, settingsRead = 0;
    int updateInterval = 0;
    std::string serviceAddress;  // the web-service line's service
    int servicePort = 0;
    std::vector<GroupConfig> groups;
    std::vector<acquisition::DeviceRow> devices;
};

// Fills only the line's own fields; groups and devices are attached by the later queries in
// readConfigurationRows.
LineConfig readLine(const store::RowView& row) {
    namespace lc = store::line_col;
    LineConfig l;
    // For the web-service line the name column carries its packed settings;
    // that line reads them from here.
    l.name = row.text(lc::lineName);
    l.lineId = row.toInt(lc::lineid);
    l.port = row.toInt(lc::SerialPortNum);
    l.wired = row.toInt(lc::wired);
    l.hostAddress = row.toInt(lc::ModularAddr);
    l.recordNormal = row.toInt(lc::RecordNormal);
    l.recordAlarm = row.toInt(lc::RecordAlarm);
    l.settingsRead = row.toInt(lc::SqlRecord);
    l.updateInterval = row.toInt(lc::scantimerInter);
    l.serviceAddress = row.text(lc::HubIPAddr);
    l.servicePort = row.toInt(lc::TCPIPPort);
    return l;
}

// What a device slot learnt while the station ran (its state, its last
// values and when it was read): a reload gives it back to the same device
// (line id and number), whichever slot that lands in, and starts a device
// new to the slots unread.
struct RunState {
    acquisition::DeviceStatus status = acquisition::DeviceStatus::Stopped;
    float value1 = 0, value2 = 0;
    std::int64_t lastReadTime = 0;
    acquisition::PendingMinute alarmPendingSince{};
};

// Has to run before the slots are overwritten, since it reads the old occupants. If two slots hold
// the same line id and number, the one visited last wins.
std::map<std::pair<int, int>, RunState> runStates(const LineTableData& t) {
    std::map<std::pair<int, int>, RunState> out;
    t.forEachDevice([&](const acquisition::LineSlot&, const DeviceSlot& d) {
        out[{d.deviceLineId, d.number}] = {d.status, d.value1, d.value2, d.lastReadTime, d.alarmPendingSince};
    });
    return out;
}

// A device not found in the map gets a default RunState, which is written out in full so that
// nothing of the slot's previous occupant remains.
void restoreRunState(DeviceSlot& d, const std::map<std::pair<int, int>, RunState>& states) {
    auto found = states.find({d.deviceLineId, d.number});
    RunState r = found != states.end() ? found->second : RunState{};
    d.status = r.status;
    d.value1 = r.value1;
    d.value2 = r.value2;
    d.lastReadTime = r.lastReadTime;
    d.alarmPendingSince = r.alarmPendingSince;
}

// The slots of the loaded lines with this line id (normally one; two line
// rows in use with one id both get the id's groups and devices).
template <class F>
void forEachLineWithId(std::vector<LineConfig>& lines, int lineId, F&& f) {
    for (LineConfig& l : lines)
        if (l.lineId == lineId) f(l);
}

}  // namespace

// The lines of one load with their groups and devices, as the rows said.
struct ConfigurationRows {
    // Reading sets only opened and the dropped counts; lines and devices are counted in
    // putIntoTable.
    LoadReport report;
    std::vector<LineConfig> lines;
};

namespace {

// Expects an open session, which is why opened is set without a test. Lines are read first because
// groups and devices are attached by line id, and a device row also needs its line's port.
ConfigurationRows readConfigurationRows(store::Session& session) {
    ConfigurationRows rows;
    LoadReport& report = rows.report;
    std::vector<LineConfig>& lines = rows.lines;
    report.opened = true;
    // Missing tables are created before anything selects from them, and the indexes come after the
    // tables they belong to.
    store::schema::runAll(session, store::schema::configurationLoadStatements());
    session.exec(store::createAuditTableStatement());
    store::schema::addMissingIndexes(session);

    // One pass over each table, in row order, each row handed over as it
    // arrives; only what the slots take is kept.
    lines.reserve(kLineSlots);
    session.queryEach(std::string("select * from ") + store::kLineTable + " where EraseSign=0 order by id;",
                      [&](const store::RowView& row) {
                          // Rows come in id order, so the highest ids are the ones left out: of 22
                          // lines, the first 20 are kept and droppedLines becomes 2.
                          if (static_cast<int>(lines.size()) == kLineSlots) {
                              ++report.droppedLines;
                              return;
                          }
                          lines.push_back(readLine(row));
                      });
    // Without lines no group or device could be attached, so the remaining queries are skipped.
    if (!lines.empty()) {
        // Exact room for each line's devices.
        session.queryEach(std::string("select LineID, count(*) from ") + store::kDeviceTable +
                              " where DeviceEraseSign=0 group by LineID;",
                          [&](const store::RowView& row) {
                              // Capped because rows beyond the slots are not kept: a line with
                              // 1200 devices reserves 999.
                              auto count = static_cast<std::size_t>(std::min(row.toInt(1), kDeviceSlots));
                              forEachLineWithId(lines, row.toInt(0),
                                                [&](LineConfig& l) { l.devices.reserve(count); });
                          });
        session.queryEach(
            std::string("select * from ") + store::kRoomTable + " where EraseSign=0 order by id;",
            [&](const store::RowView& row) {
                // A group whose line was not loaded matches nothing and is not counted as dropped.
                // Where two lines share an id, a group too many is counted once for each full
                // line. The same holds for devices below.
                forEachLineWithId(lines, row.toInt(store::room_col::LineID), [&](LineConfig& l) {
                    if (static_cast<int>(l.groups.size()) == kGroupSlots) {
                        ++report.droppedGroups;
                        return;
                    }
                    l.groups.push_back({std::string(row.text(store::room_col::RoomName)),
                                        row.toInt(store::room_col::LineID),
                                        row.toInt(store::room_col::roomid)});
                });
            });
        acquisition::RowTimes times;
        session.queryEach(acquisition::deviceRowStatement("where DeviceEraseSign=0 order by id"),
                          [&](const store::RowView& row) {
                              forEachLineWithId(
                                  lines, row.toInt(acquisition::device_row_col::LineID), [&](LineConfig& l) {
                                      if (static_cast<int>(l.devices.size()) == kDeviceSlots) {
                                          ++report.droppedDevices;
                                          return;
                                      }
                                      // The port and the web-service flag come from the line
                                      // already read, not from the device row.
                                      l.devices.push_back(acquisition::readDeviceRow(
                                          row, l.port, l.lineId == acquisition::kWebServiceLineId, times));
                                  });
                          });
    }
    return rows;
}

// Moves names and devices out of `rows`, which is therefore spent afterwards. Slots past the new
// counts are not cleared; lineCount, groupCount and deviceCount say how far the new content
// reaches.
LoadReport putIntoTable(ConfigurationRows& rows, acquisition::LineTable& table, std::time_t now) {
    LoadReport report = rows.report;
    std::vector<LineConfig>& lines = rows.lines;
    table.write([&](LineTableData& t) {
        // Taken inside the write and before the loop, so the states are the latest ones and no
        // slot has been refilled yet.
        const std::map<std::pair<int, int>, RunState> before = runStates(t);
        t.lineCount = static_cast<int>(lines.size());
        t.totalDeviceCount = 0;
        // Both overdue fields start afresh with each load; the device loop sets them again if a
        // gap is found.
        t.lostData = false;
        // One oldest overdue time over all lines: the lost-data download
        // must reach back to the oldest gap of any line.
        t.oldestOverdue = now;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            LineConfig& l = lines[i];
            acquisition::LineSlot& slot = t.lines[i];
            slot.lineId = l.lineId;
            slot.port = l.port;
            slot.wired = l.wired;
            slot.hostAddress = l.hostAddress;
            slot.recordNormal = l.recordNormal;
            slot.recordAlarm = l.recordAlarm;
            slot.lineSettingsRead = l.settingsRead;
            slot.serviceAddress = std::move(l.serviceAddress);
            slot.servicePort = l.servicePort;
            // The web-service line's switch is its port-open flag.
            if (slot.isWebService()) slot.portOpen = slot.hostAddress != 0 ? 1 : 0;
            slot.lineName = std::move(l.name);
            // This field belongs to the whole table, so the value of the last line stands. With no
            // lines at all, the earlier value remains.
            t.databaseUpdateInterval = l.updateInterval;

            for (std::size_t g = 0; g < l.groups.size(); ++g) {
                acquisition::GroupSlot& gs = slot.groups[g];
                gs.name = std::move(l.groups[g].name);
                gs.lineId = l.groups[g].lineId;
                gs.groupId = l.groups[g].groupId;
            }
            slot.groupCount = static_cast<int>(l.groups.size());

            // Only devices on other lines than the web-service line are checked for overdue
            // records.
            bool serial = slot.lineId != acquisition::kWebServiceLineId;
            for (std::size_t j = 0; j < l.devices.size(); ++j) {
                DeviceSlot& d = slot.devices[j];
                acquisition::fillDeviceSlot(d, std::move(l.devices[j]));
                // Follows the fill, so the restored state is what finally stands in the slot. If a
                // device moves from slot 3 to slot 2 because one before it was deleted, it still
                // finds its own values under its line id and number.
                restoreRunState(d, before);
                // With an interval of 30, a last record 35 whole minutes ago is overdue, and so is
                // one exactly 30 minutes ago. If two devices last recorded 2400 and 3600 seconds
                // ago are both overdue, oldestOverdue ends at now - 3600.
                if (serial && acquisition::wholeMinutes(d.lastRecordTime, now) >= d.recordInterval) {
                    t.lostData = true;
                    t.oldestOverdue = std::min<std::int64_t>(t.oldestOverdue, d.lastRecordTime);
                }
            }
            slot.deviceCount = static_cast<int>(l.devices.size());
            t.totalDeviceCount += slot.deviceCount;
        }
        // Zero counts as not set and becomes 3.
        if (t.databaseUpdateInterval == 0) t.databaseUpdateInterval = 3;
        // Raised within the same write as the slots, so a reader that sees the new number also
        // sees the new content.
        ++t.generation;
        report.lines = t.lineCount;
        report.devices = t.totalDeviceCount;
    });

    // Logged after the write has ended, so the table is not held during the output.
    if (report.droppedLines || report.droppedGroups || report.droppedDevices)
        platform::logLine("configuration: beyond the line table's slots, not loaded: " +
                          std::to_string(report.droppedLines) + " lines, " +
                          std::to_string(report.droppedGroups) + " groups, " +
                          std::to_string(report.droppedDevices) + " devices");
    return report;
}

}  // namespace

// The session must already be open; the rows live only for this call.
LoadReport loadConfiguration(store::Session& session, acquisition::LineTable& table, std::time_t now) {
    ConfigurationRows rows = readConfigurationRows(session);
    return putIntoTable(rows, table, now);
}

// A failed open leaves `rows` null, which is the sign putReload goes by; system and alarmDevice
// then keep their defaults.
ReloadResult readReload() {
    ReloadResult result;
    {
        // The inner block ends the session before the settings file is read.
        store::Session session;
        if (session.open()) {
            result.rows = std::make_shared<ConfigurationRows>(readConfigurationRows(session));
            // Carries the opened flag and the dropped counts for now; putReload replaces it with
            // the final counts.
            result.load = result.rows->report;

            // Makes sure there is a row before the select, so that first() has one to give. The
            // alarm-device row below is handled the same way.
            store::schema::ensureSystemRow(session);
            // The result is kept in a named variable because `sys` is used as a reference after
            // the query.
            store::Result systemRows =
                session.query(std::string("select * from ") + store::kSystemTable + ";");
            const store::Row& sys = systemRows.first();
            result.system = {sys.text(store::system_col::SystemName),
                             sys.text(store::system_col::CompanyName), sys.text(store::system_col::URL)};

            store::schema::ensureAlarmDeviceRow(session);
            store::Result alarm =
                session.query(std::string("select * from ") + store::kAlarmDeviceTable + ";");
            const store::Row& a = alarm.first();
            result.alarmDevice = {a.toInt(store::alarm_device_col::COM),
                                  a.toInt(store::alarm_device_col::GMS),
                                  a.toInt(store::alarm_device_col::GMSTime)};
        }
    }
    // Stands outside the open check, so the alarm settings are read even without a database.
    result.alarm = alarms::readAlarmSettings();
    return result;
}

// Call it once for each readReload(). With null rows it shows the message and leaves both the
// table and result.load as they were.
void putReload(ReloadResult& result, acquisition::LineTable& table, std::time_t now) {
    if (!result.rows) {
        platform::messageBoxes().show(kNoDatabaseText);
        return;
    }
    result.load = putIntoTable(*result.rows, table, now);
    // The contents were moved out, so the shell is dropped. A second call with this result would
    // take the no-database branch instead of loading empty names.
    result.rows.reset();
}

// Reading happens on the calling thread, which therefore waits as long as the server does.
ReloadResult reloadConfiguration(acquisition::LineTable& table, std::time_t now) {
    ReloadResult result = readReload();
    putReload(result, table, now);
    return result;
}

}  // namespace station::core
