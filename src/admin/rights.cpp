/*
 * Reads and writes the rights rows of the levels and answers whether a command is allowed. A row's
 * integers become the flags of a login through loadRights, while the page functions work on whole
 * rows, each in its own session. A command leads through a fixed table to one right, which is
 * looked up in the current login and not in the database. Storing a row therefore does not by
 * itself change the flags of a login already made.
 */
#include "rights.h"

#include "login_state.h"
#include "user_levels.h"

#include "store/audit.h"

#include "store/schema.h"
#include "store/session.h"
#include "store/tables.h"

#include <cstdio>

namespace users {

Rights Rights::all() {
    Rights r;
    r.flags.fill(true);
    return r;
}

RightsRow RightsRow::allSet() { return {1, 1, 1, 1, 1, 1, 1, 1}; }

RightsRow RightsRow::fromRow(const store::Row& row) {
    namespace c = store::rights_col;
    RightsRow r;
    r.deviceManagement = row.toInt(c::DeviceManagement);
    r.alarmSetting = row.toInt(c::AlarmSetting);
    r.alarmAck = row.toInt(c::AlarmAck);
    r.dataView = row.toInt(c::DataView);
    r.userManage = row.toInt(c::UserManage);
    r.databaseManage = row.toInt(c::DatabaseManage);
    r.setting = row.toInt(c::Setting);
    r.companyInfo = row.toInt(c::CompanyInfo);
    return r;
}

// Only an exact 1 grants a right; a 2 in the column would not. Setting and CompanyInfo have no
// matching Right and are dropped.
Rights RightsRow::rights() const {
    Rights r;
    r.set(Right::DeviceManagement, deviceManagement == 1);
    r.set(Right::AlarmSetting, alarmSetting == 1);
    r.set(Right::AlarmAck, alarmAck == 1);
    r.set(Right::DataView, dataView == 1);
    r.set(Right::UserManage, userManage == 1);
    r.set(Right::DatabaseManage, databaseManage == 1);
    return r;
}

RightsRow defaultRightsRow(int level) {
    RightsRow r;
    if (level == kUserLevel) r.dataView = 1;
    return r;
}

Rights loadRights(store::Session& session, const std::string& userName, int level) {
    // Decided before any query, so root keeps its rights even when its level has no row.
    if (userName == kRootName) return Rights::all();
    std::optional<RightsRow> row = readRightsRow(session, level);
    return row ? row->rights() : Rights::none();
}

std::optional<RightsRow> readRightsRow(store::Session& session, int level) {
    store::Result result = session.query("select * from " + std::string(store::kRightsTable) +
                                         " WHERE User_Right=" + std::to_string(level));
    if (result.empty()) return std::nullopt;
    return RightsRow::fromRow(result.first());
}

bool updateRightsRow(store::Session& session, int level, const RightsRow& r) {
    // The fixed text and eight numbers of at most 11 characters take about 220, which leaves
    // nearly 100 for the table name. The where clause stands last, so a cut-off statement would
    // lose it first.
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "update %s set DeviceManagement=%d,AlarmSetting=%d,AlarmAck=%d,DataView=%d,UserManage=%d,"
                  "DatabaseManage=%d,Setting=%d,CompanyInfo=%d where User_Right=%d;",
                  store::kRightsTable, r.deviceManagement, r.alarmSetting, r.alarmAck, r.dataView,
                  r.userManage, r.databaseManage, r.setting, 1, level);
    return session.exec(buf);
}

}  // namespace users

namespace users {

RightsRow openingRightsRow() {
    store::Session session;
    if (!session.open()) return defaultRightsRow(kUserLevel);
    // Comes first because the read and the insert below need the table.
    session.exec(store::schema::createRightsTable());
    if (std::optional<RightsRow> row = readRightsRow(session, kUserLevel)) return *row;
    store::schema::insertDefaultRights(session, kUserLevel);
    return defaultRightsRow(kUserLevel);
}

RightsRow shownRightsRow(int level) {
    store::Session session;
    bool open = session.open();
    if (open)
        if (std::optional<RightsRow> row = readRightsRow(session, level)) return *row;
    // All flags set is only what is shown: loadRights still grants nothing to a user of a level
    // without a row, root excepted.
    if (level != kVisitorLevel) return RightsRow::allSet();
    if (open) store::schema::insertDefaultRights(session, kVisitorLevel);
    return defaultRightsRow(kVisitorLevel);
}

namespace {

// The eight flags as digits in column order, for the audit trail.
std::string flagsText(const RightsRow& r) {
    std::string s;
    // Any nonzero value becomes 1, and the last digit is fixed because updateRightsRow stores 1
    // there. The level-1 default gives "00010001".
    for (int v : {r.deviceManagement, r.alarmSetting, r.alarmAck, r.dataView, r.userManage, r.databaseManage,
                  r.setting, 1})
        s += v ? '1' : '0';
    return s;
}

}  // namespace

bool storeRightsRow(int level, const RightsRow& row) {
    store::Session session;
    if (!session.open()) return false;
    // Read before the update, or the comparison below would see the new values on both sides and
    // no change would be audited.
    std::optional<RightsRow> old = readRightsRow(session, level);
    if (!updateRightsRow(session, level, row)) return false;
    if (!old || flagsText(*old) != flagsText(row))
        store::appendAudit(session, {currentUserName(), store::audit::kRights, "权限 " + levelLabel(level),
                                     old ? flagsText(*old) : "", flagsText(row)});
    return true;
}

}  // namespace users

namespace users {

// A new command needs its row in kCommandRights; without one it would be tied to the user
// management right.
Right requiredRight(Command command) {
    for (const CommandRight& c : kCommandRights)
        if (c.command == command) return c.right;
    // Every command has a row; one without would need every right.
    return Right::UserManage;
}

// There is no default case, so a compiler that checks switches over enums can point out a Right
// added without a name.
const char* rightName(Right right) {
    switch (right) {
        case Right::DeviceManagement: return "设备设置";
        case Right::AlarmSetting: return "报警设置";
        case Right::AlarmAck: return "报警确认";
        case Right::DataView: return "数据查看";
        case Right::UserManage: return "用户管理";
        case Right::DatabaseManage: return "数据库管理";
    }
    return "";
}

std::string missingRightText(Command command) {
    return std::string("需要“") + rightName(requiredRight(command)) + "”权限";
}

bool allowed(Command command) { return hasRight(requiredRight(command)); }

}  // namespace users
