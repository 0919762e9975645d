// The audit trail: one row in ClemvorAuditLog for every change an operator
// makes through the station (lines, devices, groups, limits, clocks, users
// and rights, alarm acknowledgements, backup and restore). Rows are only
// ever inserted; the station never updates or deletes them.
//
// Append in the same session as the change, right after its statement:
//
//   if (db.execBound("update ... set lineName=? ...", {name}))
//       store::appendAudit(db, {user, store::audit::kRenameLine, "线路 3", old, name});
#pragma once

#include "session.h"

#include <ctime>
#include <string>
#include <vector>

namespace store {

inline constexpr const char* kAuditTable = "ClemvorAuditLog";

namespace audit_col {
enum : int { id, AuditTime, UserName, Action, Object, OldValue, NewValue, count };
}

// Actions, as the exported trail names them.
namespace audit {
inline constexpr const char* kAddLine = "添加线路";
inline constexpr const char* kEditLine = "修改线路";
inline constexpr const char* kRenameLine = "修改线路名";
inline constexpr const char* kHostAddress = "修改主机地址";
inline constexpr const char* kDeleteLine = "删除线路";
inline constexpr const char* kSearchLine = "扫描设备";
inline constexpr const char* kTimeSync = "时间同步";
inline constexpr const char* kAddDevice = "添加设备";
inline constexpr const char* kDeleteDevice = "删除设备";
inline constexpr const char* kRenameDevice = "修改设备名";
inline constexpr const char* kDeviceType = "修改设备类型";
inline constexpr const char* kDeviceCode = "修改设备编号";
inline constexpr const char* kLimits = "报警设置";
inline constexpr const char* kIntervals = "记录间隔";
inline constexpr const char* kClockSync = "时钟同步";
inline constexpr const char* kStartLogging = "设备启动";
inline constexpr const char* kStopLogging = "设备停机";
inline constexpr const char* kAddGroup = "添加分组";
inline constexpr const char* kRenameGroup = "编辑分组";
inline constexpr const char* kDeleteGroup = "删除分组";
inline constexpr const char* kAlarmAck = "报警确认";
inline constexpr const char* kAddUser = "新增用户";
inline constexpr const char* kDeleteUser = "删除用户";
inline constexpr const char* kRenameUser = "修改用户名";
inline constexpr const char* kChangePassword = "修改密码";
inline constexpr const char* kRights = "权限修改";
inline constexpr const char* kBackup = "备份数据库";
inline constexpr const char* kRestore = "恢复数据库";
inline constexpr const char* kExport = "导出报表";
inline constexpr const char* kLogin = "登录";
inline constexpr const char* kLoginFailed = "登录失败";
inline constexpr const char* kLogout = "注销";
inline constexpr const char* kStationStart = "程序启动";
inline constexpr const char* kStationStop = "程序退出";
// The object of the start and stop rows; the new value says which station
// ran ("桌面" or "服务").
inline constexpr const char* kStationObject = "监控站";
inline constexpr const char* kAlarmSound = "报警声音";
inline constexpr const char* kAlarmDelay = "报警延时";
inline constexpr const char* kCloudUpload = "云平台上传";
}  // namespace audit

// The user of a row made by a command-line command, where no station user
// logs in: "os:" and the operating-system account that ran it.
std::string commandLineUser();

// "Create Table if not exists ClemvorAuditLog (...)", with an index on the
// time the export selects by.
std::string createAuditTableStatement();

struct AuditEntry {
    std::string user;      // the logged-in operator; empty for the station itself
    std::string action;    // one of store::audit
    std::string object;    // what changed, e.g. "线路 2 一号线" or "设备 2:5 冷库"
    std::string oldValue;  // empty for an addition
    std::string newValue;  // empty for a deletion
    std::time_t at = 0;    // when it happened, for a row stored later; 0: now
};

// Inserts one row stamped with the station clock's local time (texts bound,
// cut to their columns). Creates the table first when it is missing, so a
// change made before the first configuration load is not lost. False when
// the statement failed.
bool appendAudit(Session& session, const AuditEntry& entry);

// Inside a transaction: the insert alone, as creating the table would
// commit the transaction. The caller creates the table before it starts.
bool appendAuditInTransaction(Session& session, const AuditEntry& entry);

// The same in a session of its own, for changes that are not statements of
// their own (a switch kept in a settings file, a login, the station's start).
bool appendAudit(const AuditEntry& entry);

struct AuditRow {
    std::string time;  // "%Y-%m-%d %H:%M:%S"
    AuditEntry entry;
};

// The rows with from <= time <= to, oldest first (by time, then row).
// Empty result with ok false when the query failed.
struct AuditRows {
    bool ok = false;
    std::vector<AuditRow> rows;
};
AuditRows readAudit(Session& session, std::time_t from, std::time_t to);

}  // namespace store
