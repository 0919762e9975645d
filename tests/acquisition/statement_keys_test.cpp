// The per-device statements of the acquisition find their row through an
// index, not by reading the whole table: EXPLAIN names a key for each shape
// the handlers issue, and the statements the scan pass runs read a handful
// of rows whatever the table holds (the server's own row counters), while
// the same statements without the indexes read every row.
#include "acquisition/panel_service.h"
#include "acquisition/record_step.h"

#include "store/records.h"
#include "store/schema.h"
#include "store/tables.h"
#include "support/database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

namespace schema = store::schema;

constexpr int kRowsPerLine = 600;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

class StatementKeys : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::freshDatabase(s_);
        ASSERT_TRUE(schema::prepareConfiguration(s_)) << s_.lastError();
        for (const std::string& sql :
             {schema::createDeviceCodeTable(), schema::createStagingTable(), schema::createUserTable()})
            ASSERT_TRUE(s_.exec(sql)) << s_.lastError();
        // Two lines of devices (with a deleted row of each number on line
        // 1), their codes, a staging feed, alarm log rows and groups.
        fill(
            "insert into Clemvordevicetable "
            "(DeviceEraseSign,deviceid,LineID,DeviceNumber,DeviceName,DownLastTime) "
            "values ",
            3 * kRowsPerLine, [](int i) {
                int line = i < 2 * kRowsPerLine ? 1 : 2;
                int number = i % kRowsPerLine + 1;
                return "(" + std::to_string(i < kRowsPerLine ? 1 : 0) + "," + std::to_string(number - 1) +
                       "," + std::to_string(line) + "," + std::to_string(number) +
                       ",'d','2014-09-17 10:00:00')";
            });
        fill("insert into XqvDeviceCode (DeviceID,Device_Code) values ", kRowsPerLine,
             [](int i) { return "(" + std::to_string(i + 1) + ",'C" + std::to_string(i + 1) + "')"; });
        fill(
            "insert into UPLOADTEMPHUMIDITYTEM "
            "(DEVICE_CODE,RECORD_DATE,RECORD_TIME,TEMPERATURE,HUMIDTY,NOTE) values ",
            2000, [](int i) {
                return "('C" + std::to_string(i % 50 + 1) + "','2014-9-" + std::to_string(1 + i / 100) +
                       "','10:" + std::to_string(i % 60) + ":0',20,50,'')";
            });
        fill(
            "insert into Clemvoralarmtable "
            "(RecordTime,DeviceName,DeviceNumber,LineName,RoomName,deviceid,lineid,"
            "Channel,Value,Event) values ",
            1000, [](int i) {
                return "('2014-09-17 10:00:00','d'," + std::to_string(i % kRowsPerLine + 1) + ",'l',''," +
                       std::to_string(i % kRowsPerLine) + "," + std::to_string(1 + i % 2) +
                       ",1,50,'上限超标')";
            });
        fill("insert into Clemvorroomtable (RoomName,LineID,EraseSign,roomid) values ", 19 * 99, [](int i) {
            return "('g'," + std::to_string(1 + i / 99) + ",0," +
                   std::to_string((1 + i / 99) * 100 + i % 99 + 1) + ")";
        });
        // What the display panel's answer needs besides the device row.
        for (int n : {1017, 2017})
            ASSERT_TRUE(store::records::createRecordTable(s_, n) &&
                        store::records::replaceLiveReading(s_, n, {2014, 9, 17, 10, 0, 0}, 20.5, 50, 0));
        ASSERT_TRUE(s_.exec("insert into ClemvorMachinecodetable values (17,1,'0123456789')"));
        for (const char* t : {"Clemvordevicetable", "XqvDeviceCode", "UPLOADTEMPHUMIDITYTEM",
                              "Clemvoralarmtable", "Clemvorroomtable"})
            ASSERT_TRUE(s_.exec(std::string("analyze table ") + t));
    }

    template <class F>
    void fill(const std::string& head, int rows, F&& row) {
        std::string sql = head;
        for (int i = 0; i < rows; ++i) sql += (i ? "," : "") + row(i);
        ASSERT_TRUE(s_.exec(sql)) << s_.lastError();
    }

    // Rows the server read in table order (full scans) during f.
    template <class F>
    long scannedRows(F&& f) {
        auto counter = [&] {
            return s_.query("show session status like 'Handler_read_rnd_next'").first().toInt(1);
        };
        long before = counter();
        f();
        return counter() - before;
    }

    store::Session s_;
};

