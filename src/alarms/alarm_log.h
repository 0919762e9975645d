// The log lines of the headless station for alarms: there is nobody to hear
// the sound or press the notice button, so every alarm that becomes active
// and every web-service alarm notice is one line with the time, the line,
// the device's name and its values.
#pragma once

#include "acquisition/line_table.h"
#include "acquisition/messages.h"

#include <ctime>
#include <string>

namespace alarms {

// "alarm active 2026-12-20 09:41:07 line 一号线 (1) device 7 冷库二 values 50.0 60.0"
std::string alarmActiveLogLine(const acquisition::AlarmSoundPlayInfo& info);

// "alarm notice 2026-12-20 09:41:07 line GPRS (19) device 12 仓库 values 8.5 40.0";
// the device is the one the notice would name (noticeDeviceName()), or
// "not in the line table".
std::string alarmNoticeLogLine(const acquisition::LineTableData& table, int deviceNumber, std::time_t now);

}  // namespace alarms
