// What the alarm pages work on: the line table and the shared state of the
// station core, a way to post to the acquisition thread, and the
// no-reading delay the core keeps between reloads. The main window builds
// it (as it builds admin::AdminContext), so the pages need no station core.
#pragma once

#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"

#include "platform/message_queue.h"

#include <functional>

namespace alarms {

struct AlarmPageContext {
    acquisition::LineTable& table;
    acquisition::AcquisitionState& state;
    std::function<bool(platform::Message)> post;  // to the acquisition thread
    std::function<unsigned()> noReadingDelay;     // minutes, 0 off
    std::function<void(unsigned)> setNoReadingDelay;
};

}  // namespace alarms
