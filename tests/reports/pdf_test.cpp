/*
 * Writes PDF reports from a freshly filled station database and checks them from outside, by
 * running pdfinfo, pdftotext, pdffonts and pdfimages on the finished file. A test first inserts a
 * device row and a run of readings, then calls writePdfReport with the fixture's path and request.
 * The writer gets no session from the test, so what it prints of the device and the readings has
 * to be in the database before the call. Failure cases compare the returned status and message,
 * and look at whether a file is left at the path.
 */
#include "reports_test_support.h"
#include "support/environment.h"

#include "reports/pdf_report.h"

#include "platform/clock.h"
#include "store/audit.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace {

using reports_test::insertRow;
using test_support::commandOutput;
constexpr int kTable = 2007;

// The temporary QPainter ends with its statement, so painting is finished before the image is
// saved. The iterators point to char, which makes the braces pick the vector's range constructor
// and copy the bytes.
std::vector<unsigned char> jpeg(int w, int h, QColor colour) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QPainter(&img).drawLine(0, 0, w, h);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 100);
    return {bytes.begin(), bytes.end()};
}

// Removes blanks only. Line breaks stay, so an expected label and its value must still stand on
// one line of the extracted text.
std::string despaced(std::string s) {
    std::erase(s, ' ');
    return s;
}

// Holds what a report needs. Call device() and readings() before writing: the first gives the
// limits and probe type, the second also sets request_.range, which SetUp leaves alone.
class PdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        reports_test::freshDatabase(s_);
        path_ = reports_test::workDir() + "/report.pdf";
        // A PDF left by an earlier test would otherwise satisfy the checks, or break those that
        // expect no file.
        std::filesystem::remove(path_);
        request_.info.name = "冷库一号";
        request_.info.lineId = 2;
        request_.info.deviceNumber = 7;
        // Differs on purpose from the one-minute spacing of the rows: the report's "5分" can only
        // come from this field, not from the readings.
        request_.info.recordInterval = 5;
        request_.headerTime = "2014-09-17 12:00:00";
        request_.chartJpeg = jpeg(1082, 480, Qt::white);
    }

    // Probe type 4 gives a report with both channels, type 1 one with a single channel. The limits
    // are the defaults of reports_test::Device.
    void device(int probeType, int enable2 = 1) {
        reports_test::Device d;
        d.probeType = probeType;
        d.enable2 = enable2;
        reports_test::insertDevice(s_, d);
    }

    // n readings one minute apart ending at 2014-09-17 11:59:00, in one statement.
    void readings(int n) {
        ASSERT_TRUE(store::records::createRecordTable(s_, kTable));
        std::string sql = "insert into Clemvordatatable_2007 values";
        const std::int64_t end = *reports::parseTime("2014-09-17 11:59:00");
        // Row i lies i minutes before 11:59, so row 0 is the newest. Temperatures cycle through
        // 10.5 to 16.5; row 0 has the missing value 1000.0 as its humidity and row 1 the alarm
        // sign 2. With n = 3 the temperatures are 10.5, 11.5 and 12.5.
        for (int i = 0; i < n; ++i) {
            sql += (i ? ",('" : "('") + reports::timeText(end - 60 * i) + "','" + std::to_string(10 + i % 7) +
                   ".5','" + (i == 0 ? std::string("1000.0") : "60.0") + "',0,0,'" + (i == 1 ? "2" : "0") +
                   "',0,'','')";
        }
        ASSERT_TRUE(s_.exec(sql)) << s_.lastError();
        // Both ends belong to the range: for n = 3 it runs from 11:57 to 11:59, which is two
        // minutes long but holds three rows.
        request_.range = {reports::civilTime(end - 60 * (n - 1)), reports::civilTime(end)};
    }

    // Reads the number after "Pages:", six characters long; atoi skips the padding. Without that
    // label, as when the file can't be read, the result is -1, which matches no expected count.
    int pages() {
        std::string info = commandOutput("pdfinfo '" + path_ + "' 2>/dev/null");
        auto at = info.find("Pages:");
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
    }

    // Page numbers start at 1, which leaves 0 free to mean the whole document. The lone "-" sends
    // the text to standard output, where commandOutput picks it up.
    std::string text(int page = 0) {
        std::string range = page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
        return commandOutput("pdftotext -layout" + range + " '" + path_ + "' - 2>/dev/null");
    }

    store::Session s_;
    std::string path_;
    reports::PdfRequest request_;
};

