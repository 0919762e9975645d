// The administration dialogs the main window keeps between openings (each
// keeps its last input), made on first use.
#pragma once

#include "admin/views/CAddDevice.h"
#include "admin/views/CAddLine.h"
#include "admin/views/CEditLine.h"
#include "admin/views/CEditRoom.h"
#include "admin/views/CSetDevice.h"

#include <memory>
#include <set>

namespace station::window {

struct AdminDialogs {
    std::unique_ptr<admin::CAddLine> addLine;
    std::unique_ptr<admin::CEditLine> editLine;
    std::unique_ptr<admin::CAddDevice> addDevice;
    std::unique_ptr<admin::CEditRoom> editRoom;
    std::unique_ptr<admin::CAddRoom> addRoom;
    std::unique_ptr<admin::CSetDevice> setDevice;
    // Device items of loggers stopped from the settings dialog: drawn red.
    std::set<int> stoppedCodes;
};

}  // namespace station::window
