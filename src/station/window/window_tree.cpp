// The main window's tree of lines, groups and devices.
#include "CVarnelProRDlg.h"

#include "tree_model.h"
#include "window_icons.h"

#include "acquisition/device_code.h"
#include "station/core/station_core.h"
#include "station/status/CCurrentStatus.h"

#include <QCursor>
#include <QMenu>
#include <QTreeWidget>

#include <utility>
#include <vector>

namespace station::window {

namespace {

// Each item carries its node's code in column 0 under this role; selection, look-up and menus work
// from that code and not from the item's text.
constexpr int kCodeRole = Qt::UserRole;

// The icons of one rebuild, each made once: making one reads and decodes
// the style's picture, which thousands of device items must not repeat.
class IconsOfKinds {
public:
    // The reference holds only until a call adds another kind, since the vector may then move its
    // elements; makeItem hands it to setIcon at once.
    const QIcon& of(ItemKind kind) {
        for (const auto& [k, icon] : made_)
            if (k == kind) return icon;
        return made_.emplace_back(kind, treeIcon(kind)).second;
    }

private:
    std::vector<std::pair<ItemKind, QIcon>> made_;
};

// Builds the whole subtree recursively. Each child belongs to its parent item, so the caller only
// has to hand the topmost one to the tree.
QTreeWidgetItem* makeItem(const TreeNode& node, IconsOfKinds& icons) {
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(node.text)});
    item->setData(0, kCodeRole, node.code);
    item->setIcon(0, icons.of(node.kind));
    for (const TreeNode& child : node.children) item->addChild(makeItem(child, icons));
    return item;
}

// While the view's layout is pending, opening an item only notes it; the one
// layout that follows costs a quarter of expandAll's, which asks every row of
// a full station whether it has children.
void expandParents(QTreeWidgetItem* item) {
    if (item->childCount() == 0) return;
    item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i) expandParents(item->child(i));
}

int codeOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kCodeRole).toInt() : acquisition::kRootCode;
}

// Searches depth first, a parent before its children, and returns null when no item has the code.
QTreeWidgetItem* findCode(QTreeWidgetItem* item, int code) {
    if (codeOf(item) == code) return item;
    for (int i = 0; i < item->childCount(); ++i)
        if (QTreeWidgetItem* found = findCode(item->child(i), code)) return found;
    return nullptr;
}

}  // namespace

void CVarnelProRDlg::rebuildTree() {
    TreeNode root = core_.lineTable().read(
        [&](const acquisition::LineTableData& t) { return buildTree(t, core_.systemInfo().systemName); });
    tree_->clear();
    IconsOfKinds icons;
    QTreeWidgetItem* top = makeItem(root, icons);
    tree_->addTopLevelItem(top);
    expandParents(top);
    QTreeWidgetItem* selected = itemForCode(selectedCode_);
    if (!selected) {
        selected = tree_->topLevelItem(0);
        selectedCode_ = acquisition::kRootCode;
        selectedLevel_ = 0;
    }
    tree_->setCurrentItem(selected);
    paintStoppedDevices();
}

QTreeWidgetItem* CVarnelProRDlg::itemForCode(int code) const {
    // There is no top-level item before the first rebuild, and the answer is then null.
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    return root ? findCode(root, code) : nullptr;
}

void CVarnelProRDlg::setDeviceSetHandler(
    std::function<void(const std::vector<acquisition::SlotRef>&)> handler) {
    onDeviceSet_ = std::move(handler);
}

void CVarnelProRDlg::showDevicesFor(int code) {
    auto devices =
        core_.lineTable().read([code](const acquisition::LineTableData& t) { return devicesFor(t, code); });
    if (!devices) return;
    pageDevices_ = std::move(*devices);
    statusPage_->buildTiles(pageDevices_);
    if (onDeviceSet_) onDeviceSet_(pageDevices_);
}

void CVarnelProRDlg::leftClick(QTreeWidgetItem* item) {
    if (!item) return;
    tree_->setCurrentItem(item);
    selectedCode_ = codeOf(item);
    int level = levelOf(kindOf(selectedCode_));
    // selectedCode_ already names the device here, while selectedLevel_ and the tiles still belong
    // to the item chosen before.
    if (level < 0) return;  // a device item changes nothing else
    selectedLevel_ = level;
    showDevicesFor(selectedCode_);
}

QMenu* CVarnelProRDlg::rightClick(QTreeWidgetItem* item) {
    if (!item) return nullptr;
    tree_->setCurrentItem(item);
    // Only the code follows a right click, so the menu's commands can tell which item is meant;
    // the level and the tiles stay unchanged.
    selectedCode_ = codeOf(item);
    return menu(menuFor(kindOf(selectedCode_)));
}

void CVarnelProRDlg::onTreeContextMenu(const QPoint& pos) {
    // A click on the empty area finds no item and opens no menu.
    if (QMenu* m = rightClick(tree_->itemAt(pos))) m->popup(tree_->viewport()->mapToGlobal(pos));
}

}  // namespace station::window
