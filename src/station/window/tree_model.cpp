#include "tree_model.h"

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
    for (int g = 0; g < line.groupCount; ++g) {
        const acquisition::GroupSlot& group = line.groups[static_cast<std::size_t>(g)];
        TreeNode groupNode{group.name, groupCode(group.groupId), ItemKind::Group, {}};
        for (int i = 0; i < line.deviceCount; ++i) {
            const acquisition::DeviceSlot& d = line.devices[static_cast<std::size_t>(i)];
            if (d.groupId == group.groupId) groupNode.children.push_back(deviceNode(d, groupNode.code));
        }
        node.children.push_back(std::move(groupNode));
    }
    for (int i = 0; i < line.deviceCount; ++i) {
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
    if (kind == ItemKind::Device) return std::nullopt;
    std::vector<acquisition::SlotRef> out;
    for (int l = 0; l < table.lineCount && l < acquisition::kLineSlots; ++l) {
        const LineSlot& line = table.lines[static_cast<std::size_t>(l)];
        if (kind != ItemKind::Root && line.lineId != lineIdOf(code)) continue;
        for (int i = 0; i < line.deviceCount; ++i) {
            if (kind == ItemKind::Group && line.devices[static_cast<std::size_t>(i)].groupId != roomIdOf(code))
                continue;
            out.push_back({l, i});
        }
    }
    return out;
}

}  // namespace station::window
