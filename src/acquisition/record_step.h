// Database statements of the record and alarm steps that belong to the
// acquisition engine (the shared record and alarm-log statements are in
// store/records.h). All run in the scan pass's session.
#pragma once

#include "platform/clock.h"
#include "store/session.h"

#include <optional>
#include <string>
#include <string_view>

namespace acquisition {

// The time text of a logger record, "2014-09-17 10:25" or with seconds; as
// "%d-%d-%d %d:%d:%d" would read it, fields that are missing after the
// minute count as 0. Empty unless year, month, day, hour and minute are there.
std::optional<platform::LocalTime> parseRecordTime(std::string_view text);

// DownLastTime of the device's row (in use). True when the statement ran.
bool updateDownLastTime(store::Session& session, int deviceNumber, int lineId, const platform::LocalTime& t);

// AlarmGetSign = 1 for the device's row (in use).
bool setAlarmGetSign(store::Session& session, int deviceNumber, int lineId);

// The staging feed: when the device has a Device_Code, one row per reading
// minute in UPLOADTEMPHUMIDITYTEM. True when a row was written.
bool stageReading(store::Session& session, int deviceNumber, const platform::LocalTime& t, float value1,
                  float value2, const std::string& deviceName);

// The AlarmSign text of a bit set: its decimal form ("0" for none).
inline std::string alarmSignText(int bits) { return std::to_string(bits); }

}  // namespace acquisition
