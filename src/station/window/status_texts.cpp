/*
 * Formats the status bar's clock and state strings from plain values, with the dot count and the
 * last state text kept in StateText between ticks.
 */
#include "status_texts.h"

#include "platform/clock.h"

#include <cstdio>

namespace station::window {

std::string clockText(std::time_t t) {
    platform::LocalTime lt = platform::toLocalTime(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "当前时间:%04d-%02d-%02d %02d:%02d:%02d", lt.year, lt.month, lt.day,
                  lt.hour, lt.minute, lt.second);
    return buf;
}

std::string StateText::tick(int busyCode, const std::array<bool, 20>& disconnected,
                            const std::string& outage) {
    if (busyCode != acquisition::kBusyIdle) {
        if (static_cast<int>(dots_.size()) < kMaxDots)
            dots_ += '.';
        else
            dots_.clear();
    }
    // A null format leaves text_ as it was, although a busy tick has already moved the dots on.
    if (const char* format = acquisition::busyStateFormat(busyCode)) {
        std::string text = format;
        if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, dots_);
        text_ = std::move(text);
    }
    // The outage replaces the text in the returned string alone; text_ is kept, so the idle text
    // is back on the first tick after the outage ends.
    std::string shown = busyCode == acquisition::kBusyIdle && !outage.empty() ? outage + "!" : text_;
    for (std::size_t i = 0; i < disconnected.size(); ++i)
        if (disconnected[i]) shown += " 线路" + std::to_string(i + 1) + "断开!";
    return shown;
}

std::array<bool, 20> disconnectedLines(const acquisition::AcquisitionState& state) {
    std::array<bool, 20> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = state.lineDisconnected[i].disconnected.load() == 1;
    return out;
}

}  // namespace station::window
