#include "configuration_load.h"

#include "acquisition/alarm_check.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/tables.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace station::core {

namespace {

using acquisition::DeviceSlot;
using acquisition::kDeviceSlots;
using acquisition::kGroupSlots;
using acquisition::kLineSlots;
using acquisition::LineTableData;

struct LineRows {
    store::Row line;
    std::vector<store::Row> groups;
    std::vector<store::Row> devices;
};

// A datetime column as a time; 0 when it does not read as one.
std::int64_t timeOf(const store::Row& row, int column) {
    auto t = row.toTime(static_cast<std::size_t>(column));
    if (!t) return 0;
    std::time_t v = platform::fromLocalTime(*t);
    return v == static_cast<std::time_t>(-1) ? 0 : v;
}

void fillDevice(DeviceSlot& d, const store::Row& r, int linePort, int lineId) {
    namespace c = store::device_col;
    if (lineId == acquisition::kWebServiceLineId) {
        d.devicePort = r.toInt(c::SMSPhone3Enable);
        d.serviceCode = r.text(c::SMSPhone3Number);
    } else {
        d.devicePort = linePort;
        d.serviceCode.clear();
    }
    d.number = static_cast<std::uint16_t>(r.toInt(c::DeviceNumber));
    d.deviceName = r.text(c::DeviceName);
    d.deviceLineId = r.toInt(c::LineID);
    d.deviceid = r.toInt(c::deviceid);
    d.groupId = r.toInt(c::RoomID);
    d.settingsRead = r.toInt(c::SqlRecord);
    d.probeType = r.toInt(c::DeviceProbeType);
    d.alarmGetSign = static_cast<std::uint8_t>(r.toInt(c::AlarmGetSign));
    d.enable1 = r.toInt(c::CHL1Enable);
    d.enable2 = r.toInt(c::CHL2Enable);
    d.lower1 = static_cast<float>(r.toDouble(c::CHL1Lower));
    d.upper1 = static_cast<float>(r.toDouble(c::CHL1Upper));
    d.lower2 = static_cast<float>(r.toDouble(c::CHL2Lower));
    d.upper2 = static_cast<float>(r.toDouble(c::CHL2Upper));
    d.recordInterval = r.toInt(c::RecordInter);
    d.alarmInterval = r.toInt(c::AlarmSoundDuration);
    d.lastRecordTime = timeOf(r, c::DownLastTime);
    d.nextAlarmRowTime = timeOf(r, c::DownTime3Hour);
    d.batteryState = acquisition::BatteryState::Unknown;
    d.noAnswerCount = 0;
    d.reopenRequest = 0;
    d.alarmRaised = 0;
}

}  // namespace

