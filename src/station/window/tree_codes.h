// The codes the tree's items carry (their item data) and what they tell:
//   root 0; line: line id x 100000; group: roomid x 1000 (roomid = line id x
//   100 + group index); device in a group: roomid x 1000 + device number;
//   device without a group: line id x 100000 + device number.
// So code / 100000 is the line id, code mod 1000 the device number (0 for
// root, line and group items), and a code divisible by 1000 but not by
// 100000 names a group.
#pragma once

namespace station::window {

inline constexpr int kRootCode = 0;

enum class ItemKind { Root, Line, WebServiceLine, Group, Device };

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

ItemKind kindOf(int code);

// The tree level the current-status page is built for: 0 root, 1 line,
// 2 group; -1 for a device item, which leaves the page as it is.
int levelOf(ItemKind kind);

// The popup menu a right click on an item of this kind opens: root 152,
// serial line 153, web-service line 267, group 181, device 154.
int menuFor(ItemKind kind);

}  // namespace station::window
