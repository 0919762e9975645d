/*
 * Keeps the window's menus as constant tables and answers three questions about an id: which menu
 * it names, whether a command is built, and which users::Command guards it. The item arrays come
 * first, the menu definitions refer to them, and the lookups at the end read those definitions.
 * The built list and the guard switch are kept separately from the menus, so a new menu item has
 * to be considered in all three places.
 */
#include "menu_tables.h"

#include "window_ids.h"

namespace station::window {

namespace {

using namespace ids;

// The letter after & is the item's keyboard mnemonic. The letters differ within this menu, and a
// new item needs one that is still free.
constexpr MenuItem kSystemItems[] = {
    {kCmdCurrentStatus, "当前状态(&C)"},
    {kCmdSystemSet, "系统配置(&S)"},
    {kCmdMonitorPort, "监控串口(&J)"},
    {kCmdOwnPassword, "修改密码(&P)"},
    {kCmdChangeUser, "更改用户(&D)"},
    {kCmdBackground, "后台运行(&M)"},
    {kCmdExit, "退出程序(&Q)"},
    // Stands in for the item the station adds to the window's system menu,
    // which a Linux window manager does not offer.
    {0, ""},
    {kCmdAbout, "关于 TORLAX(&A)..."},
};
constexpr MenuItem kViewItems[] = {{kCmdListView, "列表"}, {kCmdPlanView, "平面"}};

constexpr MenuItem kRootItems[] = {
    {kCmdSystemSettings, "系统设置"}, {kCmdAddLine, "添加线路"}, {kCmdAddWebServiceLine, "添加GPRS"}};
// Adding a device has its own id here and another in the group menu, so the handler can tell where
// the command came from; guardOf maps both to the same users::Command.
constexpr MenuItem kLineItems[] = {{kCmdEditLine, "修改线路"},
                                   {kCmdDeleteLine, "删除线路"},
                                   {kCmdSearchDevices, "扫描设备"},
                                   {kCmdAddGroup, "添加分组"},
                                   {kCmdAddLineDevice, "增加设备"}};
constexpr MenuItem kWebServiceLineItems[] = {{kCmdEditWebServiceLine, "修改GPRS"},
                                             {kCmdDeleteWebServiceLine, "删除GPRS"},
                                             {kCmdAddWebServiceDevice, "添加设备"}};
constexpr MenuItem kGroupItems[] = {
    {kCmdEditGroup, "编辑分组"}, {kCmdDeleteGroup, "删除分组"}, {kCmdAddGroupDevice, "增加设备"}};
constexpr MenuItem kDeviceItems[] = {{kCmdDeviceSettings, "设置设备"}, {kCmdDeleteDevice, "删除设备"}};
constexpr MenuItem kTrayItems[] = {
    {kCmdTrayClose, "关闭"}, {kCmdRestore, "恢复"}, {kCmdTrayAbout, "关于TORLAX"}};
constexpr MenuItem kPlanItems[] = {
    {kCmdAddPlan, "新增平面"}, {kCmdEditPlan, "修改平面"}, {kCmdDeletePlan, "删除平面"}};

// Both entries carry the same id, so a search by kMainMenu stops at the first one at the latest.
// The view menu is reached by walking mainMenus().
constexpr MenuDefinition kMain[] = {
    {kMainMenu, "系统(&S)", kSystemItems},
    {kMainMenu, "视图(&M)", kViewItems},
};

// Popups are told apart by id alone, as their titles are empty.
constexpr MenuDefinition kPopups[] = {
    {kRootMenu, "", kRootItems},
    {kLineMenu, "", kLineItems},
    {kWebServiceLineMenu, "", kWebServiceLineItems},
    {kGroupMenu, "", kGroupItems},
    {kDeviceMenu, "", kDeviceItems},
    {kTrayMenu, "", kTrayItems},
    {kPlanMenu, "", kPlanItems},
};

// Buttons and menu items that do the same thing have separate ids, such as kExitButton and
// kCmdExit, and each needs its own entry. An id left out makes commandBuilt return false even when
// a menu above contains it.
constexpr int kBuilt[] = {
    kStatusButton,
    kCmdCurrentStatus,
    kSystemSetButton,
    kCmdSystemSet,
    kCmdOwnPassword,
    kCmdChangeUser,
    kCmdBackground,
    kBackgroundButton,
    kCmdExit,
    kExitButton,
    kCmdTrayClose,
    kCmdRestore,
    kCmdTrayAbout,
    kCmdAbout,
    kCmdListView,
    kCmdDeviceSettings,
    kAlarmNoticeButton,
    // The floor plans.
    kCmdPlanView,
    kCmdAddPlan,
    kCmdEditPlan,
    kCmdDeletePlan,
    // Lines, groups and devices.
    kCmdAddLine,
    kCmdEditLine,
    kCmdDeleteLine,
    kCmdSearchDevices,
    kCmdAddGroup,
    kCmdAddLineDevice,
    kCmdAddGroupDevice,
    kCmdEditGroup,
    kCmdDeleteGroup,
    kCmdDeleteDevice,
    // The web-service line.
    kCmdAddWebServiceLine,
    kCmdEditWebServiceLine,
    kCmdDeleteWebServiceLine,
    kCmdAddWebServiceDevice,
    // Maintenance.
    kCmdSystemSettings,
    kCmdMonitorPort,
};

}  // namespace

bool commandBuilt(int command) {
    for (int c : kBuilt)
        if (c == command) return true;
    return false;
}

// An empty result means that no users::Command is tied to the id. That holds for kCmdExit or
// kCmdPlanView, but also for an id unknown here, so it does not show that a command exists;
// commandBuilt answers that.
std::optional<users::Command> guardOf(int command) {
    using users::Command;
    switch (command) {
        case kCmdAddLine: return Command::AddLine;
        case kCmdEditLine: return Command::EditLine;
        case kCmdDeleteLine: return Command::DeleteLine;
        case kCmdSearchDevices: return Command::SearchDevices;
        case kCmdAddGroup: return Command::AddGroup;
        case kCmdEditGroup: return Command::EditGroup;
        case kCmdDeleteGroup: return Command::DeleteGroup;
        case kCmdAddLineDevice:
        case kCmdAddGroupDevice: return Command::AddDevice;
        case kCmdDeleteDevice: return Command::DeleteDevice;
        // The whole web-service line, its devices included, hangs on one users::Command, while
        // ordinary lines have separate ones for adding, editing and deleting.
        case kCmdAddWebServiceLine:
        case kCmdEditWebServiceLine:
        case kCmdDeleteWebServiceLine:
        case kCmdAddWebServiceDevice: return Command::WebServiceLine;
        case kCmdDeviceSettings: return Command::DeviceSettings;
        case kCmdAddPlan:
        case kCmdEditPlan:
        case kCmdDeletePlan: return Command::FloorPlans;
        case kCmdSystemSettings: return Command::SystemSettings;
        case kCmdMonitorPort: return Command::MonitorPort;
        default: return std::nullopt;
    }
}

// The spans view arrays that live as long as the program, so callers may keep them.
std::span<const MenuDefinition> mainMenus() { return kMain; }
std::span<const MenuDefinition> popupMenus() { return kPopups; }

// Popups are searched before the main menus, and the first match wins. The pointer refers to a
// constant table entry and stays valid; an unknown id gives null, which the caller has to check.
const MenuDefinition* findMenu(int id) {
    for (const MenuDefinition& m : kPopups)
        if (m.id == id) return &m;
    for (const MenuDefinition& m : kMain)
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace station::window
