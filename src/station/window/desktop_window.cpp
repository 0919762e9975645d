/*
 * Builds the station core, passes it the staging setting, runs the main window over it and shuts
 * the core down once the window closes.
 */
#include "desktop_window.h"

#include "CVarnelProRDlg.h"

#include "station/core/station_core.h"

namespace station::window {

int runMainWindow(const DesktopContext& context) {
    core::StationCore core;
    core.state().stagingEnabled.store(context.stagingEnabled ? 1 : 0);
    CVarnelProRDlg window(core, context.settingsFile);
    window.installDataPage();
    window.exec();
    core.shutdown();
    return kExitOk;
}

}  // namespace station::window
