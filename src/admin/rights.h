// Rights: the six flags of a login that guard protected actions, and the
// eight-flag rows of the rights table (levels 0 and 1) that they come from.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace store {
class Session;
class Row;
}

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