LoadReport loadConfiguration(store::Session& session, acquisition::LineTable& table, std::time_t now) {
    LoadReport report;
    report.opened = true;
    store::schema::runAll(session, store::schema::configurationLoadStatements());

    std::vector<LineRows> lines;
    store::Result lineRows = session.query(std::string("select * from ") + store::kLineTable + " where EraseSign=0;");
    for (const store::Row& row : lineRows.rows) {
        if (static_cast<int>(lines.size()) == kLineSlots) {
            ++report.droppedLines;
            continue;
        }
        LineRows l;
        l.line = row;
        int lineId = row.toInt(store::line_col::lineid);
        char sql[160];
        std::snprintf(sql, sizeof sql, "select * from %s WHERE LineID=%d and EraseSign=0;", store::kRoomTable, lineId);
        l.groups = session.query(sql).rows;
        std::snprintf(sql, sizeof sql, "select * from %s WHERE LineID=%d and DeviceEraseSign=0;", store::kDeviceTable,
                      lineId);
        l.devices = session.query(sql).rows;
        lines.push_back(std::move(l));
    }

    table.write([&](LineTableData& t) {
        t.lineCount = static_cast<int>(lines.size());
        t.totalDeviceCount = 0;
        t.lostData = false;
        // One oldest overdue time over all lines: the lost-data download
        // must reach back to the oldest gap of any line.
        t.oldestOverdue = now;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            namespace lc = store::line_col;
            const store::Row& row = lines[i].line;
            acquisition::LineSlot& slot = t.lines[i];
            slot.lineId = row.toInt(lc::lineid);
            slot.port = row.toInt(lc::SerialPortNum);
            slot.wired = row.toInt(lc::wired);
            slot.hostAddress = row.toInt(lc::ModularAddr);
            slot.recordNormal = row.toInt(lc::RecordNormal);
            slot.recordAlarm = row.toInt(lc::RecordAlarm);
            slot.lineSettingsRead = row.toInt(lc::SqlRecord);
            slot.serviceAddress = row.text(lc::HubIPAddr);
            slot.servicePort = row.toInt(lc::TCPIPPort);
            // The web-service line's switch is its port-open flag.
            if (slot.isWebService()) slot.portOpen = slot.hostAddress != 0 ? 1 : 0;
            // For the web-service line the name column carries its packed
            // settings; the web-service line reads them from there.
            slot.lineName = row.text(lc::lineName);
            t.databaseUpdateInterval = row.toInt(lc::scantimerInter);

            int groups = 0;
            for (const store::Row& g : lines[i].groups) {
                if (groups == kGroupSlots) {
                    ++report.droppedGroups;
                    continue;
                }
                acquisition::GroupSlot& gs = t.lines[i].groups[static_cast<std::size_t>(groups++)];
                gs.name = g.text(store::room_col::RoomName);
                gs.lineId = g.toInt(store::room_col::LineID);
                gs.groupId = g.toInt(store::room_col::roomid);
            }
            slot.groupCount = groups;

            int devices = 0;
            bool serial = slot.lineId != acquisition::kWebServiceLineId;
            for (const store::Row& r : lines[i].devices) {
                if (devices == kDeviceSlots) {
                    ++report.droppedDevices;
                    continue;
                }
                DeviceSlot& d = slot.devices[static_cast<std::size_t>(devices++)];
                fillDevice(d, r, slot.port, slot.lineId);
                if (serial && acquisition::wholeMinutes(d.lastRecordTime, now) >= d.recordInterval) {
                    t.lostData = true;
                    t.oldestOverdue = std::min<std::int64_t>(t.oldestOverdue, d.lastRecordTime);
                }
            }
            slot.deviceCount = devices;
            t.totalDeviceCount += devices;
        }
        if (t.databaseUpdateInterval == 0) t.databaseUpdateInterval = 3;
        ++t.generation;
        report.lines = t.lineCount;
        report.devices = t.totalDeviceCount;
    });

    if (report.droppedLines || report.droppedGroups || report.droppedDevices)
        platform::logLine("configuration: beyond the line table's slots, not loaded: " +
                          std::to_string(report.droppedLines) + " lines, " + std::to_string(report.droppedGroups) +
                          " groups, " + std::to_string(report.droppedDevices) + " devices");
    return report;
}

ReloadResult reloadConfiguration(acquisition::LineTable& table, std::time_t now) {
    ReloadResult result;
    {
        store::Session session;
        if (!session.open()) {
            platform::messageBoxes().show(kNoDatabaseText);
        } else {
            result.load = loadConfiguration(session, table, now);

            store::schema::ensureSystemRow(session);
            store::Result systemRows = session.query(std::string("select * from ") + store::kSystemTable + ";");
            const store::Row& sys = systemRows.first();
            result.system = {sys.text(store::system_col::SystemName), sys.text(store::system_col::CompanyName),
                             sys.text(store::system_col::URL)};

            store::schema::ensureAlarmDeviceRow(session);
            store::Result alarm = session.query(std::string("select * from ") + store::kAlarmDeviceTable + ";");
            const store::Row& a = alarm.first();
            result.alarmDevice = {a.toInt(store::alarm_device_col::COM), a.toInt(store::alarm_device_col::GMS),
                                  a.toInt(store::alarm_device_col::GMSTime)};
        }
    }
    result.alarm = readAlarmSettings();
    return result;
}

}  // namespace station::core
