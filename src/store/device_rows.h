// A new row of the device table with the creation values every adder
// shares (no limits, channel types and units, the unused columns' fixed
// values, not yet read from the logger); the adders differ only in the
// fields of NewDeviceRow.
#pragma once

#include "session.h"

#include <string>

namespace store {

struct NewDeviceRow {
    int deviceid = 0;
    int lineId = 0;
    std::string name;  // bound; cut to the column
    int number = 0;    // DeviceNumber
    int samplingInter = 10;
    int alarmInterval = 8;                             // AlarmSoundDuration
    std::string downLastTime = "2014-01-01 00:00:00";  // also DownTime3Hour
    int roomId = 0;
};

bool insertDeviceRow(Session& session, const NewDeviceRow& row);

}  // namespace store
