// What the tree shows, built from the line table apart from any widget: the
// root (the system name), one item per line slot in use, under it one item
// per group with that group's devices, then the line's devices without a
// group. A device whose RoomID names no group of its line (a deleted group)
// has no item; it still belongs to its line's and the root's device sets.
#pragma once

#include "tree_codes.h"

#include "acquisition/device_code.h"
#include "acquisition/line_table.h"

#include <optional>
#include <string>
#include <vector>

namespace station::window {

// The tree text of the web-service line.
inline constexpr const char* kWebServiceLineText = "GPRS";

struct TreeNode {
    std::string text;
    int code = acquisition::kRootCode;
    ItemKind kind = ItemKind::Root;
    std::vector<TreeNode> children;
};

TreeNode buildTree(const acquisition::LineTableData& table, const std::string& systemName);

// Every node's code in tree order (root first, depth first).
std::vector<int> codesOf(const TreeNode& root);

// The device slots the current-status page shows for a click on an item:
// all devices (root), those of one line, or those of one group, in line-slot
// and then device-slot order. Empty optional for a device item (the page
// stays as it is).
std::optional<std::vector<acquisition::SlotRef>> devicesFor(const acquisition::LineTableData& table,
                                                            int code);

}  // namespace station::window
