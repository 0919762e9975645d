// What each channel of a logger measures, by its DeviceProbeType: the one
// rule every place that labels a channel follows (tiles, floor-plan markers,
// reports). Channel 1 is always a temperature; channel 2 is a second
// temperature on a two-temperature logger (type 2), absent on a
// one-temperature logger (type 1), humidity on any other type.
#pragma once

namespace acquisition {

enum class ChannelKind { None, Temperature, Humidity };

constexpr ChannelKind channelKind(int probeType, int channel) {
    if (channel == 1) return ChannelKind::Temperature;
    if (channel != 2) return ChannelKind::None;
    if (probeType == 1) return ChannelKind::None;
    return probeType == 2 ? ChannelKind::Temperature : ChannelKind::Humidity;
}

// "温度(℃)", "湿度(%)", "" for a channel the logger lacks.
constexpr const char* channelLabel(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::Temperature: return "温度(℃)";
        case ChannelKind::Humidity: return "湿度(%)";
        case ChannelKind::None: break;
    }
    return "";
}

// "℃", "%", "".
constexpr const char* channelUnit(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::Temperature: return "℃";
        case ChannelKind::Humidity: return "%";
        case ChannelKind::None: break;
    }
    return "";
}

}  // namespace acquisition
