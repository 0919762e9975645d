// MSG_CHECK_HOST_CLOCKS: each open line's host clock against the PC. A host
// clock behind the PC makes the record step ask for minutes its loggers have
// not reached yet, so nothing would be recorded.
#include "acquisition_thread.h"

#include "handler_support.h"

#include "loggerbus/loggerbus.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/sql_text.h"

#include <cstdlib>

namespace acquisition {

namespace {

constexpr std::time_t kAllowedDriftSeconds = 60;
// The PC clock is pushed into every host: a difference this large more
// likely means a wrong PC clock than a drifting host, and setting it would
// stamp every logger's records with the wrong time. The operator decides.
constexpr std::time_t kLargestAutomaticSetSeconds = 3600;

}  // namespace

void CMyThread::onCheckHostClocks(const platform::Message&) {
    const int lines = table_.lineSlotsUsed();
    for (int i = 0; i < lines && !stopping_.load(); ++i) {
        const LineView l = lineView(table_, i);
        if (!l.portOpen || l.webService() || l.deviceCount == 0) continue;
        if (state_.lineDisconnected[static_cast<std::size_t>(i)].disconnected.load() == 1) continue;
        char text[LOGGERBUS_CLOCK_TEXT_SIZE + 1] = {};
        if (bus_.getClock(l.port, l.hostAddress, text) == 0) {
            platform::logLine(lineLabel(i) + " host clock could not be read");
            continue;
        }
        text[LOGGERBUS_CLOCK_TEXT_SIZE] = 0;
        std::optional<platform::LocalTime> host = store::scanDateTime(text);
        const std::time_t hostTime = host ? platform::fromLocalTime(*host) : -1;
        if (hostTime == -1) {
            platform::logLine(lineLabel(i) + " host clock reads \"" + std::string(text) + "\", not a time");
            continue;
        }
        const platform::LocalTime pcNow = platform::clock().localNow();
        const std::time_t drift = hostTime - platform::fromLocalTime(pcNow);
        if (std::llabs(static_cast<long long>(drift)) <= kAllowedDriftSeconds) continue;
        std::string said = lineLabel(i) + " host clock " + std::string(text) + " is " +
                           std::to_string(std::llabs(static_cast<long long>(drift))) + " s " +
                           (drift < 0 ? "behind" : "ahead of") + " the PC";
        if (state_.hostClockSync.load() == 0) {
            platform::logLine(said + "; left as it is (HostClockSync=0)");
            continue;
        }
        if (std::llabs(static_cast<long long>(drift)) >= kLargestAutomaticSetSeconds) {
            platform::logLine(said +
                              "; not set automatically (an hour or more): check the PC clock and set the "
                              "hosts with 时间同步");
            continue;
        }
        const bool set = bus_.setClock(l.port, l.hostAddress, pcNow.year, pcNow.month, pcNow.day, pcNow.hour,
                                       pcNow.minute, pcNow.second) != 0;
        if (set) noteHostClockSet(i, hostTime, platform::fromLocalTime(pcNow));
        platform::logLine(said +
                          (set ? "; set to " + store::formatDateTime(pcNow) : "; it could not be set"));
    }
}

}  // namespace acquisition
