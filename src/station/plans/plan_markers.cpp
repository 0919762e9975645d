/*
 * Works out what a marker shows and which devices can still get one. Text and look are separate:
 * markerText formats the readings by the probe type's channels, while markerLook picks colours and
 * frame from the state and whether the reading is current. The two device searches walk the line
 * table and identify a device by its record table number, the same number the markers carry.
 */
#include "plan_markers.h"

#include "acquisition/channel_labels.h"

#include <cstdio>

namespace station::plans {

using acquisition::DeviceStatus;

namespace {

// Compared exactly, which works because a float holds 1000 without rounding; 999.9 still prints as
// a reading.
constexpr float kMissing = 1000.0f;

std::string channel(float value, const char* unit) {
    // snprintf cuts off at the buffer's size, so an extreme value cannot write past it.
    char text[48];
    if (value == kMissing)
        std::snprintf(text, sizeof text, "N/A  %s", unit);
    else
        std::snprintf(text, sizeof text, "%0.1f %s", static_cast<double>(value), unit);
    return text;
}

// The marker's unit of a channel by the channel rule; humidity takes the
// full-width sign, which lines up with the Chinese text.
const char* markerUnit(acquisition::ChannelKind kind) {
    return kind == acquisition::ChannelKind::Humidity ? "％" : acquisition::channelUnit(kind);
}

}  // namespace

std::string markerText(int devId, float value1, float value2, int probeType) {
    const acquisition::ChannelKind second = acquisition::channelKind(probeType, 2);
    // The second line break stays even without a second channel, so the text keeps three lines and
    // the first two do not shift when centred.
    return std::to_string(devId) + "\n" +
           channel(value1, markerUnit(acquisition::channelKind(probeType, 1))) + "\n" +
           (second == acquisition::ChannelKind::None ? std::string() : channel(value2, markerUnit(second)));
}

// Zeros are not the missing value, so a new marker reads 0.0 rather than N/A.
std::string newMarkerText(int devId) { return markerText(devId, 0.0f, 0.0f, 0); }

QColor markerBackground(DeviceStatus status) {
    switch (status) {
        case DeviceStatus::Normal: return {95, 255, 180};
        case DeviceStatus::Alarm: return {254, 1, 0};
        case DeviceStatus::AlarmCleared: return {255, 240, 0};
        default: return kNewMarkerBackground;
    }
}

QColor markerTextColour(DeviceStatus status) {
    // Blue text does not read on the alarm's red.
    return status == DeviceStatus::Alarm ? QColor(Qt::white) : kNewMarkerText;
}

MarkerLook markerLook(DeviceStatus status, bool current) {
    if (current) return {markerBackground(status), markerTextColour(status), kMarkerFrame, 1};
    // A stale alarm keeps its red as a frame 3 pixels wide around the neutral background, so it
    // stays noticeable without passing for a current reading.
    if (status == DeviceStatus::Alarm)
        return {kNewMarkerBackground, kStaleMarkerText, markerBackground(DeviceStatus::Alarm), 3};
    return {kNewMarkerBackground, kStaleMarkerText, kMarkerFrame, 1};
}

acquisition::SlotRef findDeviceByDevId(const acquisition::LineTableData& t, int devId) {
    return t.findDeviceIf([devId](const acquisition::LineSlot&, const acquisition::DeviceSlot& d) {
        return acquisition::recordTableNumber(d.deviceLineId, d.number) == devId;
    });
}

std::vector<PlaceableDevice> placeableDevices(const acquisition::LineTableData& t,
                                              const std::set<int>& marked) {
    std::vector<PlaceableDevice> out;
    t.forEachDevice([&](const acquisition::LineSlot& line, const acquisition::DeviceSlot& d) {
        // Devices are offered only from lines that have an id and a port and whose port is open.
        if (line.lineId == 0 || line.port == 0 || !line.portOpen) return;
        const int devId = acquisition::recordTableNumber(line.lineId, d.number);
        // A device whose number is in the marked set is left out, so it is not offered a second
        // time.
        if (!marked.count(devId)) out.push_back({devId, d.deviceName, line.lineName, d.number});
    });
    return out;
}

}  // namespace station::plans
