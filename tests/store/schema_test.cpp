/*
 * Builds the tables on a live database and reads them back through information_schema and plain
 * selects, so the checks are on what the server holds. One test looks only at statement text; the
 * others create tables, then compare column names, some column types and the default rows. Column
 * order matters throughout, because rows are read by position through the index constants in the
 * store::*_col groups. Table names are folded to lower case before comparison, while column names
 * are compared exactly as the server reports them.
 */
#include "support/database.h"

#include "store/schema.h"
#include "store/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

namespace schema = store::schema;

// Each byte goes through unsigned char because std::tolower is undefined for a negative char,
// which a byte above 0x7F can be where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// GoogleTest builds a new fixture object for each test, so s_ is never carried over from one test
// to the next. The helpers below query through the same session as the test body.
class SchemaTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::freshDatabase(s_); }

    // The server sorts before the names are folded here, so an expected list has to be written in
    // alphabetical order. Folding makes the result independent of how the server stores the case
    // of table names.
    std::vector<std::string> tables() {
        std::vector<std::string> out;
        for (const auto& row : s_.queryBound("select table_name from information_schema.tables where "
                                             "table_schema=? order by table_name",
                                             {store::databaseName()})
                                   .rows)
            out.push_back(lower(row.text(0)));
        return out;
    }

    // (name, type) of each column in order.
    std::vector<std::pair<std::string, std::string>> columns(const std::string& table) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& row :
             s_.queryBound("select column_name, column_type from information_schema.columns "
                           "where table_schema=? and table_name=? order by ordinal_position",
                           {store::databaseName(), table})
                 .rows)
            out.emplace_back(row.text(0), lower(row.text(1)));
        return out;
    }

    // The name is pasted into the statement because a placeholder can stand for a value but not
    // for a table.
    int count(const std::string& table) { return s_.query("select count(*) from " + table).first().toInt(0); }

    store::Session s_;
};

TEST_F(SchemaTest, ConfigurationLoadRunsTheNineTablesInOrder) {
    const char* order[] = {"Clemvorlinetable",     "Clemvorroomtable",        "Clemvordevicetable",
                           "Clemvoralarmtable",    "Clemvorsystrmtable",      "Clemvoralarmdevicetable",
                           "Clemvorphonenumtable", "ClemvorMachinecodetable", "ClemvorGapTable"};
    auto statements = schema::configurationLoadStatements();
    // Must stay an ASSERT: the loop indexes order[i] by the number of statements, and a longer
    // list would read past the array.
    ASSERT_EQ(statements.size(), std::size(order));
    for (std::size_t i = 0; i < statements.size(); ++i) {
        // rfind with position 0 can match only at the start, so it gives 0 for a matching prefix
        // and npos otherwise. The closing " (" makes the table name match in full rather than as
        // the start of a longer name.
        EXPECT_EQ(statements[i].rfind(std::string("Create Table if not exists ") + order[i] + " (", 0), 0u)
            << statements[i];
    }
}

TEST_F(SchemaTest, EmptyDatabaseGetsEveryConfigurationTableAndOneDefaultRowEach) {
    // Shows that the tables found further down come from prepareConfiguration() and were not there
    // beforehand.
    ASSERT_TRUE(tables().empty());
    ASSERT_TRUE(schema::prepareConfiguration(s_)) << s_.lastError();
    EXPECT_EQ(tables(),
              (std::vector<std::string>{"clemvoralarmdevicetable", "clemvoralarmtable", "clemvordevicetable",
                                        "clemvorgaptable", "clemvorlinetable", "clemvormachinecodetable",
                                        "clemvorphonenumtable", "clemvorroomtable", "clemvorsystrmtable"}));
    // Run again, as every reload does: still one row each.
    ASSERT_TRUE(schema::prepareConfiguration(s_, {"其他公司", "http://other/"}));
    // These two stop the test on failure because the first row of each table is read below. The
    // line and device tables get no default row.
    ASSERT_EQ(count("Clemvorsystrmtable"), 1);
    ASSERT_EQ(count("Clemvoralarmdevicetable"), 1);
    EXPECT_EQ(count("Clemvorlinetable"), 0);
    EXPECT_EQ(count("Clemvordevicetable"), 0);

    // Declared as a value, so the row is copied and does not depend on the temporary result it
    // came from.
    const auto sys = s_.query("select * from Clemvorsystrmtable;").first();
    EXPECT_EQ(sys.text(store::system_col::SystemName), "系统");
    EXPECT_EQ(sys.toInt(store::system_col::ServerOpen), 0);
    EXPECT_EQ(sys.text(store::system_col::ServerIP), "127.0.0.1");
    EXPECT_EQ(sys.toInt(store::system_col::ServerPort), 4000);
    // The second prepareConfiguration() call passed another company and URL. Finding the defaults
    // here shows that an existing row is left as it is and that the arguments count only when the
    // row is first created.
    EXPECT_EQ(sys.text(store::system_col::CompanyName), schema::kDefaultCompanyName);
    EXPECT_EQ(sys.text(store::system_col::URL), schema::kDefaultUrl);

    const auto dev = s_.query("select * from Clemvoralarmdevicetable;").first();
    ASSERT_EQ(dev.size(), 5u);
    // Starts at 1 to leave out the leading column; the other four must all be 0.
    for (int c = 1; c < 5; ++c) EXPECT_EQ(dev.toInt(c), 0) << c;
}

