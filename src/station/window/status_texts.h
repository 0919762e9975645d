// The texts of the main window's status bar, apart from the widgets:
//   pane 0 "当前用户:<name><level tag>" (users::currentUserText),
//   pane 1 the acquisition state, refreshed by timer 2 (500 ms),
//   pane 2 "当前时间:YYYY-MM-DD HH:MM:SS", refreshed by timer 0 (1 s),
//   pane 3 the maker's notice.
#pragma once

#include "acquisition/shared_state.h"

#include <array>
#include <ctime>
#include <string>

namespace station::window {

// Right edges of the first three panes, in pixels; the fourth reaches the
// window's edge.
inline constexpr std::array<int, 3> kStatusPaneEdges{200, 400, 650};
inline constexpr int kStatusBarHeight = 20;

inline constexpr const char* kInitialStateText = "状态:";
inline constexpr const char* kMakerNotice = "TORLAX 温湿度监测系统";
inline constexpr int kMaxDots = 6;

std::string clockText(std::time_t t);

// Timer 2's state text. Each tick while busyCode is not 0 adds a dot, up to
// six, and the seventh starts again with none; a code without a text keeps
// the previous text; every disconnected line adds " 线路<slot + 1>断开!".
// While nothing can be read or stored (`outage`, e.g. "数据库无法连接") the
// station is not idle: the outage stands where "空闲" would.
class StateText {
public:
    std::string tick(int busyCode, const std::array<bool, 20>& disconnected, const std::string& outage = {});
    const std::string& dots() const { return dots_; }

private:
    std::string dots_;
    std::string text_ = kInitialStateText;
};

// The disconnected flags of the shared state, as timer 2 reads them.
std::array<bool, 20> disconnectedLines(const acquisition::AcquisitionState& state);

}  // namespace station::window
