// A device row of Clemvordevicetable as the line table takes it, decoded in
// one place: the configuration load, adding a device and the device
// settings dialog read the same columns the same way.
//
//   session.queryEach(deviceRowStatement("where DeviceEraseSign=0 order by id"),
//                     [&](const store::RowView& r) { rows.push_back(readDeviceRow(r, port, false, times));
//                     });
//   fillDeviceSlot(slot, std::move(rows[i]));
#pragma once

#include "line_table.h"

#include "platform/clock.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace store {
class RowView;
}

namespace acquisition {

// The columns the slots take, in the order of deviceRowStatement(): a full
// station has thousands of device rows, and the other 57 fields of each
// made most of the load's time (on the server, the wire and in the client).
// A statement may select more columns after these (from index count on).
namespace device_row_col {
// clang-format off
enum : int {
    DeviceNumber, DeviceName, LineID, deviceid, RoomID, SqlRecord, DeviceProbeType, AlarmGetSign,
    CHL1Enable, CHL2Enable, CHL1Lower, CHL1Upper, CHL2Lower, CHL2Upper, RecordInter, AlarmSoundDuration,
    DownLastTime, DownTime3Hour, SMSPhone3Enable, SMSPhone3Number,
    count
};
// clang-format on
}  // namespace device_row_col

// "select <the columns>[,extra] from Clemvordevicetable <tail>"; tail holds
// the where and order clauses (numbers only, formatted by the caller).
std::string deviceRowStatement(std::string_view tail, std::string_view extraColumns = {});

// What a slot takes from a device row: a few numbers and two texts instead
// of the row's 77 fields.
struct DeviceRow {
    std::string name;
    std::string serviceCode;  // web-service line only
    int devicePort = 0;       // the line's port; the equipment id on the web-service line
    int lineId = 0, deviceid = 0, groupId = 0, settingsRead = 0, probeType = 0;
    int enable1 = 0, enable2 = 0, recordInterval = 0, alarmInterval = 0;
    float lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;
    std::int64_t lastRecordTime = 0, nextAlarmRowTime = 0;
    std::uint16_t number = 0;
    std::uint8_t alarmGetSign = 0;
};

// Local times of the rows to times; successive rows mostly share a date,
// so the calendar conversion runs once per date and hour.
class RowTimes {
public:
    // A datetime column as a time; 0 when it does not read as one.
    std::int64_t operator()(const store::RowView& row, int column);

private:
    bool cached_ = false;
    platform::LocalTime hour_{};
    std::int64_t hourStart_ = 0;
};

// The row of a device of a line on port linePort (webService: the
// web-service line, whose devices keep their equipment id and service code
// in two columns of their own).
DeviceRow readDeviceRow(const store::RowView& row, int linePort, bool webService, RowTimes& times);

// A slot holding the row's device: its configuration from the row, its run
// state (answers, battery, alarm timing) fresh.
void fillDeviceSlot(DeviceSlot& slot, DeviceRow&& row);

}  // namespace acquisition
