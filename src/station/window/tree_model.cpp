/*
 * Turns the line table into the tree's nodes and, the other way round, a clicked node's code into
 * the device slots to show. buildTree makes the root and calls lineNode for each line slot in use,
 * which hangs groups and devices below it. devicesFor does not use the tree: it reads the table
 * again and filters it by the line id and room id contained in the code. Both therefore depend on
 * the scheme of tree_codes.h, and the table must not change during a call.
 */
#include "tree_model.h"

#include <algorithm>
#include <utility>

namespace station::window {

namespace {

using acquisition::LineSlot;
using acquisition::LineTableData;

TreeNode deviceNode(const acquisition::DeviceSlot& d, int parentCode) {
    return {d.deviceName, deviceCode(parentCode, d.number), ItemKind::Device, {}};
}

TreeNode lineNode(const LineSlot& line) {
    int code = lineCode(line.lineId);
    TreeNode node{line.isWebService() ? kWebServiceLineText : line.lineName, code, kindOf(code), {}};
    const int groups = std::clamp(line.groupCount, 0, acquisition::kGroupSlots);
    const int devices = std::clamp(line.deviceCount, 0, acquisition::kDeviceSlots);
    // The line's groups by id, so that each device finds its group (or the
    // groups sharing its id) without a pass over every group.
    std::vector<std::pair<int, int>> byId;  // group id, group index
    byId.reserve(static_cast<std::size_t>(groups));
    for (int g = 0; g < groups; ++g) byId.emplace_back(line.groups[static_cast<std::size_t>(g)].groupId, g);
    // Pairs sort by id and then by index, so groups sharing an id stay in slot order.
    std::sort(byId.begin(), byId.end());
    // The groups go in first, in slot order, so that child g is group g. The device loop below
    // relies on this when it uses the stored index.
    node.children.reserve(static_cast<std::size_t>(groups));
    for (int g = 0; g < groups; ++g) {
        const acquisition::GroupSlot& group = line.groups[static_cast<std::size_t>(g)];
        node.children.push_back({group.name, groupCode(group.groupId), ItemKind::Group, {}});
    }
    for (int i = 0; i < devices; ++i) {
        const acquisition::DeviceSlot& d = line.devices[static_cast<std::size_t>(i)];
        // The comparison looks at the id alone; the 0 only fills the pair. An id that matches no
        // group gives an empty range, so that device gets no item here.
        auto range = std::equal_range(byId.begin(), byId.end(), std::pair{d.groupId, 0},
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto it = range.first; it != range.second; ++it) {
            TreeNode& groupNode = node.children[static_cast<std::size_t>(it->second)];
            // Where groups share an id the device is added under each of them, with the same code
            // every time.
            groupNode.children.push_back(deviceNode(d, groupNode.code));
        }
    }
    // Devices without a group wait for a second pass, as they must come after all groups and must
    // not shift the indexes used above.
    for (int i = 0; i < devices; ++i) {
        const acquisition::DeviceSlot& d = line.devices[static_cast<std::size_t>(i)];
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
    TreeNode root{systemName, kRootCode, ItemKind::Root, {}};
    for (int l = 0; l < table.lineCount && l < acquisition::kLineSlots; ++l)
        root.children.push_back(lineNode(table.lines[static_cast<std::size_t>(l)]));
    return root;
}

std::vector<int> codesOf(const TreeNode& root) {
    std::vector<int> out;
    collect(root, out);
    return out;
}

std::optional<std::vector<acquisition::SlotRef>> devicesFor(const LineTableData& table, int code) {
    ItemKind kind = kindOf(code);
    // No value means that the page is to stay as it is, whereas an empty vector means a page
    // without devices.
    if (kind == ItemKind::Device) return std::nullopt;
    std::vector<acquisition::SlotRef> out;
    for (int l = 0; l < table.lineCount && l < acquisition::kLineSlots; ++l) {
        const LineSlot& line = table.lines[static_cast<std::size_t>(l)];
        if (kind != ItemKind::Root && line.lineId != lineIdOf(code)) continue;
        for (int i = 0; i < line.deviceCount; ++i) {
            if (kind == ItemKind::Group && line.devices[static_cast<std::size_t>(i)].groupId != roomIdOf(code))
                continue;
            // These are positions in the table, not ids, so they fit only the table they were read
            // from.
            out.push_back({l, i});
        }
    }
    return out;
}

}  // namespace station::window
