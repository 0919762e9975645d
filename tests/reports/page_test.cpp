#include "page_test_support.h"

#include "reports/csv_report.h"

#include "platform/gbk.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QValueAxis>
#include <QWheelEvent>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using reports_test::insertRow;
using reports_test::text;
using reports_test::waitQuery;
constexpr int kTable = 2007;
constexpr int kCode = 2 * 100000 + 7;

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        station_test::qtApp();
        reports_test::freshDatabase(s_);
        clock_.setLocal({2014, 9, 17, 12, 0, 0});
        platform::setClock(&clock_);
        platform::setMessageBoxes(&boxes_);
        reports_test::login(true);
    }
    void TearDown() override {
        platform::setClock(nullptr);
        platform::setMessageBoxes(nullptr);
        users::clearCurrentLogin();
    }

    void device(int probeType) {
        reports_test::Device d;
        d.probeType = probeType;
        reports_test::insertDevice(s_, d);
        reports_test::oneDeviceTable(table_, probeType);
    }

    // Readings every 10 minutes over the last six days, a gap and a missing value.
    void week() {
        ASSERT_TRUE(store::records::createRecordTable(s_, kTable));
        std::string sql = "insert into Clemvordatatable_2007 values";
        const std::int64_t end = *reports::parseTime("2014-09-17 11:50:00");
        for (int i = 0; i < 6 * 144; ++i) {
            if (i >= 300 && i < 320) continue;  // the logger was off for a while
            double t = 8 + 6 * std::sin(i / 40.0) + (i == 500 ? 30 : 0);
            double h = 60 + 20 * std::cos(i / 70.0);
            sql += std::string(sql.back() == 's' ? "('" : ",('") + reports::timeText(end - 600 * i) + "','" +
                   (i == 1 ? std::string("1000.0") : reports::tenths(t)) + "','" + reports::tenths(h) + "',0,0,'" +
                   (i == 500 ? "2" : "0") + "',0,'','')";
        }
        ASSERT_TRUE(s_.exec(sql)) << s_.lastError();
    }

    reports::CDataManage& page() {
        if (!page_) {
            page_ = std::make_unique<reports::CDataManage>(table_);
            page_->resize(1400, 800);
            page_->show();
        }
        return *page_;
    }

    store::Session s_;
    platform::FakeClock clock_;
    platform::ScriptedMessageBoxes boxes_;
    acquisition::LineTable table_;
    std::unique_ptr<reports::CDataManage> page_;
};

TEST_F(PageTest, EmptyTableOpensOnAnEmptyWeek) {
    device(4);
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    EXPECT_EQ(text(&page(), "1052"), "冷库一号");
    EXPECT_EQ(text(&page(), "1049"), "数据总数:0条");
    EXPECT_EQ(text(&page(), "1037"), "数据库开始时间:2014-09-10 12:00:00");
    EXPECT_EQ(text(&page(), "1038"), "数据库结束时间:2014-09-17 12:00:00");
    EXPECT_EQ(page().recordModel()->rowCount(), 0);
    EXPECT_EQ(page().chart()->series(0)->count(), 0);
    EXPECT_EQ(page().startBound(), QDateTime(QDate(2014, 9, 10), QTime(12, 0)));
    EXPECT_TRUE(boxes_.texts().empty());
    // Nothing unacknowledged: the device is normal again.
    EXPECT_EQ(reports_test::statusOf(table_), acquisition::DeviceStatus::Normal);
    EXPECT_FALSE(page().findChild<QPushButton*>("1028")->isVisible());
}

TEST_F(PageTest, ListShowsNaAndTheAlarmListTheStoredValue) {
    device(4);
    insertRow(s_, kTable, "2014-09-17 11:00:00", "1000.0", "85.0", "32");
    insertRow(s_, kTable, "2014-09-17 10:00:00", "21.5", "1000.0", "0");
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    auto* m = page().recordModel();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->index(0, 0).data().toString(), "2014-09-17 11:00:00");
    EXPECT_EQ(m->index(0, 1).data().toString(), "N/A");
    EXPECT_EQ(m->index(0, 2).data().toString(), "85.0");
    EXPECT_EQ(m->index(1, 2).data().toString(), "N/A");
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "湿度[%]");
    auto* a = page().alarmModel();
    ASSERT_EQ(a->rowCount(), 1);
    EXPECT_EQ(a->cell(0, 0), "1");
    EXPECT_EQ(a->cell(0, 2), "1000.0");
    EXPECT_EQ(a->cell(0, 4), "通道二上限超标  ");
    EXPECT_EQ(a->cell(0, 5), "待处理");
    EXPECT_EQ(a->headerData(7, Qt::Horizontal).toString(), "解决方法");
    // An unacknowledged record keeps the alarm and shows the button.
    EXPECT_EQ(reports_test::statusOf(table_), acquisition::DeviceStatus::Alarm);
    EXPECT_TRUE(page().findChild<QPushButton*>("1028")->isVisible());
}