TEST_F(StatementKeys, EveryPerDeviceStatementShapeHasAKey) {
    // The WHERE clauses as the handlers write them.
    const char* statements[] = {
        // record step
        "update Clemvordevicetable set DownLastTime='2014-09-17 10:05:00' WHERE DeviceNumber=17 and LineID=1 "
        "and DeviceEraseSign=0",
        "update Clemvordevicetable set AlarmGetSign=1 WHERE DeviceNumber = 17 and LineID=1 and "
        "DeviceEraseSign=0",
        "select Device_Code from XqvDeviceCode where DeviceID=17",
        "select TEMPHUMI_ID from UPLOADTEMPHUMIDITYTEM where DEVICE_CODE='C17' and RECORD_DATE='2014-9-3' "
        "and "
        "RECORD_TIME='10:16:0'",
        // settings read back from the loggers and written to them
        "Update  Clemvordevicetable set CHL1Enable=1,SqlRecord=1 WHERE deviceid = 16 and LineID=1 and "
        "DeviceEraseSign=0",
        "update Clemvordevicetable set CHL1Enable=1 WHERE DeviceNumber=17 and LineID=2",
        // bus search
        "select id from Clemvordevicetable WHERE LineID = 1 and DeviceNumber=17 and DeviceEraseSign=1",
        "update Clemvordevicetable set deviceid=3,DeviceEraseSign=0 WHERE LineID = 1 and DeviceNumber=17 ",
        // display panel
        "select * from Clemvordevicetable where DeviceNumber=17 and DeviceEraseSign=0",
        // device deletion
        "delete from Clemvoralarmtable where DeviceNumber=17 and LineID=1",
        // groups of a line
        "select * from Clemvorroomtable WHERE LineID=3 and EraseSign=0",
    };
    for (const char* sql : statements) {
        store::Result r = s_.query(std::string("explain ") + sql);
        ASSERT_TRUE(r.ok) << s_.lastError() << "\n" << sql;
        const store::Row& row = r.first();
        EXPECT_NE(lower(row.text(3)), "all") << sql;
        EXPECT_FALSE(row.isNull(5)) << "no key for: " << sql;
    }
    // The control: without the indexes they are full scans (of the table
    // or of its whole primary key).
    for (const auto& index : schema::indexes())
        ASSERT_TRUE(s_.exec(std::string("alter table ") + index.table + " drop index " + index.name));
    for (const char* sql : statements) {
        std::string type = lower(s_.query(std::string("explain ") + sql).first().text(3));
        EXPECT_TRUE(type == "all" || type == "index") << type << ": " << sql;
    }
}

TEST_F(StatementKeys, ScanPassStatementsReadTheirRowsOnly) {
    const platform::LocalTime t{2014, 9, 17, 10, 5, 0};
    auto passStatements = [&] {
        EXPECT_TRUE(acquisition::updateDownLastTime(s_, 17, 1, t));
        EXPECT_TRUE(acquisition::setAlarmGetSign(s_, 17, 1));
        EXPECT_TRUE(acquisition::stageReading(s_, 17, t, 20.5f, 50.0f, "d"));
        EXPECT_TRUE(acquisition::lookUpPanelAnswer(s_, 17).has_value());
    };
    long indexed = scannedRows(passStatements);
    EXPECT_LT(indexed, 50) << "rows read in table order with the indexes";
    EXPECT_EQ(s_.query("select count(*) from Clemvordevicetable where DeviceNumber=17 and LineID=1 and "
                       "DeviceEraseSign=0 and AlarmGetSign=1 and DownLastTime='2014-09-17 10:05:00'")
                  .first()
                  .toInt(0),
              1)
        << "the right row changed";

    // The control: the same statements on the tables of an older layout.
    for (const auto& index : schema::indexes())
        ASSERT_TRUE(s_.exec(std::string("alter table ") + index.table + " drop index " + index.name))
            << s_.lastError();
    long plain = scannedRows([&] {
        EXPECT_TRUE(acquisition::updateDownLastTime(s_, 17, 1, {2014, 9, 17, 10, 6, 0}));
        EXPECT_TRUE(acquisition::setAlarmGetSign(s_, 17, 1));
        EXPECT_TRUE(acquisition::stageReading(s_, 17, {2014, 9, 17, 10, 6, 0}, 20.5f, 50.0f, "d"));
        EXPECT_TRUE(acquisition::lookUpPanelAnswer(s_, 17).has_value());
    });
    EXPECT_GT(plain, 3 * 3 * kRowsPerLine) << "without the indexes every statement reads the whole table";
}

}  // namespace
