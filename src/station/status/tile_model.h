// What a current-status tile shows and where it sits, apart from any widget:
// the tile input taken from a device slot, the value and unit texts, the
// placement on the page and the scroll range.
#pragma once

#include "acquisition/line_table.h"
#include "station/core/monitoring.h"

#include <string>
#include <utility>

namespace station::status {

inline constexpr int kTileSlots = 999;
inline constexpr int kTileIdBase = 7000;  // control id of tile slot i: 7000 + i
inline constexpr int kTileWidth = 250, kTileHeight = 150;
inline constexpr int kTilePitchX = 252, kTilePitchY = 157;
inline constexpr int kTileTop = 5;
// Scrolling: one unit is 10 pixels; a page is five units.
inline constexpr int kScrollUnit = 10;
inline constexpr int kScrollPageUnits = 5;
// A channel value that means "no valid reading".
inline constexpr float kMissingValue = 1000.0f;

struct TileInput {
    int code = 0;  // line id x 1000 + device number, as the record table
    std::string name;
    acquisition::DeviceStatus status = acquisition::DeviceStatus::Stopped;
    acquisition::BatteryState battery = acquisition::BatteryState::Unknown;
    float value1 = kMissingValue, value2 = kMissingValue;
    int probeType = 0;
    // Whether the values were read at all and how old they are (whole
    // minutes, so that the picture changes once a minute).
    core::Freshness freshness = core::Freshness::Fresh;
    int ageMinutes = 0;
    // False while the logger's limits and intervals were not read from its
    // host yet (its alarm check runs on the limits the station had).
    bool settingsRead = true;
    friend bool operator==(const TileInput&, const TileInput&) = default;

    bool read() const { return freshness != core::Freshness::NotRead; }
    bool stale() const { return freshness == core::Freshness::Stale; }
    // A channel the logger has that gives no valid reading.
    bool brokenProbe() const;
};

// The device slot at time now; values older than staleAfter seconds are
// stale, a device never read is not read.
TileInput tileInput(const acquisition::DeviceSlot& device, std::time_t now, std::int64_t staleAfter);

// "N/A" for a missing reading, else "%0.1f".
std::string channelText(float value);
// Channel 2: nothing on a one-temperature logger (probe type 1).
std::string secondChannelText(float value, int probeType);
// The labels under the two values, by the channel rule of
// acquisition/channel_labels.h: "温度(℃)" and nothing on type 1, "温度(℃)"
// twice on type 2, "温度(℃)" and "湿度(%)" on any other type.
std::pair<std::string, std::string> unitLabels(int probeType);
// What the tile says about the state in words, beside its colour.
const char* statusWord(acquisition::DeviceStatus status);
inline constexpr const char* kNotReadWord = "未读取";
inline constexpr const char* kNotReadText = "尚未读到数据";
inline constexpr const char* kBrokenProbeWord = "探头故障";
inline constexpr const char* kStaleWord = "过时";
// Beside the battery while the logger's settings are not read yet.
inline constexpr const char* kSettingsNotReadMark = "参数未读";
// The word of a tile: "未读取" before the first reading; "过时 5分钟前"
// (or "无应答 5分钟前") once the values are stale; "探头故障" for a device
// that answers without a valid value on a channel it has; else the state's.
std::string tileWord(const TileInput& input);

// Columns of a page `clientWidth` pixels wide: width / 250, at least 1.
int tileColumns(int clientWidth);
struct TilePosition {
    int x = 0, y = 0;
    friend bool operator==(const TilePosition&, const TilePosition&) = default;
};
// Tile i at scroll position `scroll` (units of 10 pixels).
TilePosition tilePosition(int index, int columns, int scroll);

// The scroll range is 0 to (total device count / 4) x 17 units with a page
// of 50 units, so the position goes up to range - 49. It is widened when the
// page's own tiles need more to bring the last row into a view `viewHeight`
// pixels high. The largest scroll position:
inline constexpr int kScrollPageSize = 50;
int maximumScroll(int totalDevices, int tiles, int columns, int viewHeight);

}  // namespace station::status
