// Rights: the six flags of a login that guard protected actions, and the
// eight-flag rows of the rights table (levels 0 and 1) that they come from.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace store {
class Session;
class Row;
}  // namespace store

namespace users {

// The guarded rights, in the order of their columns (DeviceManagement first).
enum class Right { DeviceManagement, AlarmSetting, AlarmAck, DataView, UserManage, DatabaseManage };
inline constexpr int kRightCount = 6;

// What a page says when a right is missing (caption "提示"); the other rights
// only leave controls disabled.
inline constexpr const char* kNoDeviceSettingRightText = "无设备设置权限";
inline constexpr const char* kNoAlarmAckRightText = "无报警确认权限";
inline constexpr const char* kNoDataViewRightText = "无数据查看权限";

struct Rights {
    std::array<bool, kRightCount> flags{};

    bool has(Right r) const { return flags[static_cast<std::size_t>(r)]; }
    void set(Right r, bool on) { flags[static_cast<std::size_t>(r)] = on; }
    static Rights all();
    static Rights none() { return {}; }
    friend bool operator==(const Rights&, const Rights&) = default;
};

// One row of the rights table: the eight stored flags (0 or 1). Setting and
// CompanyInfo are stored but guard nothing.
struct RightsRow {
    int deviceManagement = 0, alarmSetting = 0, alarmAck = 0, dataView = 0, userManage = 0,
        databaseManage = 0, setting = 0, companyInfo = 0;

    static RightsRow allSet();
    static RightsRow fromRow(const store::Row& row);  // a "select *" row
    Rights rights() const;
    friend bool operator==(const RightsRow&, const RightsRow&) = default;
};

// The rows the user management page inserts when a level has none
// (store::schema::insertDefaultRights): level 1 may only view data, level 0
// nothing.
RightsRow defaultRightsRow(int level);

// The rights of a login: every right for "root" whatever the table says;
// otherwise the row of the level, none when there is no row.
Rights loadRights(store::Session& session, const std::string& userName, int level);

// Statements of the rights table. The row of `level` in an open session;
// empty when there is none.
std::optional<RightsRow> readRightsRow(store::Session& session, int level);
// Updates the level's row with all eight values, CompanyInfo forced to 1.
bool updateRightsRow(store::Session& session, int level, const RightsRow& row);

}  // namespace users

namespace users {

// What the user management page shows and stores, each in a session of its
// own.
//
// On opening: creates the rights table, reads the level-1 row and inserts the
// default one when there is none.
RightsRow openingRightsRow();
// For the radio buttons: level 1 shows its row, or every flag set when there
// is none (nothing is inserted); level 0 shows its row, inserting the default
// (all 0) when there is none.
RightsRow shownRightsRow(int level);
// A click on a check box: the page's eight values into the level's row. False
// when the session or the statement failed.
bool storeRightsRow(int level, const RightsRow& row);

}  // namespace users

namespace users {

// Every command that changes the configuration, the alarm behaviour or the
// stored data, and the right that governs it. One table for every page: a
// page disables a command its user lacks the right for and says which right
// that is (command_guard.h does both for a widget or an action).
enum class Command {
    // Lines, groups and devices: the tree's menus and their dialogs.
    AddLine,
    EditLine,
    RenameLine,
    DeleteLine,
    SearchDevices,
    AddGroup,
    EditGroup,
    DeleteGroup,
    AddDevice,
    DeleteDevice,
    WebServiceLine,
    DeviceSettings,
    FloorPlans,
    // Alarm behaviour: limits, the alarm settings page, acknowledgement.
    DeviceAlarmLimits,
    AlarmSound,
    AlarmDelay,
    RecordIntervals,
    SmsSettings,
    PhoneNumbers,
    AcknowledgeAlarms,
    // Reading the records of a device.
    ViewData,
    // Accounts, rights and the company shown in the banner.
    ManageUsers,
    // The station's own settings and stored data: backup, restore, lost
    // records, the system settings, the monitor port, the cloud link.
    DatabaseMaintenance,
    SystemSettings,
    MonitorPort,
    CloudSettings,
};

struct CommandRight {
    Command command;
    const char* text;  // the command as the operator knows it
    Right right;
};

inline constexpr CommandRight kCommandRights[] = {
    {Command::AddLine, "添加线路", Right::DeviceManagement},
    {Command::EditLine, "修改线路", Right::DeviceManagement},
    {Command::RenameLine, "修改线路名", Right::DeviceManagement},
    {Command::DeleteLine, "删除线路", Right::DeviceManagement},
    {Command::SearchDevices, "扫描设备", Right::DeviceManagement},
    {Command::AddGroup, "添加分组", Right::DeviceManagement},
    {Command::EditGroup, "编辑分组", Right::DeviceManagement},
    {Command::DeleteGroup, "删除分组", Right::DeviceManagement},
    {Command::AddDevice, "增加设备", Right::DeviceManagement},
    {Command::DeleteDevice, "删除设备", Right::DeviceManagement},
    {Command::WebServiceLine, "添加/修改/删除GPRS及其设备", Right::DeviceManagement},
    {Command::DeviceSettings, "设置设备", Right::DeviceManagement},
    {Command::FloorPlans, "新增/修改/删除平面", Right::DeviceManagement},
    {Command::DeviceAlarmLimits, "设备报警上下限", Right::AlarmSetting},
    {Command::AlarmSound, "报警声音", Right::AlarmSetting},
    {Command::AlarmDelay, "报警延时", Right::AlarmSetting},
    {Command::RecordIntervals, "记录间隔", Right::AlarmSetting},
    {Command::SmsSettings, "短信报警", Right::AlarmSetting},
    {Command::PhoneNumbers, "报警手机号码", Right::AlarmSetting},
    {Command::AcknowledgeAlarms, "报警确认", Right::AlarmAck},
    {Command::ViewData, "查看数据", Right::DataView},
    {Command::ManageUsers, "用户与权限、公司信息", Right::UserManage},
    {Command::DatabaseMaintenance, "备份/恢复/补录数据", Right::DatabaseManage},
    {Command::SystemSettings, "系统设置", Right::DatabaseManage},
    {Command::MonitorPort, "监控串口", Right::DatabaseManage},
    {Command::CloudSettings, "云平台上传", Right::DatabaseManage},
};

// The right a command needs.
Right requiredRight(Command command);

// The right's name as the user management page labels it: "设备设置",
// "报警设置", "报警确认", "数据查看", "用户管理", "数据库管理".
const char* rightName(Right right);

// What a disabled command says: "需要“设备设置”权限".
std::string missingRightText(Command command);

// True when the logged-in user holds the right the command needs.
bool allowed(Command command);

}  // namespace users
