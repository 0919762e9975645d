// How the station names a device outside its slot, in one place below every
// user (pages, the tree, reports, the network services, the scan pass).
//
// Record table number: line id x 1000 + device number; it names the
// device's record table, its marker on floor plans and its tile.
//
// Tree codes, the item data of the tree's items:
//   root 0; line: line id x 100000; group: roomid x 1000 (roomid = line id x
//   100 + group index); device in a group: roomid x 1000 + device number;
//   device without a group: line id x 100000 + device number.
// So code / 100000 is the line id, code mod 1000 the device number (0 for
// root, line and group items), and a code divisible by 1000 but not by
// 100000 names a group.
#pragma once

namespace acquisition {

constexpr int recordTableNumber(int lineId, int deviceNumber) { return lineId * 1000 + deviceNumber; }

inline constexpr int kRootCode = 0;

constexpr int lineCode(int lineId) { return lineId * 100000; }
constexpr int groupCode(int roomId) { return roomId * 1000; }
// parentCode: the code of the device's group, or of its line when it has none.
constexpr int deviceCode(int parentCode, int deviceNumber) { return parentCode + deviceNumber; }

constexpr int lineIdOf(int code) { return code / 100000; }
constexpr int deviceNumberOf(int code) { return code % 1000; }
// The roomid of a group item or of a device in a group; lineId x 100 (group
// index 0) for line items and devices without a group.
constexpr int roomIdOf(int code) { return code / 1000; }
// 0: no group.
constexpr int groupIndexOf(int code) { return (code % 100000) / 1000; }
// The group a device added under this item joins: the item's roomid, or 0
// (none) for a line item.
constexpr int groupIdOf(int code) { return groupIndexOf(code) == 0 ? 0 : roomIdOf(code); }
// The code of the item a device item hangs under (its group or line).
constexpr int parentCodeOf(int code) { return code - deviceNumberOf(code); }

}  // namespace acquisition
