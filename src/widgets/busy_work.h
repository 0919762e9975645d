// Work that must not run on the user-interface thread (a direct bus call, a
// few statements) while the caller waits for its result: the work runs on a
// thread of its own, the window stays responsive (the event loop runs) and
// shows the busy cursor until it has ended.
//
//   AddLineResult r;
//   widgets::runBusy([&] { r = admin::addLine(ctx, line); });
#pragma once

#include <functional>

class QWidget;

namespace widgets {

// Returns when work() has returned. `inputOff` (the caller's dialog or
// control) takes no input meanwhile, so the same command cannot start twice;
// everything else stays live.
void runBusy(const std::function<void()>& work, QWidget* inputOff = nullptr);

}  // namespace widgets
