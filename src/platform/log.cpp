/*
 * Sends each log line either to an installed sink or, time-stamped, to standard error. One mutex
 * covers both the sink's replacement and the whole output of a line, so lines from different
 * threads don't mix.
 */
#include "log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace platform {

namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
LogSink& sinkSlot() {
    static LogSink sink;
    return sink;
}
}  // namespace

void setLogSink(LogSink sink) {
    std::lock_guard lock(logMutex());
    sinkSlot() = std::move(sink);
}

void logLine(std::string_view text) {
    std::lock_guard lock(logMutex());
    if (sinkSlot()) {
        // The sink runs with the mutex held, so it must not call logLine() or setLogSink() itself.
        sinkSlot()(std::string(text));
        return;
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s %.*s\n", stamp, static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace platform
