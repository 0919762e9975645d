// The last step of the desktop start-up: the station core with the main
// window over it, until the operator ends the station.
//
//   station::DesktopHooks hooks;
//   hooks.mainWindow = station::window::runMainWindow;
//   return station::runDesktop(argc, argv, hooks);
#pragma once

#include "station/startup.h"

namespace station::window {

// Runs the main window modally on the running QApplication; returns
// kExitOk when it closed.
int runMainWindow(const DesktopContext& context);

}  // namespace station::window
