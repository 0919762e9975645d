/*
 * Turns a device slot into plain tile data and works out texts and geometry without touching a
 * widget. Positions and the scroll range share the same pitch and top margin, so a change to one
 * must be matched in the other.
 */
#include "tile_model.h"

#include <algorithm>
#include <cstdio>

namespace station::status {

using acquisition::DeviceStatus;

TileInput tileInput(const acquisition::DeviceSlot& d) {
    TileInput in;
    in.code = deviceCodeOf(d.deviceLineId, d.number);
    in.name = d.deviceName;
    in.status = d.status;
    in.battery = d.batteryState;
    in.value1 = d.value1;
    in.value2 = d.value2;
    in.probeType = d.probeType;
    return in;
}

// The comparison is exact: only 1000.0f itself counts as missing, while 999.96 prints as "1000.0".
std::string channelText(float value) {
    if (value == kMissingValue) return "N/A";
    char text[32];
    std::snprintf(text, sizeof text, "%0.1f", static_cast<double>(value));
    return text;
}

std::string secondChannelText(float value, int probeType) {
    return probeType == 1 ? "--.-" : channelText(value);
}

std::pair<std::string, std::string> unitLabels(int probeType) {
    switch (probeType) {
    case 1: return {"温度(℃)", "        "};
    case 2: return {"温度(℃)", "温度(℃)"};
    default: return {"温度(℃)", "湿度(%)"};
    }
}

const char* statusWord(DeviceStatus status) {
    switch (status) {
    case DeviceStatus::Stopped: return "停止";
    case DeviceStatus::Normal: return "正常";
    case DeviceStatus::Alarm: return "报警";
    case DeviceStatus::AlarmCleared: return "报警已恢复";
    case DeviceStatus::NoAnswer: return "无应答";
    }
    return "";
}

int tileColumns(int clientWidth) { return std::max(1, clientWidth / kTileWidth); }

// Example: index 5 in 4 columns at scroll 3 is column 1, row 1, so x = 252 and y = 157 - 30 + 5 =
// 132.
TilePosition tilePosition(int index, int columns, int scroll) {
    columns = std::max(1, columns);
    return {(index % columns) * kTilePitchX, (index / columns) * kTilePitchY - scroll * kScrollUnit + kTileTop};
}

int maximumScroll(int totalDevices, int tiles, int columns, int viewHeight) {
    int range = std::max(0, (std::max(0, totalDevices) / 4) * 17 - (kScrollPageSize - 1));
    if (tiles > 0) {
        int rows = (tiles + std::max(1, columns) - 1) / std::max(1, columns);
        int contentHeight = rows * kTilePitchY + kTileTop;
        // Rounds up so the last pixels stay reachable: 3 tiles in one column need 476 pixels, 76
        // more than a 400 pixel view, hence 8 units, where the device formula gives 0.
        int needed = (std::max(0, contentHeight - viewHeight) + kScrollUnit - 1) / kScrollUnit;
        range = std::max(range, needed);
    }
    return range;
}

}  // namespace station::status
