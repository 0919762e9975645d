// Work that must not run on the user-interface thread (a direct bus call, a
// few statements) while the caller waits for its result: the work runs on a
// thread of its own, the window stays responsive (the event loop runs) and
// shows the busy cursor until it has ended.
//
//   AddLineResult r;
//   widgets::runBusy([&] { r = admin::addLine(ctx, line); });
#pragma once

#include <functional>

namespace widgets {

// Returns when work() has returned. Input to the caller's own window is not
// blocked, so callers that must not be entered twice guard themselves.
void runBusy(const std::function<void()>& work);

}  // namespace widgets
