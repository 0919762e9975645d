// The station's log: one line per event on standard error, with a local time
// stamp. Thread-safe; tests may redirect it to capture what was said.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

void logLine(std::string_view text);

// Replaces the sink (nullptr restores standard error). The sink receives the
// line without time stamp or newline.
using LogSink = std::function<void(const std::string&)>;
void setLogSink(LogSink sink);

}  // namespace platform