// One front page is followed by data pages of 114 rows: 114 rows make 1 + 1 = 2 pages, and row 115
// opens a third.
TEST_F(PdfTest, PageCountsFor114And115Rows) {
    device(4);
    struct Case {
        int rows, pages;
    } cases[] = {{114, 2}, {115, 3}, {1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        // The cases share one database, so the rows of the case before must go or the counts would
        // add up. readings() creates the table again.
        ASSERT_TRUE(s_.exec("drop table if exists Clemvordatatable_2007"));
        readings(c.rows);
        auto out = reports::writePdfReport(path_, request_);
        ASSERT_EQ(out.status, reports::PdfStatus::Written) << out.message;
        // The same count is checked three ways: as the writer returns it, as pdfPageCount works it
        // out from the row number, and as pdfinfo finds it in the file.
        EXPECT_EQ(out.pages, c.pages);
        EXPECT_EQ(reports::pdfPageCount(static_cast<std::uint64_t>(c.rows)), c.pages);
        EXPECT_EQ(pages(), c.pages);
        std::string last = text(c.pages);
        EXPECT_NE(last.find(std::to_string(c.pages) + "/" + std::to_string(c.pages)), std::string::npos)
            << last;
        EXPECT_NE(last.find(std::to_string(c.rows)), std::string::npos);  // the last running number
        // Kept as an artefact to look at.
        std::filesystem::copy_file(path_,
                                   reports_test::workDir() + "/report-" + std::to_string(c.rows) + ".pdf",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

// The expected figures follow from three rows. Humidity averages (60 + 60) / 2 = 60.0 because the
// newest value, 1000.0, counts as missing, yet the total still says 3. The mean kinetic
// temperature lies slightly above the plain mean of 11.5 and rounds to the same tenth.
TEST_F(PdfTest, BoxesCarryTheDeviceTheStatisticsAndTheReadings) {
    device(4);
    readings(3);
    auto out = reports::writePdfReport(path_, request_);
    ASSERT_EQ(out.status, reports::PdfStatus::Written) << out.message;
    // The extractor's spacing between the fonts' runs is its own.
    std::string first = despaced(text(1));
    for (const char* expected : {"冷库一号",
                                 "2014-09-1712:00:00",
                                 "基本信息",
                                 "设备地址7",
                                 "序列号未检测",
                                 "记录间隔5分",
                                 "记录时长0天0小时2分钟0秒",
                                 "温度报警上限30.5℃",
                                 "温度报警下限2.0℃",
                                 "湿度报警上限80.0%",
                                 "湿度报警下限20.0%",
                                 "开始时间2014-09-1711:57:00",
                                 "结束时间2014-09-1711:59:00",
                                 "记录统计",
                                 "温度最大值12.5℃",
                                 "温度最小值10.5℃",
                                 "温度平均值11.5℃",
                                 "湿度平均值60.0%",
                                 "数据总数3条",
                                 "平均动力学温度11.5℃",
                                 "记录曲线",
                                 "1/2"})
        EXPECT_NE(first.find(expected), std::string::npos) << expected << "\n" << first;
    // The newest reading gives 11:59:00 with 10.5, and its missing humidity prints as N/A.
    std::string data = text(2);
    for (const char* expected : {"记录数据", "序号", "日期", "时间", "温度[℃]", "湿度[%]", "备注",
                                 "2014-09-17", "11:59:00", "N/A", "10.5", "2/2"})
        EXPECT_NE(data.find(expected), std::string::npos) << expected << "\n" << data;
    // The second row carries an alarm sign: its note is "A".
    EXPECT_NE(data.find("A"), std::string::npos);
}

TEST_F(PdfTest, LimitChangesWithinTheSpanAreListedAfterTheReadings) {
    device(4);
    readings(3);  // 11:57 .. 11:59
    platform::FakeClock clock;
    platform::setClock(&clock);
    // The entry itself has no time field, so the fake clock has to be set before each append to
    // place it inside or outside the report's span.
    auto at = [&](const char* time, const store::AuditEntry& e) {
        clock.setLocal(
            platform::toLocalTime(platform::fromLocalTime(reports::civilTime(*reports::parseTime(time)))));
        ASSERT_TRUE(store::appendAudit(s_, e)) << s_.lastError();
    };
    // Seven minutes before the first reading, so it must not be listed.
    at("2014-09-17 11:50:00",
       {"王五", store::audit::kLimits, "设备 2:7 冷库一号", "开 2.0..30.5 / 开 20.0..80.0", "x"});
    at("2014-09-17 11:58:00", {"张三", store::audit::kLimits, "设备 2:7 冷库一号",
                               "开 2.0..25.0 / 开 20.0..80.0", "开 2.0..30.5 / 开 20.0..80.0"});
    at("2014-09-17 11:58:10", {"cloud:10.0.0.9", store::audit::kLimits, "设备 2:7 冷库一号",
                               "开 2.0..30.5 / 开 20.0..80.0", "关 2.0..30.5 / 开 20.0..80.0"});
    // Another device, another action, and a device whose number starts alike.
    at("2014-09-17 11:58:20", {"张三", store::audit::kLimits, "设备 2:70 冷库七十", "a", "b"});
    at("2014-09-17 11:58:30", {"张三", store::audit::kRenameDevice, "设备 2:7 冷库一号", "旧名称", "新名称"});
    // The clock is a local object: the global pointer to it has to be cleared before the test
    // returns.
    platform::setClock(nullptr);

    auto out = reports::writePdfReport(path_, request_);
    ASSERT_EQ(out.status, reports::PdfStatus::Written) << out.message;
    // Front page, one page of readings, one page of changes.
    EXPECT_EQ(out.pages, 3);
    EXPECT_EQ(pages(), 3);
    // The second argument is the number of limit changes. Two fit on one extra page, while 41 need
    // two.
    EXPECT_EQ(reports::pdfPageCount(3, 2), 3);
    EXPECT_EQ(reports::pdfPageCount(3, 41), 4);
    const std::string changes = despaced(text(3));
    for (const char* expected :
         {"报警设置变更", "操作员", "原设置", "新设置", "2014-09-1711:58:00", "张三",
          "开2.0..25.0/开20.0..80.0", "cloud:10.0.0.9", "关2.0..30.5/开20.0..80.0", "3/3"})
        EXPECT_NE(changes.find(expected), std::string::npos) << expected << "\n" << changes;
    for (const char* absent : {"王五", "冷库七十", "旧名称", "新名称"})
        EXPECT_EQ(changes.find(absent), std::string::npos) << absent << "\n" << changes;
    // The next SetUp removes path_, so the copy gets a name of its own. Without overwrite_existing
    // a copy from an earlier run would make this call throw.
    std::filesystem::copy_file(path_, reports_test::workDir() + "/report-limit-changes.pdf",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(PdfTest, OneChannelDeviceShowsDashesAndUnsetLimits) {
    device(1);
    // Two rows are needed: the first has only the missing humidity, the second stores a real 60.0.
    // That value is in the table, with channel 2 enabled, and must still not show for this probe
    // type.
    readings(2);
    ASSERT_EQ(reports::writePdfReport(path_, request_).status, reports::PdfStatus::Written);
    std::string first = text(1);
    EXPECT_NE(first.find("未设置"), std::string::npos);
    EXPECT_NE(first.find("--"), std::string::npos);
    EXPECT_EQ(first.find("60.0%"), std::string::npos);
}

TEST_F(PdfTest, TheChineseFontIsEmbedded) {
    device(4);
    readings(3);
    ASSERT_EQ(reports::writePdfReport(path_, request_).status, reports::PdfStatus::Written);
    std::string fonts = commandOutput("pdffonts '" + path_ + "' 2>/dev/null");
    bool embeddedCid = false;
    std::size_t at = 0;
    // Each newline found leads to the line after it, which skips the table's first heading line.
    while ((at = fonts.find('\n', at)) != std::string::npos) {
        std::string line = fonts.substr(at + 1, fonts.find('\n', at + 1) - at - 1);
        if (line.find("CID TrueType") != std::string::npos)
            embeddedCid = line.find(" yes ") != std::string::npos;
        // Steps past the newline just found; otherwise find would return the same position again
        // and the loop would not end.
        ++at;
    }
    EXPECT_TRUE(embeddedCid) << fonts;
}

TEST_F(PdfTest, LogoWhenThereIsOneAndAReportWithoutIt) {
    device(4);
    readings(3);
    ASSERT_EQ(reports::writePdfReport(path_, request_).status, reports::PdfStatus::Written);
    // Must be read before the second report, which is written to the same path.
    std::string without = commandOutput("pdfimages -list '" + path_ + "' 2>/dev/null");
    request_.logoPath = reports_test::workDir() + "/QENTROLogo.jpg";
    auto logo = jpeg(160, 60, Qt::blue);
    FILE* f = std::fopen(request_.logoPath.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(logo.data(), 1, logo.size(), f);
    // Closing flushes the buffered bytes, so the logo is complete on disk when the report opens
    // it.
    std::fclose(f);
    ASSERT_EQ(reports::writePdfReport(path_, request_).status, reports::PdfStatus::Written);
    std::string with = commandOutput("pdfimages -list '" + path_ + "' 2>/dev/null");
    // Counts output lines. Heading lines and the chart's image are in both lists and cancel out,
    // leaving just the logos as the difference.
    auto count = [](const std::string& list) { return std::count(list.begin(), list.end(), '\n'); };
    EXPECT_EQ(count(with), count(without) + 2) << with;  // one logo on each of the two pages
    EXPECT_NE(with.find("160    60"), std::string::npos) << with;
    std::filesystem::copy_file(path_, reports_test::workDir() + "/report-logo.pdf",
                               std::filesystem::copy_options::overwrite_existing);
}

// Two failures end in the same status: a logo that is no picture, named in the message, and a font
// that can't be loaded, reported with an error number. Neither may leave a partial PDF behind.
TEST_F(PdfTest, ALibraryErrorLeavesNoFile) {
    device(4);
    readings(3);
    request_.logoPath = reports_test::workDir() + "/broken.jpg";
    FILE* f = std::fopen(request_.logoPath.c_str(), "wb");
    std::fputs("not a picture", f);
    std::fclose(f);
    auto out = reports::writePdfReport(path_, request_);
    EXPECT_EQ(out.status, reports::PdfStatus::LibraryError);
    EXPECT_NE(out.message.find("broken.jpg"), std::string::npos) << out.message;
    EXPECT_FALSE(std::filesystem::exists(path_));
    // An error the library reports itself: a font file that is not a font.
    request_.logoPath.clear();
    // The same text file now serves as the font. The logo path had to be cleared first, or the
    // logo would fail again and hide this case.
    request_.fontPath = reports_test::workDir() + "/broken.jpg";
    out = reports::writePdfReport(path_, request_);
    EXPECT_EQ(out.status, reports::PdfStatus::LibraryError);
    EXPECT_NE(out.message.find("error_no="), std::string::npos) << out.message;
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(PdfTest, APathHeldOpenIsRefusedAndAMissingFontStopsTheReport) {
    device(4);
    readings(3);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file description, so it also conflicts with a second open
    // of the file in this same process. That lets one process play both sides.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto out = reports::writePdfReport(path_, request_);
    EXPECT_EQ(out.status, reports::PdfStatus::Locked);
    EXPECT_EQ(out.message, path_ + " 已经打开，请关闭后再输出PDF");
    ::close(fd);
    // O_CREAT made this file. If it stayed, the check at the end that no PDF exists would fail.
    std::filesystem::remove(path_);

    // A font path with nothing behind it has its own status, apart from LibraryError for a file
    // that exists but is no font.
    request_.fontPath = reports_test::workDir() + "/no-such-font.ttf";
    out = reports::writePdfReport(path_, request_);
    EXPECT_EQ(out.status, reports::PdfStatus::FontMissing);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
