// Creation statements of the station's tables, the rows the station inserts
// by itself, and the order in which the configuration load runs them. Tables
// are created "if not exists"; the only change made to an existing table is
// adding an index that its statements need and an older layout lacked.
// Failures are not reported to the operator; the functions return false so
// that callers may log them.
#pragma once

#include "session.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store::schema {

// "Create Database if not exists  ClemvorDatabase ..." with utf8mb4 as the
// database's default character set, and its counterpart.
std::string createDatabaseStatement();
std::string dropDatabaseStatement();

std::string createLineTable();
std::string createRoomTable();
std::string createDeviceTable();
std::string createSystemTable();
std::string createAlarmDeviceTable();
std::string createPhoneTable();
std::string createMachineCodeTable();
std::string createUserTable();
std::string createRightsTable();
std::string createCloudTable();
std::string createPlaneTable();
std::string createPlaneDeviceTable();
std::string createDeviceCodeTable();
std::string createStagingTable();
std::string createAlarmTable();
std::string createRecordTable(int n);  // Clemvordatatable_<n>

// The creation statements of the configuration load, in the order it runs
// them: lines, groups, devices, alarm log, system, alarm device, phone
// numbers, machine codes, the gap list (gaps.h).
std::vector<std::string> configurationLoadStatements();

// Two settings of the system that fill the system row when it is first made.
inline constexpr const char* kDefaultCompanyName = "温湿度监测系统";
inline constexpr const char* kDefaultUrl = "http://127.0.0.1/";
struct SystemRowDefaults {
    std::string companyName = kDefaultCompanyName;
    std::string url = kDefaultUrl;
};

// Each inserts its table's default row when the table has no row; true when
// a row is there afterwards.
bool ensureSystemRow(Session& session, const SystemRowDefaults& defaults = {});
bool ensureAlarmDeviceRow(Session& session);
bool ensureCloudRow(Session& session);

// The configuration load's schema work: its creation statements in order,
// the missing indexes, then the system and alarm-device default rows. True when all succeeded.
bool prepareConfiguration(Session& session, const SystemRowDefaults& defaults = {});

// An index of a table beyond its primary key. The creation statements
// include them; addMissingIndexes() adds them to tables made without.
struct Index {
    const char* table;
    const char* name;
    const char* columns;  // "LineID, DeviceNumber"
};
const std::vector<Index>& indexes();
std::string addIndexStatement(const Index& index);

// Adds every index of indexes() that an existing table lacks (one catalogue
// query; tables not yet created are left to their creation statements).
// True when nothing failed.
bool addMissingIndexes(Session& session);

// The index of a record table for its alarm queries: the alarm records of
// a device (AlarmSign none of "0", "", "A") are few, and both the
// unacknowledged-alarm query and the alarm-range query read only them
// through it (the time stamp, the primary key, is part of every entry).
inline constexpr const char* kRecordAlarmIndex = "ByAlarmSign";
inline constexpr const char* kRecordAlarmIndexColumns = "AlarmSign, checksign";
std::string addRecordIndexStatement(int n);
// Numbers of the record tables that lack the alarm index, ascending; empty
// optional when the catalogue could not be read.
std::optional<std::vector<int>> recordTablesWithoutAlarmIndex(Session& session);
bool addRecordIndex(Session& session, int n);
// Adds the alarm index to every record table that lacks it, in ascending
// order, asking keepGoing() before each table (a large table takes a while).
// Returns the tables done, empty when the catalogue could not be read.
std::optional<int> addMissingRecordIndexes(Session& session, const std::function<bool()>& keepGoing);

// Runs createDatabaseStatement() (the session's database is not changed).
bool createDatabase(Session& session);

// The built-in account "root" (level 2) with the given password hash; the
// login preparation inserts it when the user table has no row.
bool insertRootUser(Session& session, std::string_view passwordHash);

// The default rights row of level 0 (nothing allowed) or 1 (data view only),
// which the user management page inserts when its level has no row.
bool insertDefaultRights(Session& session, int level);

// Runs each statement in order; true when every one succeeded.
bool runAll(Session& session, const std::vector<std::string>& statements);

}  // namespace store::schema
