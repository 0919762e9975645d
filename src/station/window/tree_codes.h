// The tree's items carry device codes (acquisition/device_code.h) as their
// item data; what kind of item a code names and what a click on it opens.
#pragma once

namespace station::window {

enum class ItemKind { Root, Line, WebServiceLine, Group, Device };

ItemKind kindOf(int code);

// The tree level the current-status page is built for: 0 root, 1 line,
// 2 group; -1 for a device item, which leaves the page as it is.
int levelOf(ItemKind kind);

// The popup menu a right click on an item of this kind opens: root 152,
// serial line 153, web-service line 267, group 181, device 154.
int menuFor(ItemKind kind);

}  // namespace station::window