TEST_F(SchemaTest, DeviceTableHasItsSeventySevenColumnsInOrder) {
    ASSERT_TRUE(schema::prepareConfiguration(s_));
    // The place in this list is the column's index in a "select *" row: DeviceName is 4, RoomID 75
    // and SqlRecord 76. Inserting or moving a column shifts each one after it, so this list, the
    // create statement and store::device_col have to change together.
    const std::vector<std::string> expected = {
        "id",
        "DeviceEraseSign",
        "deviceid",
        "LineID",
        "DeviceName",
        "DeviceNumber",
        "DeviceProbeType",
        "AlarmGetSign",
        "CHL1GetSign",
        "CHL1Enable",
        "CHL1Type",
        "CHL1Unit",
        "CHL1Lower",
        "CHL1Upper",
        "CHL2GetSign",
        "CHL2Enable",
        "CHL2Type",
        "CHL2Unit",
        "CHL2Lower",
        "CHL2Upper",
        "CHL3GetSign",
        "CHL3Enable",
        "CHL3Type",
        "CHL3Unit",
        "CHL3Lower",
        "CHL3Upper",
        "CHL4GetSign",
        "CHL4Enable",
        "CHL4Type",
        "CHL4Unit",
        "CHL4Lower",
        "CHL4Upper",
        "DeviceGetStateSign",
        "RecordInterUnit",
        "RecordInter",
        "SamplingInter",
        "LCDOFFDelay",
        "AlarmSoundEnable",
        "AlarmSoundMonitorInter",
        "AlarmSoundDuration",
        "SMSEnable",
        "SMSRepInter",
        "SMSCHL1Type",
        "SMSCHL1Unit",
        "SMSCHL1Lower",
        "SMSCHL1Upper",
        "SMSCHL2Type",
        "SMSCHL2Unit",
        "SMSCHL2Lower",
        "SMSCHL2Upper",
        "SMSCHL3Type",
        "SMSCHL3Unit",
        "SMSCHL3Lower",
        "SMSCHL3Upper",
        "SMSCHL4Type",
        "SMSCHL4Unit",
        "SMSCHL4Lower",
        "SMSCHL4Upper",
        "SMSPhone1Enable",
        "SMSPhone1Number",
        "SMSPhone2Enable",
        "SMSPhone2Number",
        "SMSPhone3Enable",
        "SMSPhone3Number",
        "DownHour1Enable",
        "DownHour1Timer",
        "DownHour2Enable",
        "DownHour2Timer",
        "DownInterEnable",
        "DownInterTimer",
        "DownStartSign",
        "DownLastTime",
        "DownTime10M",
        "DownTimeHour",
        "DownTime3Hour",
        "RoomID",
        "SqlRecord",
    };
    // Checks the list above before the table is looked at, so a slip in typing it is not mistaken
    // for a schema error. The next size check keeps expected[i] within range.
    ASSERT_EQ(expected.size(), 77u);
    auto cols = columns("clemvordevicetable");
    ASSERT_EQ(cols.size(), 77u);
    for (std::size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(cols[i].first, expected[i]) << "position " << i;
    // Looking the types up through device_col also tests the constants: one that is off by a place
    // would usually land on a column of another type.
    EXPECT_EQ(cols[store::device_col::DeviceName].second, "varchar(120)");
    EXPECT_EQ(cols[store::device_col::CHL1Lower].second, "float");
    EXPECT_EQ(cols[store::device_col::SMSCHL1Unit].second, "int(1)");
    EXPECT_EQ(cols[store::device_col::DownTime3Hour].second, "datetime");
    EXPECT_EQ(cols[store::device_col::RoomID].second, "int(3)");

    // Readers take "select *" fields by these positions.
    ASSERT_TRUE(
        s_.exec("insert into Clemvordevicetable (DeviceName, DeviceNumber, LineID, CHL2Upper, "
                "DownLastTime, RoomID, SqlRecord) values ('库房', 17, 3, 85.5, '2014-09-17 10:25:00', "
                "302, 1)"));
    const auto row = s_.query("select * from Clemvordevicetable WHERE LineID=3 and DeviceEraseSign is null;");
    ASSERT_EQ(row.rowCount(), 1u);
    // A reference is enough here because the named result stays alive to the end of the test.
    const auto& r = row.first();
    EXPECT_EQ(r.size(), 77u);
    EXPECT_EQ(r.text(store::device_col::DeviceName), "库房");
    EXPECT_EQ(r.toInt(store::device_col::DeviceNumber), 17);
    // 85.5 has an exact binary form, so it passes through the single-precision float column
    // unchanged and can be compared as a double.
    EXPECT_DOUBLE_EQ(r.toDouble(store::device_col::CHL2Upper), 85.5);
    EXPECT_EQ(r.toTime(store::device_col::DownLastTime), (platform::LocalTime{2014, 9, 17, 10, 25, 0}));
    EXPECT_EQ(r.toInt(store::device_col::RoomID), 302);
    EXPECT_EQ(r.toInt(store::device_col::SqlRecord), 1);
}

TEST_F(SchemaTest, ConfigurationTableLayouts) {
    ASSERT_TRUE(schema::prepareConfiguration(s_));
    // Drops the types and keeps the order, so a renamed, added or moved column fails the
    // comparison.
    auto names = [&](const std::string& t) {
        std::vector<std::string> out;
        for (auto& c : columns(t)) out.push_back(c.first);
        return out;
    };
    EXPECT_EQ(names("clemvorlinetable"),
              (std::vector<std::string>{"id", "EraseSign", "lineid", "lineName", "ComType", "TCPIPPort",
                                        "HubIPAddr", "SerialPortNum", "scantimerInter", "scantimerInterUpper",
                                        "wired", "ModularAddr", "RecordNormal", "RecordAlarm", "GSMEnable",
                                        "GSMInter", "SqlRecord"}));
    // The room number comes last in this table, after EraseSign, and is separate from the id
    // column at the front.
    EXPECT_EQ(names("clemvorroomtable"),
              (std::vector<std::string>{"id", "RoomName", "LineID", "EraseSign", "roomid"}));
    EXPECT_EQ(names("clemvorsystrmtable"),
              (std::vector<std::string>{"id", "SystemName", "ServerOpen", "ServerIP", "ServerPort",
                                        "CompanyName", "URL"}));
    EXPECT_EQ(names("clemvorphonenumtable"),
              (std::vector<std::string>{"id", "PhoneNum", "PhoneID", "LineID"}));
    // No id column here, so Deviceid is at position 0.
    EXPECT_EQ(names("clemvormachinecodetable"),
              (std::vector<std::string>{"Deviceid", "LineID", "Machinecode"}));
    EXPECT_EQ(names("clemvoralarmtable"),
              (std::vector<std::string>{"id", "RecordTime", "DeviceName", "DeviceNumber", "LineName",
                                        "RoomName", "deviceid", "lineid", "Channel", "Value", "Event"}));
    // Position 1 is PhoneNum, after id.
    EXPECT_EQ(columns("clemvorphonenumtable")[1].second, "varchar(11)");
}

TEST_F(SchemaTest, TablesOutsideTheConfigurationLoad) {
    // These tables are not made by prepareConfiguration(), so each create statement is run
    // directly. The number given to createRecordTable() becomes the table's suffix: 2007 gives
    // clemvordatatable_2007.
    for (const auto& sql :
         {schema::createUserTable(), schema::createRightsTable(), schema::createCloudTable(),
          schema::createPlaneTable(), schema::createPlaneDeviceTable(), schema::createDeviceCodeTable(),
          schema::createStagingTable(), schema::createRecordTable(2007)}) {
        EXPECT_TRUE(s_.exec(sql)) << sql << ": " << s_.lastError();
        // Running the same text again shows that a table already in place does not make the
        // statement fail.
        EXPECT_TRUE(s_.exec(sql)) << "a second run must be harmless: " << sql;
    }
    auto names = [&](const std::string& t) {
        std::vector<std::string> out;
        for (auto& c : columns(t)) out.push_back(c.first);
        return out;
    };
    EXPECT_EQ(names("clemvorusertable"),
              (std::vector<std::string>{"id", "User_Name", "PassWord", "User_Right"}));
    // Position 2 is PassWord.
    EXPECT_EQ(columns("clemvorusertable")[2].second, "char(41)");
    EXPECT_EQ(
        names("clemvoruserrighttable"),
        (std::vector<std::string>{"id", "User_Right", "DeviceManagement", "AlarmSetting", "AlarmAck",
                                  "DataView", "UserManage", "DatabaseManage", "Setting", "CompanyInfo"}));
    EXPECT_EQ(names("clemvorclouddatasql"),
              (std::vector<std::string>{"id", "CloudAddrIP", "CloudPort", "CloudDevID", "SignIP"}));
    EXPECT_EQ(names("clemvorplane"),
              (std::vector<std::string>{"PlaneID", "PlaneName", "PlanePath", "Unknown"}));
    EXPECT_EQ(names("clemvorplanedev"),
              (std::vector<std::string>{"DevID", "DevName", "x", "y", "PlaneID", "Unknown1", "Unknown2"}));
    EXPECT_EQ(names("xqvdevicecode"), (std::vector<std::string>{"id", "DeviceID", "Device_Code"}));
    // The spelling HUMIDTY is part of the table's layout, and the comparison is exact, so it has
    // to stay as written.
    EXPECT_EQ(names("uploadtemphumiditytem"),
              (std::vector<std::string>{"TEMPHUMI_ID", "DEVICE_CODE", "RECORD_DATE", "RECORD_TIME",
                                        "TEMPERATURE", "HUMIDTY", "NOTE", "UPLOAD_NUMBER", "UPLOAD_STATE"}));
    EXPECT_EQ(names("clemvordatatable_2007"),
              (std::vector<std::string>{"RecordDataTime", "CHL1", "CHL2", "CHL3", "CHL4", "AlarmSign",
                                        "checksign", "user_name", "checkevent"}));
    // Positions 0, 5 and 8 are RecordDataTime, AlarmSign and checkevent.
    auto record = columns("clemvordatatable_2007");
    EXPECT_EQ(record[0].second, "datetime");
    EXPECT_EQ(record[5].second, "varchar(8)");
    EXPECT_EQ(record[8].second, "char(120)");
}

TEST_F(SchemaTest, DefaultRowsOfTheOtherTables) {
    ASSERT_TRUE(s_.exec(schema::createCloudTable()));
    ASSERT_TRUE(schema::ensureCloudRow(s_));
    // Called twice on purpose: the second call has to succeed and still leave a single row.
    ASSERT_TRUE(schema::ensureCloudRow(s_));
    auto cloud = s_.query("select * from ClemvorCloudDataSQL");
    ASSERT_EQ(cloud.rowCount(), 1u);
    EXPECT_EQ(cloud.first().text(store::cloud_col::CloudAddrIP), "127.0.0.1");
    EXPECT_EQ(cloud.first().toInt(store::cloud_col::CloudPort), 10086);
    EXPECT_EQ(cloud.first().text(store::cloud_col::CloudDevID), "000000");
    EXPECT_EQ(cloud.first().toInt(store::cloud_col::SignIP), 0);

    ASSERT_TRUE(s_.exec(schema::createUserTable()));
    // The hash holds both kinds of quote, so it can be read back unchanged only if
    // insertRootUser() keeps the value apart from the SQL around it.
    ASSERT_TRUE(schema::insertRootUser(s_, "pbkdf2$salt'\"$hash"));
    auto user = s_.query("select * from ClemvorUserTable");
    ASSERT_EQ(user.rowCount(), 1u);
    EXPECT_EQ(user.first().text(store::user_col::User_Name), "root");
    EXPECT_EQ(user.first().text(store::user_col::PassWord), "pbkdf2$salt'\"$hash");
    EXPECT_EQ(user.first().toInt(store::user_col::User_Right), 2);

    ASSERT_TRUE(s_.exec(schema::createRightsTable()));
    ASSERT_TRUE(schema::insertDefaultRights(s_, 1));
    ASSERT_TRUE(schema::insertDefaultRights(s_, 0));
    // Only levels 1 and 0 have default rights here. Level 2, the one given to root above, is
    // refused, and the count at the end confirms that no row was added for it.
    EXPECT_FALSE(schema::insertDefaultRights(s_, 2));
    auto level1 = s_.query("select * from Clemvoruserrighttable WHERE User_Right=1 ").first();
    auto level0 = s_.query("select * from Clemvoruserrighttable WHERE User_Right=0 ").first();
    // Relies on the rights constants being consecutive, from DeviceManagement at 2 to CompanyInfo
    // at 9. Level 1 may only view data, so c = 5 expects 1 and the other seven expect 0; level 0
    // expects 0 throughout.
    for (int c = store::rights_col::DeviceManagement; c <= store::rights_col::CompanyInfo; ++c) {
        EXPECT_EQ(level1.toInt(c), c == store::rights_col::DataView ? 1 : 0) << c;
        EXPECT_EQ(level0.toInt(c), 0) << c;
    }
    EXPECT_EQ(count("Clemvoruserrighttable"), 2);
}

}  // namespace
