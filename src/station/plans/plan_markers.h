// What a floor-plan marker shows, apart from any widget: its three lines of
// text, its colours by device state, and the devices "添加设备" offers.
#pragma once

#include "acquisition/line_table.h"

#include <QColor>

#include <set>
#include <string>
#include <vector>

namespace station::plans {

inline constexpr int kMarkerWidth = 75, kMarkerHeight = 61;
inline constexpr int kMarkerIdBase = 8000;  // control id: DevID + 8000
inline constexpr QColor kNewMarkerText{0, 50, 255};
inline constexpr QColor kNewMarkerBackground{226, 226, 226};

// "%d\n%s\n%s": DevID, channel 1 as "%0.1f ℃" ("N/A  ℃" without a reading),
// channel 2 by the channel rule (acquisition/channel_labels.h): "%0.1f ％"
// for humidity, "%0.1f ℃" for a second temperature (probe type 2), nothing
// on a one-temperature logger (type 1).
std::string markerText(int devId, float value1, float value2, int probeType);
// A marker before its device reported: both values 0.
std::string newMarkerText(int devId);
QColor markerBackground(acquisition::DeviceStatus status);
QColor markerTextColour(acquisition::DeviceStatus status);

// How a marker is drawn. While its values are current, by the device's
// state; never read or gone stale (as the tiles judge it), grey with grey
// values whatever the state they were read in, so an old value never looks
// like a live one; an alarm keeps a thick red frame until acknowledged.
struct MarkerLook {
    QColor background, text, frame;
    int frameWidth = 1;
    friend bool operator==(const MarkerLook&, const MarkerLook&) = default;
};
inline constexpr QColor kMarkerFrame{60, 60, 60};
inline constexpr QColor kStaleMarkerText{140, 140, 140};
MarkerLook markerLook(acquisition::DeviceStatus status, bool current);

// The device slot of this DevID (record-table number); an invalid SlotRef
// when no slot in use has it.
acquisition::SlotRef findDeviceByDevId(const acquisition::LineTableData& table, int devId);

struct PlaceableDevice {
    int devId = 0;
    std::string name;
    std::string lineName;
    int number = 0;
    friend bool operator==(const PlaceableDevice&, const PlaceableDevice&) = default;
};
// Devices of lines with an id, a port and an open port whose DevID has no
// marker yet, in line-slot and device-slot order.
std::vector<PlaceableDevice> placeableDevices(const acquisition::LineTableData& table,
                                              const std::set<int>& marked);

}  // namespace station::plans
