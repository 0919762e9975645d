/*
 * Builds one line of text for an alarm and returns it without writing it anywhere. The line for an
 * active alarm draws on the passed record alone, while the notice line looks the number up in the
 * table through findNoticeDevice() and reads the names and values found there.
 */
#include "alarm_log.h"

#include "alarm_controller.h"

#include "store/sql_text.h"

namespace alarms {

namespace {

std::string values(float v1, float v2) {
    return " values " + store::formatTenths(v1) + " " + store::formatTenths(v2);
}

std::string timeText(std::time_t t) { return store::formatDateTime(platform::toLocalTime(t)); }

}  // namespace

std::string alarmActiveLogLine(const acquisition::AlarmSoundPlayInfo& i) {
    return "alarm active " + timeText(static_cast<std::time_t>(i.time)) + " line " + i.lineName + " (" +
           std::to_string(i.lineId) + ") device " + std::to_string(i.number) + " " + i.deviceName +
           values(i.value1, i.value2);
}

std::string alarmNoticeLogLine(const acquisition::LineTableData& table, int number, std::time_t now) {
    std::string head = "alarm notice " + timeText(now) + " ";
    NoticeDevice found = findNoticeDevice(table, number);
    // Both pointers are null together, so this return also guards found.line below.
    if (!found.device) return head + "device " + std::to_string(number) + " not in the line table";
    return head + "line " + found.line->lineName + " (" + std::to_string(found.line->lineId) + ") device " +
           std::to_string(number) + " " + found.device->deviceName +
           values(found.device->value1, found.device->value2);
}

}  // namespace alarms
