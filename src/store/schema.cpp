#include "schema.h"

#include "gaps.h"
#include "tables.h"

#include <array>
#include <string_view>

namespace store {

std::string recordTableName(int n) { return kRecordTablePrefix + std::to_string(n); }

namespace schema {

namespace {

struct Column {
    std::string_view name;
    std::string_view type;
};

constexpr std::string_view kRowId = "int(3) auto_increment primary key";

constexpr std::array<Column, line_col::count> kLineColumns{{
    {"id", kRowId}, {"EraseSign", "int(1)"}, {"lineid", "int(1)"}, {"lineName", "VARCHAR(120)"},
    {"ComType", "int(1)"}, {"TCPIPPort", "int(2)"}, {"HubIPAddr", "VARCHAR(30)"}, {"SerialPortNum", "int(2)"},
    {"scantimerInter", "int(2)"}, {"scantimerInterUpper", "int(2)"}, {"wired", "int(1)"},
    {"ModularAddr", "int(1)"}, {"RecordNormal", "int(1)"}, {"RecordAlarm", "int(1)"}, {"GSMEnable", "int(1)"},
    {"GSMInter", "int(1)"}, {"SqlRecord", "int(1)"},
}};

constexpr std::array<Column, room_col::count> kRoomColumns{{
    {"id", kRowId}, {"RoomName", "VARCHAR(120)"}, {"LineID", "int(3)"}, {"EraseSign", "int(1)"},
    {"roomid", "int(3)"},
}};

#define TORLAX_CHANNEL_COLUMNS(n)                                                                          \
    {"CHL" #n "GetSign", "int(1)"}, {"CHL" #n "Enable", "int(1)"}, {"CHL" #n "Type", "VARCHAR(16)"},         \
        {"CHL" #n "Unit", "VARCHAR(16)"}, {"CHL" #n "Lower", "float"}, {"CHL" #n "Upper", "float"}
#define TORLAX_SMS_CHANNEL_COLUMNS(n)                                                                      \
    {"SMSCHL" #n "Type", "VARCHAR(16)"}, {"SMSCHL" #n "Unit", "int(1)"}, {"SMSCHL" #n "Lower", "float"},     \
        {"SMSCHL" #n "Upper", "float"}

constexpr std::array<Column, device_col::count> kDeviceColumns{{
    {"id", "int(1) auto_increment primary key"},
    {"DeviceEraseSign", "int(1)"},
    {"deviceid", "int(1)"},
    {"LineID", "int(3)"},
    {"DeviceName", "VARCHAR(120)"},
    {"DeviceNumber", "int(2)"},
    {"DeviceProbeType", "int(1)"},
    {"AlarmGetSign", "int(1)"},
    TORLAX_CHANNEL_COLUMNS(1),
    TORLAX_CHANNEL_COLUMNS(2),
    TORLAX_CHANNEL_COLUMNS(3),
    TORLAX_CHANNEL_COLUMNS(4),
    {"DeviceGetStateSign", "int(1)"},
    {"RecordInterUnit", "int(1)"},
    {"RecordInter", "int(1)"},
    {"SamplingInter", "int(1)"},
    {"LCDOFFDelay", "int(1)"},
    {"AlarmSoundEnable", "int(1)"},
    {"AlarmSoundMonitorInter", "int(1)"},
    {"AlarmSoundDuration", "int(1)"},
    {"SMSEnable", "int(1)"},
    {"SMSRepInter", "int(2)"},
    TORLAX_SMS_CHANNEL_COLUMNS(1),
    TORLAX_SMS_CHANNEL_COLUMNS(2),
    TORLAX_SMS_CHANNEL_COLUMNS(3),
    TORLAX_SMS_CHANNEL_COLUMNS(4),
    {"SMSPhone1Enable", "int(1)"},
    {"SMSPhone1Number", "VARCHAR(16)"},
    {"SMSPhone2Enable", "int(1)"},
    {"SMSPhone2Number", "VARCHAR(16)"},
    {"SMSPhone3Enable", "int(1)"},
    {"SMSPhone3Number", "VARCHAR(16)"},
    {"DownHour1Enable", "int(1)"},
    {"DownHour1Timer", "int(2)"},
    {"DownHour2Enable", "int(1)"},
    {"DownHour2Timer", "int(2)"},
    {"DownInterEnable", "int(1)"},
    {"DownInterTimer", "int(1)"},
    {"DownStartSign", "int(1)"},
    {"DownLastTime", "datetime"},
    {"DownTime10M", "datetime"},
    {"DownTimeHour", "datetime"},
    {"DownTime3Hour", "datetime"},
    {"RoomID", "int(3)"},
    {"SqlRecord", "int(1)"},
}};

#undef TORLAX_CHANNEL_COLUMNS
#undef TORLAX_SMS_CHANNEL_COLUMNS

// The positions of tables.h are the order of these lists.
static_assert(kDeviceColumns[device_col::CHL2Unit].name == "CHL2Unit");
static_assert(kDeviceColumns[device_col::SMSCHL4Upper].name == "SMSCHL4Upper");
static_assert(kDeviceColumns[device_col::SMSPhone3Number].name == "SMSPhone3Number");
static_assert(kDeviceColumns[device_col::DownLastTime].name == "DownLastTime");
static_assert(kDeviceColumns[device_col::SqlRecord].name == "SqlRecord");
static_assert(kLineColumns[line_col::SqlRecord].name == "SqlRecord");

constexpr std::array<Column, system_col::count> kSystemColumns{{
    {"id", kRowId}, {"SystemName", "VARCHAR(120)"}, {"ServerOpen", "int(1)"}, {"ServerIP", "VARCHAR(120)"},
    {"ServerPort", "int(1)"}, {"CompanyName", "VARCHAR(120)"}, {"URL", "VARCHAR(120)"},
}};

constexpr std::array<Column, alarm_device_col::count> kAlarmDeviceColumns{{
    {"id", kRowId}, {"COM", "int(1)"}, {"Sound", "int(1)"}, {"GMS", "int(1)"}, {"GMSTime", "int(1)"},
}};

constexpr std::array<Column, phone_col::count> kPhoneColumns{{
    {"id", kRowId}, {"PhoneNum", "VARCHAR(11)"}, {"PhoneID", "int(1)"}, {"LineID", "int(1)"},
}};

constexpr std::array<Column, machine_code_col::count> kMachineCodeColumns{{
    {"Deviceid", "int primary key"}, {"LineID", "int(1)"}, {"Machinecode", "VARCHAR(10)"},
}};

constexpr std::array<Column, user_col::count> kUserColumns{{
    {"id", kRowId}, {"User_Name", "char(16)"}, {"PassWord", "char(41)"}, {"User_Right", "int(1)"},
}};

constexpr std::array<Column, rights_col::count> kRightsColumns{{
    {"id", kRowId}, {"User_Right", "int(1)"}, {"DeviceManagement", "int(1)"}, {"AlarmSetting", "int(1)"},
    {"AlarmAck", "int(1)"}, {"DataView", "int(1)"}, {"UserManage", "int(1)"}, {"DatabaseManage", "int(1)"},
    {"Setting", "int(1)"}, {"CompanyInfo", "int(1)"},
}};

constexpr std::array<Column, plane_col::count> kPlaneColumns{{
    {"PlaneID", "int(1) primary key"}, {"PlaneName", "VARCHAR(256)"}, {"PlanePath", "VARCHAR(256)"},
    {"Unknown", "int(1)"},
}};

constexpr std::array<Column, plane_dev_col::count> kPlaneDeviceColumns{{
    {"DevID", "int(1) primary key"}, {"DevName", "VARCHAR(256)"}, {"x", "int(1)"}, {"y", "int(1)"},
    {"PlaneID", "int(1)"}, {"Unknown1", "int(1)"}, {"Unknown2", "int(1)"},
}};

constexpr std::array<Column, device_code_col::count> kDeviceCodeColumns{{
    {"id", "INT (1) AUTO_INCREMENT primary key"}, {"DeviceID", "INT (1)"}, {"Device_Code", "VARCHAR (60)"},
}};

constexpr std::array<Column, staging_col::count> kStagingColumns{{
    {"TEMPHUMI_ID", "int(11) auto_increment primary key"}, {"DEVICE_CODE", "VARCHAR(60)"},
    {"RECORD_DATE", "date not null"}, {"RECORD_TIME", "time not null"}, {"TEMPERATURE", "float"},
    {"HUMIDTY", "float"}, {"NOTE", "VARCHAR(100)"}, {"UPLOAD_NUMBER", "VARCHAR(100)"},
    {"UPLOAD_STATE", "VARCHAR(50)"},
}};

constexpr std::array<Column, alarm_col::count> kAlarmColumns{{
    {"id", kRowId}, {"RecordTime", "datetime"}, {"DeviceName", "VARCHAR(120)"}, {"DeviceNumber", "int(1)"},
    {"LineName", "VARCHAR(120)"}, {"RoomName", "VARCHAR(120)"}, {"deviceid", "int(1)"}, {"lineid", "int(1)"},
    {"Channel", "int(1)"}, {"Value", "float"}, {"Event", "VARCHAR(20)"},
}};

constexpr std::array<Column, record_col::count> kRecordColumns{{
    {"RecordDataTime", "datetime not null primary key"}, {"CHL1", "float"}, {"CHL2", "float"},
    {"CHL3", "float"}, {"CHL4", "float"}, {"AlarmSign", "VARCHAR(8)"}, {"checksign", "int(1)"},
    {"user_name", "char(16)"}, {"checkevent", "char(120)"},
}};

template <std::size_t N>
std::string createStatement(std::string_view prefix, std::string_view table, const std::array<Column, N>& columns) {
    std::string sql(prefix);
    sql += table;
    sql += " (";
    for (std::size_t i = 0; i < N; ++i) {
        if (i) sql += ", ";
        sql += columns[i].name;
        sql += ' ';
        sql += columns[i].type;
    }
    sql += ')';
    return sql;
}

constexpr std::string_view kCreate = "Create Table if not exists ";

bool tableHasRow(Session& session, const char* table) {
    return !session.query(std::string("select * from ") + table + " limit 1;").empty();
}

}  // namespace

std::string createDatabaseStatement() {
    return "Create Database if not exists  " + databaseName() + " default character set utf8mb4";
}

std::string dropDatabaseStatement() { return "drop database " + databaseName(); }

std::string createLineTable() { return createStatement(kCreate, kLineTable, kLineColumns); }
std::string createRoomTable() { return createStatement(kCreate, kRoomTable, kRoomColumns); }
std::string createDeviceTable() { return createStatement(kCreate, kDeviceTable, kDeviceColumns); }
std::string createSystemTable() { return createStatement(kCreate, kSystemTable, kSystemColumns); }
std::string createAlarmDeviceTable() { return createStatement(kCreate, kAlarmDeviceTable, kAlarmDeviceColumns); }
std::string createPhoneTable() { return createStatement(kCreate, kPhoneTable, kPhoneColumns); }
std::string createMachineCodeTable() { return createStatement(kCreate, kMachineCodeTable, kMachineCodeColumns); }
std::string createUserTable() { return createStatement("Create Table if not exists  ", kUserTable, kUserColumns); }
std::string createRightsTable() { return createStatement(kCreate, kRightsTable, kRightsColumns); }
std::string createPlaneTable() { return createStatement(kCreate, kPlaneTable, kPlaneColumns); }
std::string createPlaneDeviceTable() { return createStatement(kCreate, kPlaneDeviceTable, kPlaneDeviceColumns); }
std::string createDeviceCodeTable() { return createStatement(kCreate, kDeviceCodeTable, kDeviceCodeColumns); }
std::string createStagingTable() { return createStatement(kCreate, kStagingTable, kStagingColumns); }
std::string createAlarmTable() { return createStatement(kCreate, kAlarmTable, kAlarmColumns); }
std::string createRecordTable(int n) { return createStatement(kCreate, recordTableName(n), kRecordColumns); }

std::string createCloudTable() {
    return "Create Table if not exists ClemvorCloudDataSQL \t\t\t\t(\t\t\t\tid int(1) auto_increment not null primary "
           "key,\t\t\t\tCloudAddrIP VARCHAR(32),\t\t\t\tCloudPort int(1),\t\t\t\tCloudDevID VARCHAR(10),\t\t\t\t"
           "SignIP int(1)\t\t\t\t)";
}

std::vector<std::string> configurationLoadStatements() {
    return {createLineTable(),   createRoomTable(),        createDeviceTable(), createAlarmTable(),
            createSystemTable(), createAlarmDeviceTable(), createPhoneTable(),  createMachineCodeTable(),
            gaps::createGapTable()};
}

bool runAll(Session& session, const std::vector<std::string>& statements) {
    bool all = true;
    for (const auto& sql : statements) all = session.exec(sql) && all;
    return all;
}

bool ensureSystemRow(Session& session, const SystemRowDefaults& defaults) {
    if (tableHasRow(session, kSystemTable)) return true;
    return session
        .execBound(std::string("insert into ") + kSystemTable +
                       " (SystemName,ServerOpen,ServerIP,ServerPort,CompanyName,URL)"
                       " values('系统',0,'127.0.0.1',4000,?,?);",
                   {defaults.companyName, defaults.url})
        .has_value();
}

bool ensureAlarmDeviceRow(Session& session) {
    if (tableHasRow(session, kAlarmDeviceTable)) return true;
    return session.exec(std::string("insert into ") + kAlarmDeviceTable +
                        " (COM,Sound,GMS,GMSTime) values(0,0,0,0);");
}

bool ensureCloudRow(Session& session) {
    if (tableHasRow(session, kCloudTable)) return true;
    return session.exec(
        "insert into ClemvorCloudDataSQL(CloudAddrIP,CloudPort,CloudDevID,SignIP) "
        "values('127.0.0.1','10086','000000','0');");
}

bool prepareConfiguration(Session& session, const SystemRowDefaults& defaults) {
    bool ok = runAll(session, configurationLoadStatements());
    ok = ensureSystemRow(session, defaults) && ok;
    ok = ensureAlarmDeviceRow(session) && ok;
    return ok;
}

bool createDatabase(Session& session) { return session.exec(createDatabaseStatement()); }

bool insertRootUser(Session& session, std::string_view passwordHash) {
    return session
        .execBound(std::string("insert into ") + kUserTable + " (User_Name,PassWord,User_Right) values('root',?,2);",
                   {passwordHash})
        .has_value();
}

bool insertDefaultRights(Session& session, int level) {
    if (level == 1) {
        return session.exec(
            "insert into Clemvoruserrighttable (User_Right,DeviceManagement,AlarmSetting,AlarmAck,DataView,"
            "UserManage,DatabaseManage,Setting,CompanyInfo) values('1','0','0','0','1','0','0','0','0');");
    }
    if (level == 0) {
        return session.exec(
            "insert into Clemvoruserrighttable (User_Right,DeviceManagement,AlarmSetting,AlarmAck,DataView,"
            "UserManage,DatabaseManage,Setting,CompanyInfo) values('0','0','0','0','0','0','0','0','0');");
    }
    return false;
}

}  // namespace schema
}  // namespace store
