/*
 * Builds the SQL text that creates the station's MySQL tables from compile-time column lists, and
 * runs it through a Session. createStatement() joins a column list with the matching entries of
 * indexList(), so a new table is born with its indexes, while addMissingIndexes() and the
 * record-table functions compare older tables with the server's catalogue and add what they lack.
 * prepareConfiguration() ties this together: tables first, then indexes, then default rows, going
 * on after a failed step but remembering the failure. Nothing is cached between calls except the
 * constant lists; what exists is asked of the server again.
 */
#include "schema.h"

#include "gaps.h"
#include "sql_text.h"
#include "tables.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace store {

// numberOf() in recordTablesWithoutAlarmIndex() reads this form backwards, so the two have to
// change together.
std::string recordTableName(int n) { return kRecordTablePrefix + std::to_string(n); }

namespace schema {

namespace {

// Both views point at string literals, which lets the lists be constexpr. Name and type are pasted
// into the SQL unquoted and unescaped, so they must be valid SQL as they stand.
struct Column {
    std::string_view name;
    std::string_view type;
};

// In MySQL the number in int(3) is a display width, not a range. Ids above 999 still fit, and
// ServerPort, declared int(1), takes the 4000 of the default system row.
constexpr std::string_view kRowId = "int(3) auto_increment primary key";

// The size comes from line_col::count: a surplus entry does not compile, but a forgotten one would
// only leave a nameless column at the end. The SqlRecord check further down turns that into a
// compile error.
constexpr std::array<Column, line_col::count> kLineColumns{{
    {"id", kRowId},
    {"EraseSign", "int(1)"},
    {"lineid", "int(1)"},
    {"lineName", "VARCHAR(120)"},
    {"ComType", "int(1)"},
    {"TCPIPPort", "int(2)"},
    {"HubIPAddr", "VARCHAR(30)"},
    {"SerialPortNum", "int(2)"},
    {"scantimerInter", "int(2)"},
    {"scantimerInterUpper", "int(2)"},
    {"wired", "int(1)"},
    {"ModularAddr", "int(1)"},
    {"RecordNormal", "int(1)"},
    {"RecordAlarm", "int(1)"},
    {"GSMEnable", "int(1)"},
    {"GSMInter", "int(1)"},
    {"SqlRecord", "int(1)"},
}};

constexpr std::array<Column, room_col::count> kRoomColumns{{
    {"id", kRowId},
    {"RoomName", "VARCHAR(120)"},
    {"LineID", "int(3)"},
    {"EraseSign", "int(1)"},
    {"roomid", "int(3)"},
}};

// Expands to six columns. #n makes a string of the argument and neighbouring literals join, so n =
// 2 gives "CHL2GetSign" to "CHL2Upper". The expansion ends without a comma; the list supplies it.
#define TORLAX_CHANNEL_COLUMNS(n)                                                                    \
    {"CHL" #n "GetSign", "int(1)"}, {"CHL" #n "Enable", "int(1)"}, {"CHL" #n "Type", "VARCHAR(16)"}, \
        {"CHL" #n "Unit", "VARCHAR(16)"}, {"CHL" #n "Lower", "float"}, {                             \
        "CHL" #n "Upper", "float"                                                                    \
    }
// The same scheme with four columns and no GetSign or Enable. Unit is an integer here, while the
// channel columns above keep it as text.
#define TORLAX_SMS_CHANNEL_COLUMNS(n)                                                                      \
    {"SMSCHL" #n "Type", "VARCHAR(16)"}, {"SMSCHL" #n "Unit", "int(1)"}, {"SMSCHL" #n "Lower", "float"}, { \
        "SMSCHL" #n "Upper", "float"                                                                       \
    }

// Eight single columns come first, then four blocks of six, so CHL2Unit stands at 8 + 6 + 3 = 17,
// counted from zero. A column added or removed moves every position behind it, and the constants
// in tables.h must follow.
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
// The checks sit behind the repeated blocks and at the end because a missing or surplus column
// shifts everything after it. SMSCHL4Upper, for example, has to be at 57: 42 columns before the
// SMS blocks, then the last of 4 times 4.
static_assert(kDeviceColumns[device_col::SMSCHL4Upper].name == "SMSCHL4Upper");
static_assert(kDeviceColumns[device_col::SMSPhone3Number].name == "SMSPhone3Number");
static_assert(kDeviceColumns[device_col::DownLastTime].name == "DownLastTime");
static_assert(kDeviceColumns[device_col::SqlRecord].name == "SqlRecord");
static_assert(kLineColumns[line_col::SqlRecord].name == "SqlRecord");

constexpr std::array<Column, system_col::count> kSystemColumns{{
    {"id", kRowId},
    {"SystemName", "VARCHAR(120)"},
    {"ServerOpen", "int(1)"},
    {"ServerIP", "VARCHAR(120)"},
    {"ServerPort", "int(1)"},
    {"CompanyName", "VARCHAR(120)"},
    {"URL", "VARCHAR(120)"},
}};

constexpr std::array<Column, alarm_device_col::count> kAlarmDeviceColumns{{
    {"id", kRowId},
    {"COM", "int(1)"},
    {"Sound", "int(1)"},
    {"GMS", "int(1)"},
    {"GMSTime", "int(1)"},
}};

constexpr std::array<Column, phone_col::count> kPhoneColumns{{
    {"id", kRowId},
    {"PhoneNum", "VARCHAR(11)"},
    {"PhoneID", "int(1)"},
    {"LineID", "int(1)"},
}};

// Deviceid alone is the key and is not generated, so a number can occur in one row only, whatever
// its LineID.
constexpr std::array<Column, machine_code_col::count> kMachineCodeColumns{{
    {"Deviceid", "int primary key"},
    {"LineID", "int(1)"},
    {"Machinecode", "VARCHAR(10)"},
}};

constexpr std::array<Column, user_col::count> kUserColumns{{
    {"id", kRowId},
    {"User_Name", "char(16)"},
    {"PassWord", "char(41)"},
    {"User_Right", "int(1)"},
}};

constexpr std::array<Column, rights_col::count> kRightsColumns{{
    {"id", kRowId},
    {"User_Right", "int(1)"},
    {"DeviceManagement", "int(1)"},
    {"AlarmSetting", "int(1)"},
    {"AlarmAck", "int(1)"},
    {"DataView", "int(1)"},
    {"UserManage", "int(1)"},
    {"DatabaseManage", "int(1)"},
    {"Setting", "int(1)"},
    {"CompanyInfo", "int(1)"},
}};

constexpr std::array<Column, plane_col::count> kPlaneColumns{{
    {"PlaneID", "int(1) primary key"},
    {"PlaneName", "VARCHAR(256)"},
    {"PlanePath", "VARCHAR(256)"},
    {"Unknown", "int(1)"},
}};

// DevID is the whole key, so a device has at most one row here and cannot stand on two planes at
// once.
constexpr std::array<Column, plane_dev_col::count> kPlaneDeviceColumns{{
    {"DevID", "int(1) primary key"},
    {"DevName", "VARCHAR(256)"},
    {"x", "int(1)"},
    {"y", "int(1)"},
    {"PlaneID", "int(1)"},
    {"Unknown1", "int(1)"},
    {"Unknown2", "int(1)"},
}};

constexpr std::array<Column, device_code_col::count> kDeviceCodeColumns{{
    {"id", "INT (1) AUTO_INCREMENT primary key"},
    {"DeviceID", "INT (1)"},
    {"Device_Code", "VARCHAR (60)"},
}};

// The spelling HUMIDTY is the column's name in the database. Changing it here would affect only
// tables created afterwards, since an existing table is left as it is, and statements would then
// fail on one of the two layouts.
constexpr std::array<Column, staging_col::count> kStagingColumns{{
    {"TEMPHUMI_ID", "int(11) auto_increment primary key"},
    {"DEVICE_CODE", "VARCHAR(60)"},
    {"RECORD_DATE", "date not null"},
    {"RECORD_TIME", "time not null"},
    {"TEMPERATURE", "float"},
    {"HUMIDTY", "float"},
    {"NOTE", "VARCHAR(100)"},
    {"UPLOAD_NUMBER", "VARCHAR(100)"},
    {"UPLOAD_STATE", "VARCHAR(50)"},
}};

constexpr std::array<Column, alarm_col::count> kAlarmColumns{{
    {"id", kRowId},
    {"RecordTime", "datetime"},
    {"DeviceName", "VARCHAR(120)"},
    {"DeviceNumber", "int(1)"},
    {"LineName", "VARCHAR(120)"},
    {"RoomName", "VARCHAR(120)"},
    {"deviceid", "int(1)"},
    {"lineid", "int(1)"},
    {"Channel", "int(1)"},
    {"Value", "float"},
    {"Event", "VARCHAR(20)"},
}};

// The time stamp is the primary key and a plain datetime holds whole seconds, so one record table
// takes at most one row per second.
constexpr std::array<Column, record_col::count> kRecordColumns{{
    {"RecordDataTime", "datetime not null primary key"},
    {"CHL1", "float"},
    {"CHL2", "float"},
    {"CHL3", "float"},
    {"CHL4", "float"},
    {"AlarmSign", "VARCHAR(8)"},
    {"checksign", "int(1)"},
    {"user_name", "char(16)"},
    {"checkevent", "char(120)"},
}};

// Indexes beyond the primary keys, each for the statements named. The
// per-device statements (DownLastTime, AlarmGetSign, the settings read back
// from the loggers, the searches) look a device up by line and number or by
// line and host list position; the display panel by number alone. The
// entries of one table stand together.
const std::vector<Index>& indexList() {
    // Built at the first call, which C++ makes thread-safe for a local static. addMissingIndexes()
    // relies on the grouping to ask once per table; an entry placed apart from its table's others
    // would still work but cost a second query.
    static const std::vector<Index> list{
        {kDeviceTable, "ByLineNumber", "LineID, DeviceNumber"},
        {kDeviceTable, "ByLineDeviceid", "LineID, deviceid"},
        {kDeviceTable, "ByNumber", "DeviceNumber"},
        {kLineTable, "ByLineid", "lineid"},
        {kRoomTable, "ByLine", "LineID, roomid"},
        {kPhoneTable, "ByLinePhone", "LineID, PhoneID"},
        {kUserTable, "ByUserName", "User_Name"},
        {kAlarmTable, "ByLineDevice", "lineid, DeviceNumber"},
        {kDeviceCodeTable, "ByDeviceID", "DeviceID"},
        {kStagingTable, "ByCodeTime", "DEVICE_CODE, RECORD_DATE, RECORD_TIME"},
    };
    return list;
}

// Compares without regard to ASCII case, because a MySQL server may store or report table names in
// lower case, depending on its settings and platform.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The cast matters: std::tolower() is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Joins prefix, table name, columns and indexes into one statement without a closing semicolon.
// For the phone columns the part after the table name reads " (id int(3) auto_increment primary
// key, PhoneNum VARCHAR(11), PhoneID int(1), LineID int(1), KEY ByLinePhone (LineID, PhoneID))".
// The prefix has to end in a space.
template <std::size_t N>
std::string createStatement(std::string_view prefix, std::string_view table,
                            const std::array<Column, N>& columns) {
    std::string sql(prefix);
    sql += table;
    sql += " (";
    for (std::size_t i = 0; i < N; ++i) {
        if (i) sql += ", ";
        sql += columns[i].name;
        sql += ' ';
        sql += columns[i].type;
    }
    // A new table gets its indexes with it; older tables get them from
    // addMissingIndexes().
    for (const Index& index : indexList()) {
        if (!sameName(index.table, table)) continue;
        sql += ", KEY ";
        sql += index.name;
        sql += " (";
        sql += index.columns;
        sql += ')';
    }
    // createRecordTable() counts on this parenthesis being the last character.
    sql += ')';
    return sql;
}

constexpr std::string_view kCreate = "Create Table if not exists ";

// The limit keeps this cheap however large the table is.
bool tableHasRow(Session& session, const char* table) {
    return !session.query(std::string("select * from ") + table + " limit 1;").empty();
}

}  // namespace

std::string createDatabaseStatement() {
    return "Create Database if not exists  " + databaseName() + " default character set utf8mb4";
}

// Has no "if exists", so the statement fails when the database is absent.
std::string dropDatabaseStatement() { return "drop database " + databaseName(); }

std::string createLineTable() { return createStatement(kCreate, kLineTable, kLineColumns); }
std::string createRoomTable() { return createStatement(kCreate, kRoomTable, kRoomColumns); }
std::string createDeviceTable() { return createStatement(kCreate, kDeviceTable, kDeviceColumns); }
std::string createSystemTable() { return createStatement(kCreate, kSystemTable, kSystemColumns); }
std::string createAlarmDeviceTable() {
    return createStatement(kCreate, kAlarmDeviceTable, kAlarmDeviceColumns);
}
std::string createPhoneTable() { return createStatement(kCreate, kPhoneTable, kPhoneColumns); }
std::string createMachineCodeTable() {
    return createStatement(kCreate, kMachineCodeTable, kMachineCodeColumns);
}
std::string createUserTable() {
    return createStatement("Create Table if not exists  ", kUserTable, kUserColumns);
}
std::string createRightsTable() { return createStatement(kCreate, kRightsTable, kRightsColumns); }
std::string createPlaneTable() { return createStatement(kCreate, kPlaneTable, kPlaneColumns); }
std::string createPlaneDeviceTable() {
    return createStatement(kCreate, kPlaneDeviceTable, kPlaneDeviceColumns);
}
std::string createDeviceCodeTable() { return createStatement(kCreate, kDeviceCodeTable, kDeviceCodeColumns); }
std::string createStagingTable() { return createStatement(kCreate, kStagingTable, kStagingColumns); }
std::string createAlarmTable() { return createStatement(kCreate, kAlarmTable, kAlarmColumns); }
std::string createRecordTable(int n) {
    std::string sql = createStatement(kCreate, recordTableName(n), kRecordColumns);
    // Record tables are numbered and so have no entry in indexList(); their index is put in here,
    // just before the closing parenthesis. The text "checkevent char(120))" becomes "checkevent
    // char(120), KEY ByAlarmSign (AlarmSign, checksign))".
    sql.insert(sql.size() - 1,
               std::string(", KEY ") + kRecordAlarmIndex + " (" + kRecordAlarmIndexColumns + ")");
    return sql;
}

// Written out as one literal instead of a column list; the tabs are mere white space to the
// server. The table name is repeated here and in the insert of ensureCloudRow(), whose look for a
// row uses kCloudTable, so all three must name the same table.
std::string createCloudTable() {
    return "Create Table if not exists ClemvorCloudDataSQL \t\t\t\t(\t\t\t\tid int(1) auto_increment not "
           "null primary "
           "key,\t\t\t\tCloudAddrIP VARCHAR(32),\t\t\t\tCloudPort int(1),\t\t\t\tCloudDevID "
           "VARCHAR(10),\t\t\t\t"
           "SignIP int(1)\t\t\t\t)";
}

// The cloud, user, rights, plane, device code, staging and record tables are not part of this
// list; their creation statements have to be run separately.
std::vector<std::string> configurationLoadStatements() {
    return {createLineTable(),  createRoomTable(),        createDeviceTable(),
            createAlarmTable(), createSystemTable(),      createAlarmDeviceTable(),
            createPhoneTable(), createMachineCodeTable(), gaps::createGapTable()};
}

bool runAll(Session& session, const std::vector<std::string>& statements) {
    bool all = true;
    // exec() stands left of && so that it runs even after an earlier failure. Swapped, the first
    // failure would skip all the remaining statements. Once the connection is lost the session is
    // closed, and the rest fail at once without waiting.
    for (const auto& sql : statements) all = session.exec(sql) && all;
    return all;
}

// The two settings travel as bound parameters, so quotes in a company name cannot break the
// statement. id is left out and generated. has_value() asks whether the insert ran, not how many
// rows it changed.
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

// The table must exist already: prepareConfiguration() neither creates it nor calls this. The
// quoted numbers are converted by the server to the integer columns.
bool ensureCloudRow(Session& session) {
    if (tableHasRow(session, kCloudTable)) return true;
    return session.exec(
        "insert into ClemvorCloudDataSQL(CloudAddrIP,CloudPort,CloudDevID,SignIP) "
        "values('127.0.0.1','10086','000000','0');");
}

// The order matters: indexes and rows need their tables. Calling the step before "&& ok" keeps
// later steps running after a failure, so one broken table does not hold up the others.
bool prepareConfiguration(Session& session, const SystemRowDefaults& defaults) {
    bool ok = runAll(session, configurationLoadStatements());
    ok = addMissingIndexes(session) && ok;
    ok = ensureSystemRow(session, defaults) && ok;
    ok = ensureAlarmDeviceRow(session) && ok;
    return ok;
}

const std::vector<Index>& indexes() { return indexList(); }

// For the first entry of the list the part after the table name reads " add index ByLineNumber
// (LineID, DeviceNumber)".
std::string addIndexStatement(const Index& index) {
    return std::string("alter table ") + index.table + " add index " + index.name + " (" + index.columns +
           ")";
}

bool addMissingIndexes(Session& session) {
    bool ok = true;
    const std::vector<Index>& list = indexList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // One look per table, at its first index of the list.
        if (i > 0 && sameName(list[i - 1].table, list[i].table)) continue;
        // Fails for a table not created yet: its creation statement will
        // bring the indexes.
        Result present = session.query(std::string("show index from ") + list[i].table);
        // Leaves ok untouched, so a table that does not exist yet is not counted as a failure.
        if (!present.ok) continue;
        // Walks the run of entries of the same table, starting at i, against the one catalogue
        // answer. The outer loop then skips the rest of that run.
        for (std::size_t j = i; j < list.size() && sameName(list[j].table, list[i].table); ++j) {
            bool exists = false;
            // "show index" gives one row per indexed column, with the index name in its third
            // field, so ByLineNumber appears twice when it exists. One match is enough.
            for (const Row& r : present.rows)
                exists = exists || sameName(r.text(2), list[j].name);  // Key_name
            // Only the name is compared. An index whose columns change under an unchanged name
            // would count as present, so a changed index needs a new name to reach existing
            // tables.
            if (!exists) ok = session.exec(addIndexStatement(list[j])) && ok;
        }
    }
    return ok;
}

std::string addRecordIndexStatement(int n) {
    return "alter table " + recordTableName(n) + " add index " + kRecordAlarmIndex + " (" +
           kRecordAlarmIndexColumns + ")";
}

// Reads the names of all record tables and of those having the index, turns both into numbers and
// returns the difference. With tables 1, 2 and 10 and the index on 2, the result is 1, 10.
std::optional<std::vector<int>> recordTablesWithoutAlarmIndex(Session& session) {
    // An underscore is a wildcard in LIKE; the backslash, doubled for C++, makes it stand for
    // itself.
    const std::string like = " like 'clemvordatatable\\_%'";
    Result tables = session.query(
        "select TABLE_NAME from information_schema.TABLES where TABLE_SCHEMA=database() and TABLE_NAME" +
        like);
    Result indexed = session.query(
        std::string(
            "select distinct TABLE_NAME from information_schema.STATISTICS where TABLE_SCHEMA=database() and "
            "INDEX_NAME='") +
        kRecordAlarmIndex + "' and TABLE_NAME" + like);
    // Both answers are needed. If only the second had failed, every record table would seem to
    // lack the index.
    if (!tables.ok || !indexed.ok) return std::nullopt;
    // Gives the number behind the prefix, or 0 for a name that is no record table. The pattern
    // lets through names with other text after the underscore, such as a suffix "old", and the
    // digit check sorts those out.
    auto numberOf = [](const std::string& name) -> int {
        std::string_view prefix = kRecordTablePrefix;
        if (name.size() <= prefix.size() ||
            !sameName(std::string_view(name).substr(0, prefix.size()), prefix))
            return 0;
        std::string_view digits = std::string_view(name).substr(prefix.size());
        // Record table numbers have at most five digits.
        if (digits.size() > 6) return 0;
        for (char c : digits)
            if (c < '0' || c > '9') return 0;
        return scanInt(digits);
    };
    std::vector<int> have;
    have.reserve(indexed.rows.size());
    for (const Row& r : indexed.rows) have.push_back(numberOf(r.text(0)));
    // binary_search() below needs ascending order. Numbers are sorted rather than names, since as
    // text "10" would come before "2".
    std::sort(have.begin(), have.end());
    std::vector<int> missing;
    for (const Row& r : tables.rows) {
        int n = numberOf(r.text(0));
        // Zero marks a foreign name and is dropped here, so zeros that got into the other list do
        // no harm.
        if (n > 0 && !std::binary_search(have.begin(), have.end(), n)) missing.push_back(n);
    }
    std::sort(missing.begin(), missing.end());
    return missing;
}

bool addRecordIndex(Session& session, int n) { return session.exec(addRecordIndexStatement(n)); }

// The list is read once at the start; a table created meanwhile brings the index with it. A table
// that fails is not counted and the loop goes on to the next, so the result may be smaller than
// the number found missing. A later call picks up what is left.
std::optional<int> addMissingRecordIndexes(Session& session, const std::function<bool()>& keepGoing) {
    std::optional<std::vector<int>> missing = recordTablesWithoutAlarmIndex(session);
    if (!missing) return std::nullopt;
    int done = 0;
    for (int n : *missing) {
        if (!keepGoing()) break;
        if (addRecordIndex(session, n)) ++done;
    }
    return done;
}

bool createDatabase(Session& session) { return session.exec(createDatabaseStatement()); }

// Does not look for an existing account: User_Name has a plain index, not a unique one, so a
// second call would add a second "root". The hash is stored exactly as given.
bool insertRootUser(Session& session, std::string_view passwordHash) {
    return session
        .execBound(
            std::string("insert into ") + kUserTable + " (User_Name,PassWord,User_Right) values('root',?,2);",
            {passwordHash})
        .has_value();
}

// The values follow the column list in order, so for level 1 the single '1' after the level falls
// on DataView. User_Right is not unique in this table, and a repeated call would add another row
// for the level.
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
    // Any other level has no default row; nothing is sent to the server.
    return false;
}

}  // namespace schema
}  // namespace store
