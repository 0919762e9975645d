/*
 * Checks the readings and alarm CSV writers against exact file contents. SetUp puts four rows into
 * a fresh database; a test then usually adds the device row through device(), calls a writer with
 * a path and range_, and compares the returned status, the row count and the file on disk. The
 * device row has to be there before the readings writer runs, or it answers DeviceNotRead. Names
 * and event texts are expected in GBK, so the UTF-8 literals go through gbk() before the
 * comparison.
 */
#include "reports_test_support.h"

#include "reports/csv_report.h"

#include "platform/gbk.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using reports_test::insertRow;
constexpr int kTable = 2007;

class CsvTest : public ::testing::Test {
protected:
    // The rows carry the values that print specially: 1000.0 comes out as N/A in a displayed
    // channel, and the last argument as the note, A for "2" and blanks for "0" or "". Removing
    // path_ at the end means that a file found there later was written by the test itself.
    void SetUp() override {
        reports_test::freshDatabase(s_);
        insertRow(s_, kTable, "2014-09-17 10:27:00", "1000.0", "55.5", "0");
        insertRow(s_, kTable, "2014-09-17 10:26:00", "31.0", "2.0", "2");
        insertRow(s_, kTable, "2014-09-17 10:25:00", "21.3", "1000.0", "");
        insertRow(s_, kTable, "2014-09-17 10:24:00", "5.0", "5.0", "0");  // outside the export range
        path_ = reports_test::workDir() + "/out.csv";
        std::filesystem::remove(path_);
    }

    // Inserts the row and returns info with the same name, line, number and probe type, so the two
    // cannot disagree.
    reports::DeviceReportInfo device(int probeType) {
        reports_test::Device d;
        d.probeType = probeType;
        reports_test::insertDevice(s_, d);
        reports::DeviceReportInfo info;
        info.name = d.name;
        info.lineId = d.lineId;
        info.deviceNumber = d.number;
        info.probeType = probeType;
        return info;
    }

    // Both ends are inclusive: the rows at 10:25:00 and 10:27:00 are exported.
    const reports::TimeRange range_{{2014, 9, 17, 10, 25, 0}, {2014, 9, 17, 10, 27, 0}};
    store::Session s_;
    std::string path_;
};

std::string gbk(const std::string& utf8) { return platform::toGbk(utf8); }

