#include "device_row.h"

#include "store/session.h"
#include "store/tables.h"

#include <iterator>

namespace acquisition {

namespace {

constexpr std::string_view kColumnNames[] = {
    "DeviceNumber",       "DeviceName",      "LineID",        "deviceid",        "RoomID",
    "SqlRecord",          "DeviceProbeType", "AlarmGetSign",  "CHL1Enable",      "CHL2Enable",
    "CHL1Lower",          "CHL1Upper",       "CHL2Lower",     "CHL2Upper",       "RecordInter",
    "AlarmSoundDuration", "DownLastTime",    "DownTime3Hour", "SMSPhone3Enable", "SMSPhone3Number",
};
static_assert(std::size(kColumnNames) == device_row_col::count);

}  // namespace

std::string deviceRowStatement(std::string_view tail, std::string_view extraColumns) {
    std::string sql = "select ";
    for (std::string_view n : kColumnNames) {
        sql += n;
        sql += ',';
    }
    sql.pop_back();
    if (!extraColumns.empty()) {
        sql += ',';
        sql += extraColumns;
    }
    sql += std::string(" from ") + store::kDeviceTable + " ";
    sql += tail;
    sql += ';';
    return sql;
}

std::int64_t RowTimes::operator()(const store::RowView& row, int column) {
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

DeviceRow readDeviceRow(const store::RowView& r, int linePort, bool webService, RowTimes& times) {
    namespace c = device_row_col;
    DeviceRow d;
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

void fillDeviceSlot(DeviceSlot& d, DeviceRow&& c) {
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
    d.batteryState = BatteryState::Unknown;
    d.noAnswerCount = 0;
    d.reopenRequest = 0;
    d.alarmRaised = 0;
}

}  // namespace acquisition
