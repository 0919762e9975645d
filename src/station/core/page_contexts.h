// The contexts the alarm and maintenance pages work on, built from the
// station core by whoever shows the pages (the main window, the tests).
#pragma once

#include "station_core.h"

#include "alarms/alarm_page_context.h"
#include "maintenance/maintenance_context.h"

namespace station::core {

inline alarms::AlarmPageContext alarmPageContext(StationCore& core) {
    return alarms::AlarmPageContext{core.lineTable(), core.state(),
                                    [&core](platform::Message m) { return core.post(std::move(m)); },
                                    [&core] { return core.noReadingDelay(); },
                                    [&core](unsigned minutes) { core.setNoReadingDelay(minutes); }};
}

inline maintenance::MaintenanceContext maintenanceContext(StationCore& core) {
    return maintenance::MaintenanceContext(
        core.lineTable(), core.state(), [&core](platform::Message m) { return core.post(std::move(m)); },
        [&core] { return core.startPanelServiceIfIdle(); });
}

}  // namespace station::core
