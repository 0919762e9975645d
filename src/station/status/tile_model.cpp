/*
 * Turns an acquisition device slot into the snapshot a tile is drawn from, and computes the texts
 * and page geometry that go with it. A slot enters through tileInput, which copies its fields and
 * adds their freshness at the given time; the word and label functions then work on those values
 * without going back to the device. Placement and scroll range are plain integer arithmetic in
 * pixels and scroll units. Nothing here keeps state between calls.
 */
#include "tile_model.h"

#include "acquisition/channel_labels.h"

#include <algorithm>
#include <cstdio>

namespace station::status {

using acquisition::DeviceStatus;

TileInput tileInput(const acquisition::DeviceSlot& d, std::time_t now, std::int64_t staleAfter) {
    TileInput in;
    in.code = acquisition::recordTableNumber(d.deviceLineId, d.number);
    in.name = d.deviceName;
    in.status = d.status;
    in.battery = d.batteryState;
    in.value1 = d.value1;
    in.value2 = d.value2;
    in.probeType = d.probeType;
    in.settingsRead = d.settingsKnown();
    const core::ReadingAge age = core::readingAge(d.lastReadTime, now, staleAfter);
    in.freshness = age.freshness;
    // Only a stale tile shows its age: a fresh one stays the same picture.
    in.ageMinutes = age.freshness == core::Freshness::Stale ? static_cast<int>(age.ageSeconds / 60) : 0;
    return in;
}

bool TileInput::brokenProbe() const {
    if (!read()) return false;
    // The exact float comparison works because 1000 is a marker that a float represents exactly.
    // Channel 2 counts only where the probe type has one.
    return value1 == kMissingValue ||
           (acquisition::channelKind(probeType, 2) != acquisition::ChannelKind::None &&
            value2 == kMissingValue);
}

std::string channelText(float value) {
    if (value == kMissingValue) return "N/A";
    char text[32];
    std::snprintf(text, sizeof text, "%0.1f", static_cast<double>(value));
    return text;
}

std::string secondChannelText(float value, int probeType) {
    return acquisition::channelKind(probeType, 2) == acquisition::ChannelKind::None ? std::string()
                                                                                    : channelText(value);
}

std::pair<std::string, std::string> unitLabels(int probeType) {
    using acquisition::channelKind;
    using acquisition::channelLabel;
    return {channelLabel(channelKind(probeType, 1)), channelLabel(channelKind(probeType, 2))};
}

std::string tileWord(const TileInput& in) {
    if (!in.read()) return kNotReadWord;
    if (in.stale())
        return std::string(in.status == DeviceStatus::NoAnswer ? statusWord(in.status) : kStaleWord) + " " +
               core::ageText(static_cast<std::int64_t>(in.ageMinutes) * 60);
    // Only the two calm states give way to the probe word; Alarm, NoAnswer and Stopped keep their
    // own.
    if (in.brokenProbe() && (in.status == DeviceStatus::Normal || in.status == DeviceStatus::AlarmCleared))
        return kBrokenProbeWord;
    return statusWord(in.status);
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

TilePosition tilePosition(int index, int columns, int scroll) {
    // The clamp keeps the division below off zero. Tile 5 in 4 columns at scroll 3 is column 1,
    // row 1: x = 252, y = 157 - 30 + 5 = 132.
    columns = std::max(1, columns);
    return {(index % columns) * kTilePitchX,
            (index / columns) * kTilePitchY - scroll * kScrollUnit + kTileTop};
}

int maximumScroll(int totalDevices, int tiles, int columns, int viewHeight) {
    // Integer division drops a remainder: 8 devices give 2 x 17 - 49, which is negative and
    // becomes 0.
    int range = std::max(0, (std::max(0, totalDevices) / 4) * 17 - (kScrollPageSize - 1));
    if (tiles > 0) {
        int rows = (tiles + std::max(1, columns) - 1) / std::max(1, columns);
        int contentHeight = rows * kTilePitchY + kTileTop;
        // Rounded up so the last row is fully reached: 8 tiles in 4 columns are 319 pixels high, a
        // 300 pixel view lacks 19, so 2 units.
        int needed = (std::max(0, contentHeight - viewHeight) + kScrollUnit - 1) / kScrollUnit;
        range = std::max(range, needed);
    }
    return range;
}

}  // namespace station::status
