// What the maintenance pages (the system data page, the monitor-port
// dialog) use of the station: the line table and the shared state, posting
// to the acquisition thread and starting the display-panel service. The
// main window builds it (as it builds admin::AdminContext), so the pages
// need no station core; the calls read as the core's own.
#pragma once

#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"

#include "platform/message_queue.h"

#include <functional>
#include <utility>

namespace maintenance {

class MaintenanceContext {
public:
    // post: to the acquisition thread. startPanelService: starts the
    // display-panel service when none runs; true when one runs then.
    MaintenanceContext(acquisition::LineTable& table, acquisition::AcquisitionState& state,
                       std::function<bool(platform::Message)> post, std::function<bool()> startPanelService)
        : table_(table), state_(state), post_(std::move(post)), startPanel_(std::move(startPanelService)) {}

    acquisition::LineTable& lineTable() { return table_; }
    acquisition::AcquisitionState& state() { return state_; }
    bool post(platform::Message m) { return post_ && post_(std::move(m)); }
    bool startPanelServiceIfIdle() { return startPanel_ && startPanel_(); }

private:
    acquisition::LineTable& table_;
    acquisition::AcquisitionState& state_;
    std::function<bool(platform::Message)> post_;
    std::function<bool()> startPanel_;
};

}  // namespace maintenance
