// Pictures of the main window, drawn or taken from the style instead of
// icon resources: the station's icon (128, window and notification area),
// the four buttons' icons (238 to 241) and the tree's item images.
#pragma once

#include "tree_codes.h"

#include <QIcon>

namespace station::window {

QIcon stationIcon();
QIcon buttonIcon(int resource);  // 238 .. 241
// The root has image 0 and, selected, image 1; the other kinds an image of
// their own.
QIcon treeIcon(ItemKind kind);

}  // namespace station::window