TEST_F(CsvTest, ReadingsByteForByteForEachProbeType) {
    // N/A values stay out of the figures: channel one averages (31.0 + 21.3) / 2 = 26.15 and
    // channel two (55.5 + 2.0) / 2 = 28.75. For probe type 1 the second channel prints as zeros
    // throughout.
    struct Case {
        int probeType;
        std::string header, lines, limits, figures;
    } cases[] = {
        {1, "Date,Time,T.(C),---,Note\r\n",
         "2014-9-17,10:27:0,N/A,0,  \r\n2014-9-17,10:26:0,31.00,0,A  \r\n2014-9-17,10:25:0,21.30,0,  \r\n",
         "Alarm Max,,30,0 \r\nAlarm Min,,2,0 \r\n",
         "Avr,,26.15,0.00 \r\nMax,,31.00,0.00 \r\nMin,,21.30,0.00 \r\n"},
        {2, "Date,Time,T.(C),T.(C),Note\r\n",
         "2014-9-17,10:27:0,N/A,55.50,  \r\n2014-9-17,10:26:0,31.00,2.00,A  \r\n2014-9-17,10:25:0,21.30,N/A, "
         " \r\n",
         "Alarm Max,,30,80 \r\nAlarm Min,,2,20 \r\n",
         "Avr,,26.15,28.75 \r\nMax,,31.00,55.50 \r\nMin,,21.30,2.00 \r\n"},
        {4, "Date,Time,T.(C),H.(%),Note\r\n",
         "2014-9-17,10:27:0,N/A,55.50,  \r\n2014-9-17,10:26:0,31.00,2.00,A  \r\n2014-9-17,10:25:0,21.30,N/A, "
         " \r\n",
         "Alarm Max,,30,80 \r\nAlarm Min,,2,20 \r\n",
         "Avr,,26.15,28.75 \r\nMax,,31.00,55.50 \r\nMin,,21.30,2.00 \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probeType);
        // Every round inserts the same device with another probe type, so the row of the round
        // before has to go first.
        ASSERT_TRUE(s_.exec("delete from Clemvordevicetable"));
        auto info = device(c.probeType);
        auto out = reports::writeReadingsCsv(path_, info, range_);
        EXPECT_EQ(out.status, reports::CsvStatus::Written);
        EXPECT_EQ(out.rows, 3u);
        std::string expected =
            c.header + c.lines + "\r\nModel," + gbk("冷库一号") +
            " \r\nSerial No.,7 \r\nLog Duration.,0 day(s) 0 hour(s) 2 minute(s) 0 second(s) \r\n"
            "\r\n" +
            c.limits + c.figures;
        EXPECT_EQ(reports_test::readFile(path_), expected);
    }
}

TEST_F(CsvTest, WithoutTheDeviceRowOnlyHeaderAndFooter) {
    // No device row is inserted here. The name is still taken from info, but the serial number
    // prints as 0 although deviceNumber is 7.
    reports::DeviceReportInfo info;
    info.name = "无名";
    info.lineId = 2;
    info.deviceNumber = 7;
    auto out = reports::writeReadingsCsv(path_, info, range_);
    EXPECT_EQ(out.status, reports::CsvStatus::DeviceNotRead);
    EXPECT_EQ(reports_test::readFile(path_),
              "Date,Time,T.(C),H.(%),Note\r\n\r\nModel," + gbk("无名") +
                  " \r\nSerial No.,0 \r\nLog Duration., \r\n\r\nAlarm Max,,0,0 \r\nAlarm Min,,0,0 \r\n"
                  "Avr,,0.00,0.00 \r\nMax,,0.00,0.00 \r\nMin,,0.00,0.00 \r\n");
}

TEST_F(CsvTest, AlarmRecordsWithTheirEventTexts) {
    // One code can give several texts: "17" reports the lower limit of both channels. With the "2"
    // row that makes two alarms; "0" and "" are none.
    insertRow(s_, kTable, "2014-09-17 10:26:30", "1.0", "10.0", "17", 1, "admin", "已处理");
    auto info = device(2);  // the header is the same for every probe type
    auto out = reports::writeAlarmsCsv(path_, info, range_);
    EXPECT_EQ(out.status, reports::CsvStatus::Written);
    EXPECT_EQ(out.rows, 2u);
    EXPECT_EQ(reports_test::readFile(path_),
              "Date,Time,T.(C),H.(%),Note\r\n2014-9-17,10:26:30,1.00,10.00," +
                  gbk("通道一下限超标  通道二下限超标  ") + "  \r\n2014-9-17,10:26:0,31.00,2.00," +
                  gbk("通道一上限超标  ") + "  \r\n\r\nModel," + gbk("冷库一号") + " \r\nSerial No.,7 \r\n");
}

TEST_F(CsvTest, ARefilledAlarmRecordIsMarkedInTheAlarmCsv) {
    // The R only adds the refilled mark; the 2 before it gives the same text as a plain "2".
    insertRow(s_, kTable, "2014-09-17 10:26:30", "40.3", "10.0", "2R", 0, "", "");
    auto info = device(2);
    auto out = reports::writeAlarmsCsv(path_, info, range_);
    EXPECT_EQ(out.status, reports::CsvStatus::Written);
    EXPECT_EQ(out.rows, 2u);
    EXPECT_NE(reports_test::readFile(path_).find("2014-9-17,10:26:30,40.30,10.00," +
                                                 gbk("通道一上限超标  （补录）") + "  \r\n"),
              std::string::npos)
        << reports_test::readFile(path_);
}

TEST_F(CsvTest, AFileThatCannotBeWrittenIsReportedAndNotLeft) {
    // With the device row in place, the missing folder is what makes the call fail.
    auto info = device(4);
    std::string bad = reports_test::workDir() + "/no-such-dir/out.csv";
    EXPECT_EQ(reports::writeReadingsCsv(bad, info, range_).status, reports::CsvStatus::WriteFailed);
    EXPECT_FALSE(std::filesystem::exists(bad));
}

}  // namespace
