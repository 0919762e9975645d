// Resource numbers of the main window: control ids (the controls'
// objectName), menu ids (the popup menus' objectName) and command ids (the
// menu actions' objectName), so tests find them by the numbers operators and
// documents use.
#pragma once

namespace station::window::ids {

// Controls of dialog 102.
inline constexpr int kDialog = 102;
inline constexpr int kStatusButton = 1000;      // "当前状态"
inline constexpr int kSystemSetButton = 1005;   // "系统配置"
inline constexpr int kBackgroundButton = 1007;  // "后台运行", hidden
inline constexpr int kExitButton = 2;           // "退出系统", hidden
inline constexpr int kTree = 1001;
inline constexpr int kTab = 1002;
inline constexpr int kRecordList = 1034;  // hidden until a tile opens a device's data
inline constexpr int kBanner = 1028;
inline constexpr int kPlanList = 1082;  // floor-plan view only
inline constexpr int kAlarmNoticeButton = 1014;
inline constexpr int kStatusBar = 3000;

// The notification-area icon.
inline constexpr int kTrayIcon = 128;

// Menus.
inline constexpr int kMainMenu = 130;
inline constexpr int kRootMenu = 152;
inline constexpr int kLineMenu = 153;
inline constexpr int kWebServiceLineMenu = 267;
inline constexpr int kGroupMenu = 181;
inline constexpr int kDeviceMenu = 154;
inline constexpr int kTrayMenu = 177;
inline constexpr int kPlanMenu = 260;

// Commands.
inline constexpr int kCmdAbout = 16;  // the system menu's "关于 TORLAX(&A)..."
inline constexpr int kCmdChangeUser = 32771;
inline constexpr int kCmdDeleteDevice = 32781;
inline constexpr int kCmdAddLine = 32779;
inline constexpr int kCmdDeleteLine = 32784;
inline constexpr int kCmdAddGroupDevice = 32786;
inline constexpr int kCmdEditLine = 32787;
inline constexpr int kCmdSystemSettings = 32789;
inline constexpr int kCmdRestore = 32794;
inline constexpr int kCmdTrayClose = 32795;
inline constexpr int kCmdTrayAbout = 32796;
inline constexpr int kCmdDeleteGroup = 32798;
inline constexpr int kCmdEditGroup = 32799;
inline constexpr int kCmdSearchDevices = 32800;
inline constexpr int kCmdDeviceSettings = 32802;
inline constexpr int kCmdCurrentStatus = 32803;
inline constexpr int kCmdSystemSet = 32804;
inline constexpr int kCmdBackground = 32805;
inline constexpr int kCmdExit = 32806;
inline constexpr int kCmdOwnPassword = 32807;
inline constexpr int kCmdMonitorPort = 32810;
inline constexpr int kCmdListView = 32813;
inline constexpr int kCmdPlanView = 32815;
inline constexpr int kCmdAddPlan = 32820;
inline constexpr int kCmdEditPlan = 32821;
inline constexpr int kCmdDeletePlan = 32822;
inline constexpr int kCmdAddWebServiceLine = 32830;
inline constexpr int kCmdEditWebServiceLine = 32831;
inline constexpr int kCmdDeleteWebServiceLine = 32832;
inline constexpr int kCmdAddWebServiceDevice = 32833;
// Two line-menu commands of our own: a new group, a device without a group.
inline constexpr int kCmdAddGroup = 32840;
inline constexpr int kCmdAddLineDevice = 32841;

// Timer 105: one second after "时间同步" it posts MSG_SYNC_HOST_CLOCKS.
inline constexpr int kTimeSyncTimerMs = 1000;

}  // namespace station::window::ids
