// The current-status page's tests: a line table filled in memory (no
// database: the page reads only the table), screenshots into the test's
// work directory.
#pragma once

#include "support/environment.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "acquisition/line_table.h"

#include "platform/clock.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace status_test {

using test_support::qtApp;
using test_support::saveShot;
using test_support::workPath;

struct DeviceSpec {
    int number = 1;
    std::string name = "冷库";
    acquisition::DeviceStatus status = acquisition::DeviceStatus::Normal;
    float value1 = 4.5f, value2 = 55.0f;
    int probeType = 0;
    int groupId = 0;
    acquisition::BatteryState battery = acquisition::BatteryState::Full;
    // Seconds since its last reading (station clock); -1: nothing read yet.
    std::int64_t readAgo = 0;
    // 0: the logger's limits and intervals were not read from its host yet.
    int settingsRead = 1;
};

// Line slot `slot` becomes line `lineId` with these devices (and the
// group ids they name as its groups).
inline void fillLine(acquisition::LineTableData& t, int slot, int lineId,
                     const std::vector<DeviceSpec>& devices, const std::vector<int>& groups = {}) {
    acquisition::LineSlot& line = t.lines[static_cast<std::size_t>(slot)];
    line.lineId = lineId;
    line.lineName = "线路" + std::to_string(lineId);
    line.port = lineId + 2;
    line.portOpen = 1;
    line.deviceCount = static_cast<int>(devices.size());
    line.groupCount = static_cast<int>(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        line.groups[g].groupId = groups[g];
        line.groups[g].lineId = lineId;
        line.groups[g].name = "分组" + std::to_string(groups[g]);
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        acquisition::DeviceSlot& d = line.devices[i];
        const DeviceSpec& s = devices[i];
        d = acquisition::DeviceSlot{};
        d.number = static_cast<std::uint16_t>(s.number);
        d.deviceName = s.name;
        d.deviceLineId = lineId;
        d.devicePort = line.port;
        d.status = s.status;
        d.value1 = s.value1;
        d.value2 = s.value2;
        d.probeType = s.probeType;
        d.groupId = s.groupId;
        d.batteryState = s.battery;
        d.lastReadTime = s.readAgo < 0 ? 0 : platform::clock().now() - s.readAgo;
        d.settingsRead = s.settingsRead;
    }
    t.lineCount = std::max(t.lineCount, slot + 1);
    int total = 0;
    for (int l = 0; l < t.lineCount; ++l) total += t.lines[static_cast<std::size_t>(l)].deviceCount;
    t.totalDeviceCount = total;
}

}  // namespace status_test
