// The items of the main window's menus: command id and text, in menu order.
// A command id of 0 is a separator. Whether a command is available yet is
// the window's business (commands whose dialogs are not built are disabled).
#pragma once

#include "admin/rights.h"

#include <optional>
#include <span>

namespace station::window {

struct MenuItem {
    int command;
    const char* text;
};

struct MenuDefinition {
    int id;
    const char* title;  // for the menu bar's menus; empty for popups
    std::span<const MenuItem> items;
};

// Menu 130, the menu bar: "系统(&S)" and "视图(&M)".
std::span<const MenuDefinition> mainMenus();
// The popup menus 152, 153, 267, 181, 154, 177, 260.
std::span<const MenuDefinition> popupMenus();
// The menu with this id among both; nullptr when there is none.
const MenuDefinition* findMenu(int id);

// True for the commands the station carries out; the others belong to
// dialogs and views that are not built yet, and stay disabled.
bool commandBuilt(int command);

// The entry of the command → right table a menu command or button falls
// under; none for commands that change nothing stored (views, the own
// password, the change of user, exit).
std::optional<users::Command> guardOf(int command);

}  // namespace station::window
