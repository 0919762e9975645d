#include "configuration_load.h"

#include "acquisition/alarm_check.h"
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

// What the load takes from a device row, kept until the one write into the
// line table: a few numbers and two texts instead of the row's 77 fields.
struct DeviceConfig {
    std::string name;
    std::string serviceCode;  // web-service line only
    int devicePort = 0;       // the equipment id on the web-service line
    int lineId = 0, deviceid = 0, groupId = 0, settingsRead = 0, probeType = 0;
    int enable1 = 0, enable2 = 0, recordInterval = 0, alarmInterval = 0;
    float lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;
    std::int64_t lastRecordTime = 0, nextAlarmRowTime = 0;
    std::uint16_t number = 0;
    std::uint8_t alarmGetSign = 0;
};

struct GroupConfig {
    std::string name;
    int lineId = 0, groupId = 0;
};

struct LineConfig {
    std::string name;
    int lineId = 0, port = 0, wired = 0, hostAddress = 0, recordNormal = 0, recordAlarm = 0, settingsRead = 0;
    int updateInterval = 0;
    std::string serviceAddress;  // the web-service line's service
    int servicePort = 0;
    std::vector<GroupConfig> groups;
    std::vector<DeviceConfig> devices;
};

// Local times of the rows to times; successive rows mostly share a date,
// so the calendar conversion runs once per date and hour.
class TimeReader {
public:
    // A datetime column as a time; 0 when it does not read as one.
    std::int64_t operator()(const store::RowView& row, int column) {
        auto t = row.toTime(static_cast<std::size_t>(column));
        if (!t) return 0;
        // Only a plain minute and second may be added to the hour's start.
        const bool plain = t->minute >= 0 && t->minute <= 59 && t->second >= 0 && t->second <= 59;
        if (plain && cached_ && t->year == hour_.year && t->month == hour_.month && t->day == hour_.day &&
            t->hour == hour_.hour)
            return hourStart_ + t->minute * 60 + t->second;
        std::time_t v = platform::fromLocalTime(*t);
        if (v == static_cast<std::time_t>(-1)) return 0;
        if (plain) {
            hour_ = *t;
            hourStart_ = v - t->minute * 60 - t->second;
            cached_ = true;
        }
        return v;
    }

private:
    bool cached_ = false;
    platform::LocalTime hour_{};
    std::int64_t hourStart_ = 0;
};

// The device columns the load reads, in the order of the query: a full
// station has thousands of device rows, and the other 57 fields of each made
// most of the load's time (on the server, the wire and in the client).
namespace loaded_device_col {
// clang-format off
enum : int {
    DeviceNumber, DeviceName, LineID, deviceid, RoomID, SqlRecord, DeviceProbeType, AlarmGetSign,
    CHL1Enable, CHL2Enable, CHL1Lower, CHL1Upper, CHL2Lower, CHL2Upper, RecordInter, AlarmSoundDuration,
    DownLastTime, DownTime3Hour, SMSPhone3Enable, SMSPhone3Number,
    count
};
constexpr std::string_view names[] = {
    "DeviceNumber", "DeviceName", "LineID", "deviceid", "RoomID", "SqlRecord", "DeviceProbeType", "AlarmGetSign",
    "CHL1Enable", "CHL2Enable", "CHL1Lower", "CHL1Upper", "CHL2Lower", "CHL2Upper", "RecordInter", "AlarmSoundDuration",
    "DownLastTime", "DownTime3Hour", "SMSPhone3Enable", "SMSPhone3Number",
};
// clang-format on
static_assert(std::size(names) == count);
}  // namespace loaded_device_col

std::string deviceLoadStatement() {
    std::string columns;
    for (std::string_view n : loaded_device_col::names) {
        if (!columns.empty()) columns += ',';
        columns += n;
    }
    return "select " + columns + " from " + store::kDeviceTable + " where DeviceEraseSign=0 order by id;";
}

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

DeviceConfig readDevice(const store::RowView& r, int linePort, bool webService, TimeReader& times) {
    namespace c = loaded_device_col;
    DeviceConfig d;
    if (webService) {
        d.devicePort = r.toInt(c::SMSPhone3Enable);
        d.serviceCode = r.text(c::SMSPhone3Number);
    } else {
        d.devicePort = linePort;
    }
    d.number = static_cast<std::uint16_t>(r.toInt(c::DeviceNumber));
    d.name = r.text(c::DeviceName);
    d.lineId = r.toInt(c::LineID);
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
    d.lastRecordTime = times(r, c::DownLastTime);
    d.nextAlarmRowTime = times(r, c::DownTime3Hour);
    return d;
}

