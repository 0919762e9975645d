// "时间同步", the operator's side: the host clocks of the open lines read
// against the PC clock, and what the operator is told or asked before the
// PC time is pushed into them. The hourly check leaves a difference of an
// hour or more to this question, as it more likely means a wrong PC clock.
#pragma once

#include "admin_context.h"

#include <ctime>
#include <string>
#include <vector>

namespace admin {

inline constexpr const char* kTimeSyncNoLinesText = "没有打开串口的线路，无法同步主机时间";
inline constexpr const char* kTimeSyncNothingText = "各主机时间与电脑时间相差不到2秒，无需同步";
inline constexpr const char* kTimeSyncQuestionTail = "确定将主机时间设为电脑时间？";
inline constexpr const char* kTimeSyncHourWarning =
    "相差一小时以上：请先确认电脑时间正确，否则各记录仪的记录时间都将错误。";
inline constexpr const char* kHostClockUnreadText = "未能读取";

// Differences below this are reading jitter, not worth a setting.
inline constexpr std::time_t kTimeSyncWorthSeconds = 2;

struct HostClockReading {
    int lineId = 0;
    std::string lineName;
    int port = 0;
    int address = 0;
    bool read = false;
    std::string hostText;   // as the host answered, "2027-01-02 08:00:00"
    std::time_t drift = 0;  // host minus PC, seconds; only when read
};

struct HostClockSurvey {
    std::time_t pcTime = 0;
    std::vector<HostClockReading> hosts;
};

// Reads the clock of each open line's host (not the web-service line) over
// the direct bus. Blocks on the bus: call it off the user-interface thread.
HostClockSurvey readHostClocks(AdminContext& ctx);

// "快2小时3分4秒" / "慢5秒" / "相同".
std::string driftText(std::time_t drift);

enum class TimeSyncStep { NoLines, NothingToSet, Ask };

struct TimeSyncPrompt {
    TimeSyncStep step = TimeSyncStep::NoLines;
    std::string text;  // the notice, or the question with both times
};

// Nothing worth setting only when every host was read and none differs by
// kTimeSyncWorthSeconds or more; a host that could not be read is named in
// the question and left to the operator.
TimeSyncPrompt timeSyncPrompt(const HostClockSurvey& survey);

// Shows the prompt through platform::messageBoxes(): a notice, or the
// question with "取消" as its default. True only when the operator answered
// "确定".
bool confirmTimeSync(const HostClockSurvey& survey);

}  // namespace admin