TEST_F(PageTest, ThirdColumnByProbeType) {
    struct Case {
        int probeType;
        const char* header;
        const char* value;
    } cases[] = {{1, "湿度[%]", "--"}, {2, "温度[℃]", "55.0"}, {0, "湿度[%]", "55.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probeType);
        ASSERT_TRUE(s_.exec("delete from Clemvordevicetable"));
        device(c.probeType);
        s_.exec("drop table if exists Clemvordatatable_2007");
        insertRow(s_, kTable, "2014-09-17 11:00:00", "21.5", "55.0", "0");
        page_.reset();
        ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
        EXPECT_EQ(page().recordModel()->headerData(2, Qt::Horizontal).toString(), c.header);
        EXPECT_EQ(page().recordModel()->index(0, 2).data().toString(), c.value);
        EXPECT_EQ(page().chart()->series(1)->count(), c.probeType == 1 ? 0 : 1);
    }
}

TEST_F(PageTest, StartAfterEndEmptiesListAndChart) {
    device(4);
    week();
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    ASSERT_GT(page().recordModel()->rowCount(), 0);
    ASSERT_TRUE(waitQuery(page(), [&] {
        page().runQuery(QDateTime(QDate(2014, 9, 17), QTime(0, 0)), QDateTime(QDate(2014, 9, 16), QTime(0, 0)));
    }));
    EXPECT_EQ(text(&page(), "1049"), "数据总数:0条");
    EXPECT_EQ(page().recordModel()->rowCount(), 0);
    EXPECT_EQ(page().chart()->series(0)->count(), 0);
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_TRUE(page().findChild<QPushButton*>("1002")->isEnabled());
}

TEST_F(PageTest, StatisticsWithoutAValidReadingShowDashes) {
    device(4);
    insertRow(s_, kTable, "2014-09-17 11:00:00", "1000.0", "55.0", "0");
    insertRow(s_, kTable, "2014-09-17 10:00:00", "1000.0", "65.0", "0");
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    EXPECT_EQ(text(&page(), "stats"), "温度 最大值 --  最小值 --  平均值 --      湿度 最大值 65.0%  最小值 55.0%  平均值 60.0%");
    EXPECT_EQ(text(&page(), "mkt"), "平均动力学温度:--");
}

TEST_F(PageTest, HoverAndClickNameTheReadingUnderTheMouse) {
    device(4);
    week();
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    reports::CChartView* chart = page().chart();
    const long n = page().recordModel()->rowCount();
    // Position n - 2 is the reading with the missing temperature (row 1).
    const double x = chart->viewXOf(static_cast<double>(n - 2));
    chart->hoverAt(QPointF(x, 100));
    EXPECT_EQ(chart->cursorPosition(), n - 2);
    EXPECT_TRUE(chart->hoverText().startsWith("时间: 2014-09-17 11:40:00   温度(℃): N/A     湿度(%):")) << chart->hoverText().toStdString();
    chart->pressAt(QPointF(x, 100));
    auto* list = page().recordList();
    ASSERT_TRUE(list->selectionModel()->hasSelection());
    EXPECT_EQ(list->selectionModel()->selectedRows().front().row(), 1);
    // The same through the mouse: a move over the viewport moves the cursor.
    const double x2 = chart->viewXOf(static_cast<double>(n / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(x2, 200), chart->viewport()->mapToGlobal(QPointF(x2, 200)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart->viewport(), &move);
    EXPECT_EQ(chart->cursorPosition(), n / 2);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x2, 200), chart->viewport()->mapToGlobal(QPointF(x2, 200)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x2, 200),
                        chart->viewport()->mapToGlobal(QPointF(x2, 200)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(chart->viewport(), &release);
    EXPECT_EQ(list->selectionModel()->selectedRows().front().row(), n - 1 - n / 2);
    chart->hoverAt(QPointF(x, 100));
    // The series have a gap where the temperature is missing.
    EXPECT_EQ(chart->series(0)->count(), n - 1);
    EXPECT_EQ(chart->series(1)->count(), n);
    std::filesystem::create_directories(reports_test::workDir());
    reports_test::screenshot(page(), "data_page_week.png");
}

TEST_F(PageTest, ZoomShowsEveryReadingOfTheRangeAndResetShowsAll) {
    device(4);
    week();
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    reports::CChartView* chart = page().chart();
    chart->zoomTo(100, 150);
    EXPECT_DOUBLE_EQ(chart->visibleMin(), 100);
    EXPECT_EQ(chart->series(1)->count(), 51 + 2);
    chart->resetZoom();
    EXPECT_LT(chart->visibleMin(), 0);
    EXPECT_EQ(chart->series(1)->count(), page().recordModel()->rowCount());

    // Dragging a range with the mouse zooms the bottom axis to it; the left
    // axis keeps its fixed range.
    QWidget* vp = chart->viewport();
    const QRectF plot = chart->chart()->plotArea();
    const double from = chart->viewXOf(200), to = chart->viewXOf(400);
    auto send = [&](QEvent::Type type, double x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QPointF at(x, plot.center().y());
        QMouseEvent e(type, at, vp->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_NEAR(chart->visibleMin(), 200, 2);
    EXPECT_NEAR(chart->visibleMax(), 400, 2);
    auto* y = qobject_cast<QValueAxis*>(chart->chart()->axes(Qt::Vertical).front());
    EXPECT_EQ(y->min(), reports::kAxisMin);
    EXPECT_EQ(y->max(), reports::kAxisMax);
    // The wheel zooms in around the mouse, a double click shows everything.
    QPointF mid(chart->viewXOf(300), plot.center().y());
    QWheelEvent wheel(mid, vp->mapToGlobal(mid), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &wheel);
    EXPECT_NEAR(chart->visibleMax() - chart->visibleMin(), 0.8 * 200, 4);
    EXPECT_LT(chart->visibleMin(), 300);
    EXPECT_GT(chart->visibleMax(), 300);
    send(QEvent::MouseButtonDblClick, mid.x(), Qt::LeftButton, Qt::LeftButton);
    EXPECT_LT(chart->visibleMin(), 0);
}

TEST_F(PageTest, AlarmButtonNeedsTheRightAndOpensTheAlarmList) {
    device(4);
    insertRow(s_, kTable, "2014-09-17 11:00:00", "40.0", "55.0", "2");
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    std::vector<std::pair<int, int>> opened;
    page().setAlarmListOpener([&](int line, int dev) { opened.push_back({line, dev}); });
    reports_test::login(false);
    page().alarmButton();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"无报警确认权限"});
    EXPECT_TRUE(opened.empty());
    reports_test::login(true);
    page().alarmButton();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(2, 7));
}

TEST_F(PageTest, ExportsWriteTheFilesOfTheLastQuery) {
    device(4);
    week();
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    const std::string dir = reports_test::workDir();
    std::vector<QString> names;
    std::vector<QString> opened;
    page().setFileOpener([&](const QString& p) { opened.push_back(p); });
    auto answer = [&](const QString& file) {
        page().setSavePathChooser([&, file](const QString& filter, const QString& name) {
            names.push_back(filter + "|" + name);
            return QString::fromStdString(dir) + "/" + file;
        });
    };
    answer("week");  // the extension is added
    boxes_.script({platform::BoxButton::Ok});
    ASSERT_TRUE(reports_test::waitExport(page(), [&] { page().exportData(); }));
    EXPECT_EQ(names.back(), "表格(*.csv)|冷库一号_201409101200");
    EXPECT_EQ(boxes_.texts().back(), "week.csv创建成功，是否现在打开？");
    ASSERT_EQ(opened.size(), 1u);
    // Byte for byte what the CSV report writes for the list's range.
    reports::DeviceReportInfo info = page().reportInfo();
    const auto& rows = *page().recordModel()->rows();
    ASSERT_EQ(reports::writeReadingsCsv(dir + "/direct.csv", info,
                                        {reports::civilTime(rows.back().time), reports::civilTime(rows.front().time)})
                  .status,
              reports::CsvStatus::Written);
    EXPECT_EQ(reports_test::readFile(dir + "/week.csv"), reports_test::readFile(dir + "/direct.csv"));

    page().findChild<QRadioButton*>("1039")->click();
    answer("week.pdf");
    boxes_.script({platform::BoxButton::Cancel});
    ASSERT_TRUE(reports_test::waitExport(page(), [&] { page().exportData(); }));
    EXPECT_EQ(boxes_.texts().back(), "week.pdf创建成功，是否现在打开？");
    EXPECT_EQ(boxes_.shown().back().icon, platform::BoxIcon::Question);
    EXPECT_TRUE(std::filesystem::file_size(dir + "/week.pdf") > 10000);
    EXPECT_EQ(opened.size(), 1u);

    // Without a viewer (the offscreen platform opens nothing) the page says so.
    page().setFileOpener({});
    boxes_.script({platform::BoxButton::Ok});
    ASSERT_TRUE(reports_test::waitExport(page(), [&] { page().exportData(); }));
    EXPECT_EQ(boxes_.texts().back(),
              "无法打开" + dir + "/week.pdf：系统中没有可以打开此类文件的程序，请安装查看器后再打开。");
    page().setFileOpener([&](const QString& p) { opened.push_back(p); });

    page().findChild<QRadioButton*>("1030")->click();
    answer("week.png");
    ASSERT_TRUE(reports_test::waitExport(page(), [&] { page().exportData(); }));
    QImage picture(QString::fromStdString(dir + "/week.png"));
    EXPECT_EQ(picture.size(), page().chart()->size());

    // The alarm view exports the alarm records as CSV only.
    page().setViewMode(reports::ViewMode::Alarms);
    EXPECT_EQ(page().exportFormat(), reports::ExportFormat::Csv);
    EXPECT_FALSE(page().findChild<QRadioButton*>("1039")->isEnabled());
    answer("alarms.csv");
    ASSERT_TRUE(reports_test::waitExport(page(), [&] { page().exportData(); }));
    EXPECT_EQ(names.back(), "表格(*.csv)|冷库一号_Alarm_201409101200");
    EXPECT_NE(reports_test::readFile(dir + "/alarms.csv").find(platform::toGbk("通道一上限超标")), std::string::npos);
    reports_test::screenshot(page(), "data_page_alarms.png");
}

}  // namespace