void fillDevice(DeviceSlot& d, DeviceConfig&& c) {
    d.devicePort = c.devicePort;
    d.serviceCode = std::move(c.serviceCode);
    d.number = c.number;
    d.deviceName = std::move(c.name);
    d.deviceLineId = c.lineId;
    d.deviceid = c.deviceid;
    d.groupId = c.groupId;
    d.settingsRead = c.settingsRead;
    d.probeType = c.probeType;
    d.alarmGetSign = c.alarmGetSign;
    d.enable1 = c.enable1;
    d.enable2 = c.enable2;
    d.lower1 = c.lower1;
    d.upper1 = c.upper1;
    d.lower2 = c.lower2;
    d.upper2 = c.upper2;
    d.recordInterval = c.recordInterval;
    d.alarmInterval = c.alarmInterval;
    d.lastRecordTime = c.lastRecordTime;
    d.nextAlarmRowTime = c.nextAlarmRowTime;
    d.batteryState = acquisition::BatteryState::Unknown;
    d.noAnswerCount = 0;
    d.reopenRequest = 0;
    d.alarmRaised = 0;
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

std::map<std::pair<int, int>, RunState> runStates(const LineTableData& t) {
    std::map<std::pair<int, int>, RunState> out;
    for (int i = 0; i < std::min(t.lineCount, kLineSlots); ++i) {
        const acquisition::LineSlot& l = t.lines[static_cast<std::size_t>(i)];
        for (int j = 0; j < std::min(l.deviceCount, kDeviceSlots); ++j) {
            const DeviceSlot& d = l.devices[static_cast<std::size_t>(j)];
            if (d.number != 0)
                out[{d.deviceLineId, d.number}] = {d.status, d.value1, d.value2, d.lastReadTime,
                                                   d.alarmPendingSince};
        }
    }
    return out;
}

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

LoadReport loadConfiguration(store::Session& session, acquisition::LineTable& table, std::time_t now) {
    LoadReport report;
    report.opened = true;
    store::schema::runAll(session, store::schema::configurationLoadStatements());
    session.exec(store::createAuditTableStatement());
    store::schema::addMissingIndexes(session);

    // One pass over each table, in row order, each row handed over as it
    // arrives; only what the slots take is kept.
    std::vector<LineConfig> lines;
    lines.reserve(kLineSlots);
    session.queryEach(std::string("select * from ") + store::kLineTable + " where EraseSign=0 order by id;",
                      [&](const store::RowView& row) {
                          if (static_cast<int>(lines.size()) == kLineSlots) {
                              ++report.droppedLines;
                              return;
                          }
                          lines.push_back(readLine(row));
                      });
    if (!lines.empty()) {
        // Exact room for each line's devices.
        session.queryEach(std::string("select LineID, count(*) from ") + store::kDeviceTable +
                              " where DeviceEraseSign=0 group by LineID;",
                          [&](const store::RowView& row) {
                              auto count = static_cast<std::size_t>(std::min(row.toInt(1), kDeviceSlots));
                              forEachLineWithId(lines, row.toInt(0), [&](LineConfig& l) { l.devices.reserve(count); });
                          });
        session.queryEach(std::string("select * from ") + store::kRoomTable + " where EraseSign=0 order by id;",
                          [&](const store::RowView& row) {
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
        TimeReader times;
        session.queryEach(deviceLoadStatement(),
                          [&](const store::RowView& row) {
                              forEachLineWithId(lines, row.toInt(loaded_device_col::LineID), [&](LineConfig& l) {
                                  if (static_cast<int>(l.devices.size()) == kDeviceSlots) {
                                      ++report.droppedDevices;
                                      return;
                                  }
                                  l.devices.push_back(
                                      readDevice(row, l.port, l.lineId == acquisition::kWebServiceLineId, times));
                              });
                          });
    }

    table.write([&](LineTableData& t) {
        const std::map<std::pair<int, int>, RunState> before = runStates(t);
        t.lineCount = static_cast<int>(lines.size());
        t.totalDeviceCount = 0;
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
            t.databaseUpdateInterval = l.updateInterval;

            for (std::size_t g = 0; g < l.groups.size(); ++g) {
                acquisition::GroupSlot& gs = slot.groups[g];
                gs.name = std::move(l.groups[g].name);
                gs.lineId = l.groups[g].lineId;
                gs.groupId = l.groups[g].groupId;
            }
            slot.groupCount = static_cast<int>(l.groups.size());

            bool serial = slot.lineId != acquisition::kWebServiceLineId;
            for (std::size_t j = 0; j < l.devices.size(); ++j) {
                DeviceSlot& d = slot.devices[j];
                fillDevice(d, std::move(l.devices[j]));
                restoreRunState(d, before);
                if (serial && acquisition::wholeMinutes(d.lastRecordTime, now) >= d.recordInterval) {
                    t.lostData = true;
                    t.oldestOverdue = std::min<std::int64_t>(t.oldestOverdue, d.lastRecordTime);
                }
            }
            slot.deviceCount = static_cast<int>(l.devices.size());
            t.totalDeviceCount += slot.deviceCount;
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
