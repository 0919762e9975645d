/*
 * Compares the clocks of the line hosts with the PC clock and asks the operator whether to set
 * them. readHostClocks makes the bus calls and fills a survey; timeSyncPrompt turns it into a step
 * and a text, and confirmTimeSync shows that text. No clock is set here: the caller gets true only
 * when the operator chose OK.
 */
#include "host_clock_sync.h"

#include "loggerbus/loggerbus.h"
#include "platform/clock.h"
#include "store/sql_text.h"

#include <algorithm>
#include <cstdlib>

namespace admin {

namespace {

constexpr std::time_t kHourSeconds = 3600;

long long magnitude(std::time_t t) { return std::llabs(static_cast<long long>(t)); }

std::string hostLabel(const HostClockReading& h) {
    return "线路 " + std::to_string(h.lineId) + " " + h.lineName + "（COM" + std::to_string(h.port) +
           " 地址" + std::to_string(h.address) + "）";
}

}  // namespace

HostClockSurvey readHostClocks(AdminContext& ctx) {
    HostClockSurvey survey;
    // The hosts are copied out first and asked after the table read has ended, so slow serial
    // answers do not prolong it. Closed ports and the web service line have no host to ask.
    ctx.table.read([&](const acquisition::LineTableData& t) {
        const int lines = t.lineSlotsUsed();
        for (int i = 0; i < lines; ++i) {
            const acquisition::LineSlot& s = t.line(i);
            if (!s.portOpen || s.isWebService()) continue;
            HostClockReading h;
            h.lineId = s.lineId;
            h.lineName = s.lineName;
            h.port = s.port;
            h.address = s.hostAddress;
            survey.hosts.push_back(std::move(h));
        }
    });
    for (HostClockReading& h : survey.hosts) {
        // One byte longer than the clock text, and ended by hand below, so parsing stops even if
        // the answer fills the whole size.
        char text[LOGGERBUS_CLOCK_TEXT_SIZE + 1] = {};
        if (ctx.bus.getClock(h.port, h.address, text) == 0) continue;
        text[LOGGERBUS_CLOCK_TEXT_SIZE] = 0;
        const std::optional<platform::LocalTime> host = store::scanDateTime(text);
        // -1 stands for a text that does not parse or a time that cannot be converted; such a host
        // is not marked as read.
        const std::time_t hostTime = host ? platform::fromLocalTime(*host) : -1;
        if (hostTime == -1) continue;
        // The PC time of each reading, so a slow line does not show as drift.
        const std::time_t pc = platform::clock().now();
        h.read = true;
        h.hostText = text;
        // Positive when the host is ahead: host 10:01:30 against PC 10:00:00 gives 90.
        h.drift = hostTime - pc;
        survey.pcTime = pc;
    }
    // Still 0 when no host could be read, but the prompt shows a PC time in that case too.
    if (survey.pcTime == 0) survey.pcTime = platform::clock().now();
    return survey;
}

// Leaves out parts that are zero: 3725 gives "快1小时2分5秒", 3600 gives "快1小时" and -45 gives "慢45秒".
std::string driftText(std::time_t drift) {
    const long long s = magnitude(drift);
    if (s == 0) return "相同";
    std::string out = drift > 0 ? "快" : "慢";
    if (s >= kHourSeconds) out += std::to_string(s / kHourSeconds) + "小时";
    if (s % kHourSeconds >= 60) out += std::to_string(s % kHourSeconds / 60) + "分";
    if (s % 60 != 0) out += std::to_string(s % 60) + "秒";
    return out;
}

// One host is enough to make the question worth asking, and the text then lists all hosts,
// including those with little drift.
TimeSyncPrompt timeSyncPrompt(const HostClockSurvey& survey) {
    if (survey.hosts.empty()) return {TimeSyncStep::NoLines, kTimeSyncNoLinesText};
    bool worth = false, hourOrMore = false;
    std::string text = "电脑时间：" + store::formatDateTime(platform::toLocalTime(survey.pcTime)) + "\n";
    for (const HostClockReading& h : survey.hosts) {
        text += hostLabel(h) + "\n主机时间：";
        if (!h.read) {
            // The drift of an unread host is unknown, so it counts as a reason to ask.
            worth = true;
            text += std::string(kHostClockUnreadText) + "\n";
            continue;
        }
        if (magnitude(h.drift) >= kTimeSyncWorthSeconds) worth = true;
        if (magnitude(h.drift) >= kHourSeconds) hourOrMore = true;
        text += h.hostText + "，" + driftText(h.drift) + "\n";
    }
    if (!worth) return {TimeSyncStep::NothingToSet, kTimeSyncNothingText};
    if (hourOrMore) text += std::string(kTimeSyncHourWarning) + "\n";
    text += kTimeSyncQuestionTail;
    return {TimeSyncStep::Ask, text};
}

bool confirmTimeSync(const HostClockSurvey& survey) {
    const TimeSyncPrompt p = timeSyncPrompt(survey);
    // With no lines or nothing to set there is no choice to make, so the text is shown as a plain
    // notice.
    if (p.step != TimeSyncStep::Ask) {
        showNotice({p.text, kApplicationCaption});
        return false;
    }
    platform::BoxRequest q{p.text, kApplicationCaption, platform::BoxIcon::Question,
                           platform::BoxButtons::OkCancel};
    q.cancelByDefault = true;
    return platform::messageBoxes().show(q) == platform::BoxButton::Ok;
}

}  // namespace admin
