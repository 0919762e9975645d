/*
 * Turns the line table into a tree of plain nodes and, separately, picks the device slots that
 * belong to a clicked code. buildTree goes down slot by slot through lineNode and deviceNode,
 * while devicesFor reads the table again and does not need the tree. Both only read the table
 * passed in and keep nothing between calls.
 */
#include "tree_model.h"

#include "acquisition/device_code.h"

#include <algorithm>
#include <utility>

namespace station::window {

namespace {

using acquisition::LineSlot;
using acquisition::LineTableData;

TreeNode deviceNode(const acquisition::DeviceSlot& d, int parentCode) {
    return {d.deviceName, acquisition::deviceCode(parentCode, d.number), ItemKind::Device, {}};
}

TreeNode lineNode(const LineSlot& line) {
    int code = acquisition::lineCode(line.lineId);
    TreeNode node{line.isWebService() ? kWebServiceLineText : line.lineName, code, kindOf(code), {}};
    const int groups = line.groupSlotsUsed();
    const int devices = line.deviceSlotsUsed();
    // The line's groups by id, so that each device finds its group (or the
    // groups sharing its id) without a pass over every group.
    std::vector<std::pair<int, int>> byId;  // group id, group index
    byId.reserve(static_cast<std::size_t>(groups));
    for (int g = 0; g < groups; ++g) byId.emplace_back(line.group(g).groupId, g);
    // Sorting by id puts equal ids side by side for equal_range. Groups with ids 7, 3, 7 become
    // (3,1), (7,0), (7,2), so a device of group 7 is added under children 0 and 2.
    std::sort(byId.begin(), byId.end());
    node.children.reserve(static_cast<std::size_t>(groups));
    for (int g = 0; g < groups; ++g) {
        const acquisition::GroupSlot& group = line.group(g);
        node.children.push_back({group.name, acquisition::groupCode(group.groupId), ItemKind::Group, {}});
    }
    for (int i = 0; i < devices; ++i) {
        const acquisition::DeviceSlot& d = line.device(i);
        // The comparison looks at the id alone, so the 0 paired with the device's group id has no
        // effect.
        auto range = std::equal_range(byId.begin(), byId.end(), std::pair{d.groupId, 0},
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto it = range.first; it != range.second; ++it) {
            // The stored index fits node.children because so far it holds just the groups, in slot
            // order; devices without a group must therefore be appended after this loop.
            TreeNode& groupNode = node.children[static_cast<std::size_t>(it->second)];
            groupNode.children.push_back(deviceNode(d, groupNode.code));
        }
    }
    for (int i = 0; i < devices; ++i) {
        const acquisition::DeviceSlot& d = line.device(i);
        if (d.groupId == 0) node.children.push_back(deviceNode(d, code));
    }
    return node;
}

void collect(const TreeNode& node, std::vector<int>& out) {
    out.push_back(node.code);
    for (const TreeNode& c : node.children) collect(c, out);
}

}  // namespace

TreeNode buildTree(const LineTableData& table, const std::string& systemName) {
    TreeNode root{systemName, acquisition::kRootCode, ItemKind::Root, {}};
    for (int l = 0; l < table.lineSlotsUsed(); ++l) root.children.push_back(lineNode(table.line(l)));
    return root;
}

std::vector<int> codesOf(const TreeNode& root) {
    std::vector<int> out;
    collect(root, out);
    return out;
}

std::optional<std::vector<acquisition::SlotRef>> devicesFor(const LineTableData& table, int code) {
    ItemKind kind = kindOf(code);
    // No value means the code is a device; a line or group without devices gives an empty vector
    // instead.
    if (kind == ItemKind::Device) return std::nullopt;
    std::vector<acquisition::SlotRef> out;
    table.forEachDevice([&](const LineSlot& line, const acquisition::DeviceSlot& d, acquisition::SlotRef at) {
        if (kind != ItemKind::Root && line.lineId != acquisition::lineIdOf(code)) return;
        if (kind == ItemKind::Group && d.groupId != acquisition::roomIdOf(code)) return;
        out.push_back(at);
    });
    return out;
}

}  // namespace station::window
