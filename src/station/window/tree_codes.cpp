/*
 * Sorts a device code into a kind of tree item by its number alone, and maps that kind to the tree
 * level and popup menu the window uses.
 */
#include "tree_codes.h"

#include "window_ids.h"

#include "acquisition/device_code.h"
#include "acquisition/line_table.h"

namespace station::window {

// The order of the tests matters: root and device codes are taken out first, so the remainder test
// below has to tell just lines from groups. A code such as 300000 that gets that far leaves 0 and
// is a line.
ItemKind kindOf(int code) {
    if (code == acquisition::kRootCode) return ItemKind::Root;
    if (acquisition::deviceNumberOf(code) != 0) return ItemKind::Device;
    if (code % 100000 == 0)
        return acquisition::lineIdOf(code) == acquisition::kWebServiceLineId ? ItemKind::WebServiceLine
                                                                             : ItemKind::Line;
    return ItemKind::Group;
}

int levelOf(ItemKind kind) {
    switch (kind) {
        case ItemKind::Root: return 0;
        case ItemKind::Line:
        case ItemKind::WebServiceLine: return 1;
        case ItemKind::Group: return 2;
        case ItemKind::Device: break;
    }
    return -1;
}

int menuFor(ItemKind kind) {
    switch (kind) {
        case ItemKind::Root: return ids::kRootMenu;
        case ItemKind::Line: return ids::kLineMenu;
        case ItemKind::WebServiceLine: return ids::kWebServiceLineMenu;
        case ItemKind::Group: return ids::kGroupMenu;
        case ItemKind::Device: break;
    }
    return ids::kDeviceMenu;
}

}  // namespace station::window
