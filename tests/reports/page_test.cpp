/*
 * Drives the station's data page as a live Qt widget and checks what the operator would see and
 * get from it. The fixture seeds a database and a one-device line table, then swaps in a fake
 * clock and scripted message boxes. Queries and exports finish later than the call that starts
 * them, so tests start them through waitQuery or waitExport and only then read labels, models,
 * chart, files or audit rows. Device and readings have to be in place before openDevice, and
 * page() builds the widget on first use.
 */
#include "page_test_support.h"

#include "reports/chart_settings.h"
#include "reports/csv_report.h"

#include "platform/gbk.h"
#include "platform/qt_message_boxes.h"
#include "store/audit.h"

#include "support/small_tmpfs.h"
#include "support/wait.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QValueAxis>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

namespace page_ids = reports::ids::CDataManage;
using reports_test::insertRow;
using reports_test::text;
using reports_test::waitQuery;
using test_support::child;
// Both numbers stand for the device that oneDeviceTable sets up, line id 2 and device number 7:
// 2007 is the suffix of its record table Clemvordatatable_2007, and kCode, 200007, is what
// openDevice takes.
constexpr int kTable = 2007;
constexpr int kCode = 2 * 100000 + 7;

// Fixture shared by the page tests. Members are destroyed in reverse order of declaration, so
// page_, declared last, goes before table_, which was handed to its constructor. Keep it last when
// adding members.
class PageTest : public ::testing::Test {
protected:
    // The Qt application comes first because no widget can exist without one. The clock and the
    // message boxes are installed here, before a test can build the page, so the page's default
    // range counts back from 2014-09-17 12:00 and no real box blocks the run.
    void SetUp() override {
        test_support::qtApp();
        reports_test::freshDatabase(s_);
        clock_.setLocal({2014, 9, 17, 12, 0, 0});
        platform::setClock(&clock_);
        platform::setMessageBoxes(&boxes_);
        reports_test::login(true);
    }
    // Clock and boxes are members of the fixture while the platform holds plain pointers to them,
    // so the pointers are withdrawn before the members die. The login is global as well and would
    // otherwise carry over into the next test.
    void TearDown() override {
        platform::setClock(nullptr);
        platform::setMessageBoxes(nullptr);
        users::clearCurrentLogin();
    }

    // Puts the same probe type into the database row and the line table slot. The slot's status is
    // not passed, so it takes the default of oneDeviceTable, Alarm, and a test that later reads
    // Normal knows the page changed it.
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
        // i counts backwards in time from 11:50, ten minutes a step: i = 1 is 11:40 and i = 863 is
        // 2014-09-11 12:00. With 20 steps skipped this gives 844 rows, all inside the default week
        // that starts on 2014-09-10 12:00.
        for (int i = 0; i < 6 * 144; ++i) {
            // Leaves out i = 300 to 319, so the neighbours 299 and 320 stand 210 minutes apart,
            // which the chart has to show as a break.
            if (i >= 300 && i < 320) continue;  // the logger was off for a while
            // The curve stays between 2 and 14 degrees. The extra 30 at i = 500 gives about 37.6,
            // the one reading stored with an alarm flag, and the alarm export relies on it.
            double t = 8 + 6 * std::sin(i / 40.0) + (i == 500 ? 30 : 0);
            double h = 60 + 20 * std::cos(i / 70.0);
            // The statement ends in "s" only while it is still the bare "... values", so the first
            // row gets no comma; after that it ends in ")" and each row brings its own comma. The
            // stored text 1000.0 at i = 1 is the reading the page treats as missing.
            sql += std::string(sql.back() == 's' ? "('" : ",('") + reports::timeText(end - 600 * i) + "','" +
                   (i == 1 ? std::string("1000.0") : reports::tenths(t)) + "','" + reports::tenths(h) +
                   "',0,0,'" + (i == 500 ? "2" : "0") + "',0,'','')";
        }
        ASSERT_TRUE(s_.exec(sql)) << s_.lastError();
    }

    // The audit rows in the order written; none while the table is missing.
    std::vector<store::Row> auditRows() {
        // Tests address the columns by position: 0 is the user, 1 the action, 2 the object and 3
        // the new value. A failed query yields an empty list, so the function can be polled before
        // the first audit row exists.
        store::Result r = s_.query("select UserName,Action,Object,NewValue from ClemvorAuditLog order by id");
        return r.ok ? r.rows : std::vector<store::Row>{};
    }

    // Builds the page on first call, and again after page_.reset(), which is how tests get a fresh
    // page on the same data. It is shown because isVisible() of a child is false while its window
    // is hidden, and the fixed size gives the chart a width on which the pixel checks can work.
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
    EXPECT_EQ(text(&page(), page_ids::kDeviceName), "冷库一号");
    EXPECT_EQ(text(&page(), page_ids::kRecordCount), "数据总数:0条");
    EXPECT_EQ(text(&page(), page_ids::kStartText), "数据库开始时间：无");
    EXPECT_EQ(text(&page(), page_ids::kEndText), "数据库结束时间：无");
    EXPECT_EQ(page().recordModel()->rowCount(), 0);
    EXPECT_EQ(page().chart()->pointCount(0), 0);
    // The default range is the week up to the fake now: 2014-09-17 12:00 less seven days.
    EXPECT_EQ(page().startBound(), QDateTime(QDate(2014, 9, 10), QTime(12, 0)));
    EXPECT_TRUE(boxes_.texts().empty());
    // Nothing unacknowledged: the device is normal again.
    EXPECT_EQ(reports_test::statusOf(table_), acquisition::DeviceStatus::Normal);
    EXPECT_FALSE(child<QPushButton>(&page(), page_ids::kAlarmButton)->isVisible());
}

TEST_F(PageTest, ListShowsNaAndTheAlarmListTheStoredValue) {
    device(4);
    insertRow(s_, kTable, "2014-09-17 11:00:00", "1000.0", "85.0", "32");
    insertRow(s_, kTable, "2014-09-17 10:00:00", "21.5", "1000.0", "0");
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    // Rows run from newest to oldest, so 11:00 is row 0 although the order of insertion has no
    // part in it. Here 1000.0 turns into N/A, while the alarm list further down keeps the stored
    // text.
    auto* m = page().recordModel();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->index(0, 0).data().toString(), "2014-09-17 11:00:00");
    EXPECT_EQ(m->index(0, 1).data().toString(), "N/A");
    EXPECT_EQ(m->index(0, 2).data().toString(), "85.0");
    EXPECT_EQ(m->index(1, 2).data().toString(), "N/A");
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "湿度[%]");
    auto* a = page().alarmModel();
    // Only the 11:00 row has a non-zero flag, so it alone becomes an alarm record. Flag 32 reads
    // as channel two above its upper limit; the flag 2 used in week() reads as channel one above
    // its own.
    ASSERT_EQ(a->rowCount(), 1);
    EXPECT_EQ(a->cell(0, 0), "1");
    EXPECT_EQ(a->cell(0, 2), "1000.0");
    EXPECT_EQ(a->cell(0, 4), "通道二上限超标  ");
    EXPECT_EQ(a->cell(0, 5), "待处理");
    EXPECT_EQ(a->headerData(7, Qt::Horizontal).toString(), "解决方法");
    // An unacknowledged record keeps the alarm and shows the button.
    EXPECT_EQ(reports_test::statusOf(table_), acquisition::DeviceStatus::Alarm);
    EXPECT_TRUE(child<QPushButton>(&page(), page_ids::kAlarmButton)->isVisible());
}

TEST_F(PageTest, ThirdColumnByProbeType) {
    struct Case {
        int probeType;
        const char* header;
        // Type 1 has no second channel, so the stored 55.0 must show as "--" and give no chart
        // point. Type 2 shows it as a second temperature, and type 0 as humidity, like the type 4
        // used by other tests.
        const char* value;
    } cases[] = {{1, "湿度[%]", "--"}, {2, "温度[℃]", "55.0"}, {0, "湿度[%]", "55.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probeType);
        // Each round starts over: the device row and the record table are dropped before they are
        // written again, and the page is rebuilt so that nothing is left over from the previous
        // probe type.
        ASSERT_TRUE(s_.exec("delete from Clemvordevicetable"));
        device(c.probeType);
        s_.exec("drop table if exists Clemvordatatable_2007");
        insertRow(s_, kTable, "2014-09-17 11:00:00", "21.5", "55.0", "0");
        page_.reset();
        ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
        EXPECT_EQ(page().recordModel()->headerData(2, Qt::Horizontal).toString(), c.header);
        EXPECT_EQ(page().recordModel()->index(0, 2).data().toString(), c.value);
        EXPECT_EQ(page().chart()->pointCount(1), c.probeType == 1 ? 0 : 1);
    }
}

TEST_F(PageTest, StartAfterEndEmptiesListAndChart) {
    device(4);
    week();
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    // Proves that there is something to empty; otherwise the zero counts below would pass on a
    // page that had shown nothing at all.
    ASSERT_GT(page().recordModel()->rowCount(), 0);
    // waitQuery returns true only when queriesDone goes up and the page is no longer busy, so a
    // reversed range has to finish as a query too, rather than be dropped silently.
    ASSERT_TRUE(waitQuery(page(), [&] {
        page().runQuery(QDateTime(QDate(2014, 9, 17), QTime(0, 0)),
                        QDateTime(QDate(2014, 9, 16), QTime(0, 0)));
    }));
    EXPECT_EQ(text(&page(), page_ids::kRecordCount), "数据总数:0条");
    EXPECT_EQ(page().recordModel()->rowCount(), 0);
    EXPECT_EQ(page().chart()->pointCount(0), 0);
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_TRUE(child<QPushButton>(&page(), page_ids::kQueryButton)->isEnabled());
}

TEST_F(PageTest, StatisticsWithoutAValidReadingShowDashes) {
    device(4);
    insertRow(s_, kTable, "2014-09-17 11:00:00", "1000.0", "55.0", "0");
    insertRow(s_, kTable, "2014-09-17 10:00:00", "1000.0", "65.0", "0");
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    // Both temperatures are the missing value and take no part in the figures, leaving dashes.
    // Humidity still has 55.0 and 65.0, hence the average of 60.0. The kinetic mean below is made
    // from temperature and has dashes as well.
    EXPECT_EQ(text(&page(), "stats"),
              "温度 最大值 --  最小值 --  平均值 --      湿度 最大值 65.0%  最小值 55.0%  平均值 60.0%");
    EXPECT_EQ(text(&page(), "mkt"), "平均动力学温度:--");
}

TEST_F(PageTest, HoverAndClickNameTheReadingUnderTheMouse) {
    device(4);
    week();
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    reports::CChartView* chart = page().chart();
    // Chart positions count from the oldest reading and list rows from the newest, so row = n - 1
    // - position. With the 844 readings of week(), position 842 is row 1, and position n / 2 = 422
    // is row 421.
    const long n = page().recordModel()->rowCount();
    // Position n - 2 is the reading with the missing temperature (row 1).
    const double x = chart->viewXOf(chart->data().xOf(n - 2));
    chart->hoverAt(QPointF(x, 100));
    EXPECT_EQ(chart->cursorPosition(), n - 2);
    EXPECT_TRUE(chart->hoverText().startsWith("时间: 2014-09-17 11:40:00   温度(℃): N/A     湿度(%):"))
        << chart->hoverText().toStdString();
    chart->pressAt(QPointF(x, 100));
    auto* list = page().recordList();
    ASSERT_TRUE(list->selectionModel()->hasSelection());
    EXPECT_EQ(list->selectionModel()->selectedRows().front().row(), 1);
    // The same through the mouse: a move over the viewport moves the cursor.
    const double x2 = chart->viewXOf(chart->data().xOf(n / 2));
    // The event is sent to the viewport, where a scrolling view receives its mouse input, so this
    // covers the path from Qt's event to the cursor which the direct hoverAt call above skips.
    QMouseEvent move(QEvent::MouseMove, QPointF(x2, 200), chart->viewport()->mapToGlobal(QPointF(x2, 200)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart->viewport(), &move);
    EXPECT_EQ(chart->cursorPosition(), n / 2);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x2, 200),
                      chart->viewport()->mapToGlobal(QPointF(x2, 200)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(chart->viewport(), &press);
    // Press and release at the same spot make a click, which selects a row; a left-button drag
    // over a distance zooms instead, as the next test shows.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x2, 200),
                        chart->viewport()->mapToGlobal(QPointF(x2, 200)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(chart->viewport(), &release);
    EXPECT_EQ(list->selectionModel()->selectedRows().front().row(), n - 1 - n / 2);
    chart->hoverAt(QPointF(x, 100));
    // The series have a gap where the temperature is missing.
    EXPECT_EQ(chart->pointCount(0), n - 1);
    EXPECT_EQ(chart->pointCount(1), n);
    // The logger's 200 minutes off break both lines once.
    EXPECT_EQ(chart->stretchCount(0), 2);
    EXPECT_EQ(chart->stretchCount(1), 2);
    std::filesystem::create_directories(reports_test::workDir());
    reports_test::screenshot(page(), "data_page_week.png");
}

TEST_F(PageTest, ZoomShowsEveryReadingOfTheRangeAndResetShowsAll) {
    device(4);
    week();
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    reports::CChartView* chart = page().chart();
    const reports::ChartData& data = chart->data();
    chart->zoomTo(data.xOf(100), data.xOf(150));
    EXPECT_DOUBLE_EQ(chart->visibleMin(), data.xOf(100));
    // Positions 100 to 150 make 51 readings with both ends counted. The other two points lie
    // outside the visible range, and humidity is used because week() has no missing value in it.
    EXPECT_EQ(chart->pointCount(1), 51 + 2);
    chart->resetZoom();
    EXPECT_LT(chart->visibleMin(), 0);
    // Back on the full range the point count equals the row count, so the chart does not thin out
    // a week of readings.
    EXPECT_EQ(chart->pointCount(1), page().recordModel()->rowCount());

    // Dragging a range with the mouse zooms the bottom axis to it; the left
    // axis keeps its fixed range.
    QWidget* vp = chart->viewport();
    const QRectF plot = chart->chart()->plotArea();
    // Both screen positions are taken before the drag, because viewXOf depends on the range then
    // visible and would give other values once the chart has zoomed.
    const double from = chart->viewXOf(data.xOf(200)), to = chart->viewXOf(data.xOf(400));
    // A pixel of the whole week is some ten minutes.
    const double pixel = (data.fullMax() - data.fullMin()) / plot.width();
    // Follows Qt's convention for mouse events: button is the one that caused the event, buttons
    // those still held. A move in mid-drag therefore has no button but a held left one, and the
    // release has it the other way round.
    auto send = [&](QEvent::Type type, double x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QPointF at(x, plot.center().y());
        QMouseEvent e(type, at, vp->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    // Screen positions come in pixels and the drag has two ends, so the bounds are compared within
    // two pixels' worth of chart units rather than exactly.
    EXPECT_NEAR(chart->visibleMin(), data.xOf(200), 2 * pixel);
    EXPECT_NEAR(chart->visibleMax(), data.xOf(400), 2 * pixel);
    auto* y = qobject_cast<QValueAxis*>(chart->chart()->axes(Qt::Vertical).front());
    EXPECT_EQ(y->min(), reports::kAxisMin);
    EXPECT_EQ(y->max(), reports::kAxisMax);
    // The wheel zooms in around the mouse, a double click shows everything.
    QPointF mid(chart->viewXOf(data.xOf(300)), plot.center().y());
    QWheelEvent wheel(mid, vp->mapToGlobal(mid), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &wheel);
    // An angle delta of 120 is one notch of an ordinary wheel and leaves 0.8 of the visible width.
    // The tolerance is twice that of the drag, since the errors of both its ends add up in the
    // width.
    EXPECT_NEAR(chart->visibleMax() - chart->visibleMin(), 0.8 * (data.xOf(400) - data.xOf(200)), 4 * pixel);
    EXPECT_LT(chart->visibleMin(), data.xOf(300));
    EXPECT_GT(chart->visibleMax(), data.xOf(300));
    send(QEvent::MouseButtonDblClick, mid.x(), Qt::LeftButton, Qt::LeftButton);
    EXPECT_LT(chart->visibleMin(), 0);
}

// Five-minute records from 08:00, one-minute ones through an excursion at
// 09:30-09:59, five-minute ones again, and nothing between 11:00 and 11:40.
TEST_F(PageTest, TheChartPlacesRecordsByTimeWithBreaksLimitsAndAFittedRange) {
    device(4);
    ASSERT_TRUE(store::records::createRecordTable(s_, kTable));
    std::vector<int> minutes;
    // The three loops give 18, 30 and 16 records, 64 in all. The last one skips minutes 180 to
    // 219, so 10:55 is followed by 11:40.
    for (int m = 0; m < 90; m += 5) minutes.push_back(m);
    for (int m = 90; m < 120; ++m) minutes.push_back(m);
    for (int m = 120; m < 240; m += 5)
        if (m < 180 || m >= 220) minutes.push_back(m);
    const std::int64_t start = *reports::parseTime("2014-09-17 08:00:00");
    for (int m : minutes) {
        // Minutes 90 to 119 climb from 31.0 to 33.9, above the 30.5 limit, and get flag 1. The
        // others cycle through 4.0, 4.5, 5.0 and 5.5, for example m = 35 gives 4.0 + 15 / 10 =
        // 5.5.
        const double t = m >= 90 && m < 120 ? 31.0 + (m - 90) / 10.0 : 4.0 + (m % 20) / 10.0;
        insertRow(s_, kTable, reports::timeText(start + m * 60), reports::tenths(t), "55.0",
                  t > 30.5 ? "1" : "0");
    }
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    reports::CChartView* chart = page().chart();
    const reports::ChartData& data = chart->data();
    ASSERT_EQ(data.size(), static_cast<long>(minutes.size()));

    // A minute is as wide on the screen at either interval.
    auto screenX = [&](int minute) { return chart->viewXOf(data.xOfTime(start + minute * 60)); };
    const double oneMinute = screenX(91) - screenX(90);
    const double fiveMinutes = screenX(85) - screenX(80);
    EXPECT_GT(oneMinute, 1.0);
    // Records placed by index would give a ratio of 1, as each pair holds neighbouring records.
    // Placed by time, five minutes take five times the width of one.
    EXPECT_NEAR(fiveMinutes / oneMinute, 5.0, 0.1);
    // The forty minutes without records cut both lines.
    EXPECT_EQ(chart->stretchCount(0), 2);
    EXPECT_EQ(chart->stretchCount(1), 2);
    EXPECT_EQ(chart->pointCount(0), static_cast<int>(minutes.size()));

    // Ticks at round times of the day, the day in the title.
    auto* axis = qobject_cast<QCategoryAxis*>(chart->chart()->axes(Qt::Horizontal).front());
    ASSERT_NE(axis, nullptr);
    const QStringList ticks = axis->categoriesLabels();
    ASSERT_GE(ticks.size(), 3);
    for (const QString& t : ticks) {
        ASSERT_EQ(t.size(), 5) << t.toStdString();
        // A label has the form HH:MM, so the text from index 3 on is the minutes: "09:30" gives
        // 30, a multiple of 15.
        EXPECT_EQ(t.mid(3).toInt() % 15, 0) << t.toStdString();
    }
    EXPECT_TRUE(chart->bottomAxisTitle().endsWith("2014-09-17")) << chart->bottomAxisTitle().toStdString();

    // The device's limits as dashed lines across the view.
    const double limits[2][2] = {{2.0, 30.5}, {20.0, 80.0}};
    for (int channel = 0; channel < 2; ++channel)
        for (int bound = 0; bound < 2; ++bound) {
            const QLineSeries* line = chart->limitLine(channel, bound);
            ASSERT_EQ(line->count(), 2);
            EXPECT_DOUBLE_EQ(line->at(0).y(), limits[channel][bound]);
            EXPECT_EQ(line->pen().style(), Qt::DashLine);
        }
    // The fixed range by default; the fitted one on request, remembered.
    EXPECT_EQ(chart->valueMin(), reports::kAxisMin);
    EXPECT_EQ(chart->valueMax(), reports::kAxisMax);
    std::filesystem::create_directories(reports_test::workDir());
    reports_test::screenshot(page(), "data_page_mixed_intervals.png");
    auto* autoRange = page().findChild<QCheckBox*>("autoRange");
    ASSERT_NE(autoRange, nullptr);
    EXPECT_EQ(autoRange->text(), "自动范围");
    autoRange->click();
    EXPECT_TRUE(chart->autoRange());
    // The readings run from 4.0 to 55.0, so the fitted range must leave room on both sides of
    // them. The two checks after it make sure it is really narrower than the fixed one.
    EXPECT_LT(chart->valueMin(), 4.0);
    EXPECT_GT(chart->valueMax(), 55.0);
    EXPECT_LE(chart->valueMax() - chart->valueMin(), 80.0);
    EXPECT_GT(chart->valueMin(), reports::kAxisMin + 20);
    reports_test::screenshot(page(), "data_page_auto_range.png");
    EXPECT_TRUE(reports::readChartAutoRange());
    // The new page opens no device, so the setting must already be applied when the page is built.
    page_.reset();
    EXPECT_TRUE(page().chart()->autoRange()) << "the choice is kept for the station";
    // The stored choice outlives the page, so it is switched off again to leave the fixed range
    // behind.
    page().findChild<QCheckBox*>("autoRange")->click();
    EXPECT_FALSE(reports::readChartAutoRange());
}

TEST_F(PageTest, AOneChannelDeviceHasNoSecondLegendEntry) {
    device(1);
    insertRow(s_, kTable, "2014-09-17 11:00:00", "21.5", "55.0", "0");
    insertRow(s_, kTable, "2014-09-17 11:01:00", "21.6", "55.0", "0");
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    int visible = 0;
    QStringList names;
    // Hidden markers remain in the legend's list, so entries are counted by visibility and not by
    // the length of the list. The rows do hold 55.0 for channel two, which shows that the probe
    // type decides and not the data.
    for (QLegendMarker* m : page().chart()->chart()->legend()->markers())
        if (m->isVisible()) {
            ++visible;
            names << m->label();
        }
    EXPECT_EQ(visible, 1) << names.join(",").toStdString();
    EXPECT_EQ(names.value(0), "温度(℃)");
    auto* y = qobject_cast<QValueAxis*>(page().chart()->chart()->axes(Qt::Vertical).front());
    EXPECT_EQ(y->titleText(), "温度(℃)");
    EXPECT_EQ(page().chart()->limitLine(1, 0)->count(), 0);
}

TEST_F(PageTest, TheSummaryNamesTheTablesRecordsAndAQuickRangeEndsNow) {
    device(4);
    insertRow(s_, kTable, "2014-08-01 09:00:00", "20.0", "50.0", "0");  // older than the week
    insertRow(s_, kTable, "2014-09-17 11:00:00", "21.5", "55.0", "0");
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    // The two times describe the whole table, so August appears, whereas the count covers the
    // queried week and finds one record.
    EXPECT_EQ(text(&page(), page_ids::kStartText), "数据库开始时间：2014-08-01 09:00:00");
    EXPECT_EQ(text(&page(), page_ids::kEndText), "数据库结束时间：2014-09-17 11:00:00");
    EXPECT_EQ(text(&page(), page_ids::kRecordCount), "数据总数:1条");

    // An hour later a new record is in: "查询" on the last week shows it.
    clock_.advance(std::chrono::hours(1));
    insertRow(s_, kTable, "2014-09-17 12:30:00", "22.0", "56.0", "0");
    // The quick range is worked out anew on each click: with the clock at 13:00 the end moves to
    // 13:00 and the 12:30 record falls inside.
    ASSERT_TRUE(waitQuery(page(), [&] { child<QPushButton>(&page(), page_ids::kQueryButton)->click(); }));
    EXPECT_EQ(page().recordModel()->rowCount(), 2);
    EXPECT_EQ(page().endBound(), QDateTime(QDate(2014, 9, 17), QTime(13, 0)));
    EXPECT_EQ(text(&page(), page_ids::kEndText), "数据库结束时间：2014-09-17 12:30:00");

    // A bound the user sets is kept: the range becomes his own.
    child<QDateTimeEdit>(&page(), page_ids::kEndDate)->setDate(QDate(2014, 9, 17));
    // The date set above is the one already in force, so it is the change from 13:00 to 12:00 that
    // makes the range the user's own. The next query keeps that end and leaves the 12:30 record
    // out.
    child<QTimeEdit>(&page(), page_ids::kEndTime)->setTime(QTime(12, 0));
    EXPECT_TRUE(child<QRadioButton>(&page(), page_ids::kCustomRadio)->isChecked());
    ASSERT_TRUE(waitQuery(page(), [&] { child<QPushButton>(&page(), page_ids::kQueryButton)->click(); }));
    EXPECT_EQ(page().endBound(), QDateTime(QDate(2014, 9, 17), QTime(12, 0)));
    EXPECT_EQ(page().recordModel()->rowCount(), 1);

    // A device opens on its readings even when the alarm list was shown last.
    page().setViewMode(reports::ViewMode::Alarms);
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    EXPECT_EQ(page().viewMode(), reports::ViewMode::History);
    EXPECT_TRUE(page().chart()->isVisible());
}

TEST_F(PageTest, AlarmButtonNeedsTheRightAndOpensTheAlarmList) {
    device(4);
    insertRow(s_, kTable, "2014-09-17 11:00:00", "40.0", "55.0", "2");
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    std::vector<std::pair<int, int>> opened;
    page().setAlarmListOpener([&](int line, int dev) { opened.push_back({line, dev}); });
    // The login changes while the page is open, so the right must be looked up when the button is
    // used. The opener is already in place, and an unwanted opening would be recorded.
    reports_test::login(false);
    page().alarmButton();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"无报警确认权限"});
    EXPECT_TRUE(opened.empty());
    reports_test::login(true);
    page().alarmButton();
    ASSERT_EQ(opened.size(), 1u);
    // The opener gets the line id and the device number, 2 and 7, not the slot indexes, which are
    // both 0.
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
        // The file name is copied because the chooser lives on in the page after answer() has
        // returned; names and dir are locals of the test and can be held by reference. The chooser
        // stays in force until the next answer(), so two exports in a row can go to week.pdf.
        page().setSavePathChooser([&, file](const QString& filter, const QString& name) {
            names.push_back(filter + "|" + name);
            return QString::fromStdString(dir) + "/" + file;
        });
    };
    answer("week");  // the extension is added
    boxes_.script({platform::BoxButton::Ok});
    ASSERT_TRUE(reports_test::waitExport(page(), [&] { page().exportData(); }));
    // The suggested name is the device name followed by the start of the range, 2014-09-10 12:00,
    // written without separators.
    EXPECT_EQ(names.back(), "表格(*.csv)|冷库一号_201409101200");
    EXPECT_EQ(boxes_.texts().back(), "week.csv创建成功，是否现在打开？");
    ASSERT_EQ(opened.size(), 1u);
    // Byte for byte what the CSV report writes for the list's range.
    reports::DeviceReportInfo info = page().reportInfo();
    // Newest first, so back() is the start of the range and front() its end. The audit check at
    // the end of the test reads the same rows through this reference.
    const auto& rows = *page().recordModel()->rows();
    ASSERT_EQ(reports::writeReadingsCsv(
                  dir + "/direct.csv", info,
                  {reports::civilTime(rows.back().time), reports::civilTime(rows.front().time)})
                  .status,
              reports::CsvStatus::Written);
    EXPECT_EQ(reports_test::readFile(dir + "/week.csv"), reports_test::readFile(dir + "/direct.csv"));

    child<QRadioButton>(&page(), page_ids::kPdfRadio)->click();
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

    child<QRadioButton>(&page(), page_ids::kPictureRadio)->click();
    answer("week.png");
    ASSERT_TRUE(reports_test::waitExport(page(), [&] { page().exportData(); }));
    QImage picture(QString::fromStdString(dir + "/week.png"));
    // The picture is the chart at its size on screen, without the rest of the page.
    EXPECT_EQ(picture.size(), page().chart()->size());

    // The alarm view exports the alarm records as CSV only.
    page().setViewMode(reports::ViewMode::Alarms);
    EXPECT_EQ(page().exportFormat(), reports::ExportFormat::Csv);
    EXPECT_FALSE(child<QRadioButton>(&page(), page_ids::kPdfRadio)->isEnabled());
    answer("alarms.csv");
    ASSERT_TRUE(reports_test::waitExport(page(), [&] { page().exportData(); }));
    EXPECT_EQ(names.back(), "表格(*.csv)|冷库一号_Alarm_201409101200");
    // The CSV is written in GBK, so the UTF-8 literal has to be converted before it can be found.
    // The match comes from the single flagged reading of week().
    EXPECT_NE(reports_test::readFile(dir + "/alarms.csv").find(platform::toGbk("通道一上限超标")),
              std::string::npos);
    reports_test::screenshot(page(), "data_page_alarms.png");

    // Each written file is in the audit trail under the operator, with its
    // device, kind, the range of its records and its path.
    const std::string range =
        reports::timeText(rows.back().time) + " .. " + reports::timeText(rows.front().time);
    // One entry for each export in order, five in all. The PDF appears twice because the case
    // without a viewer wrote week.pdf again, and the alarm export carries the range of the whole
    // list, not just of its one record.
    const std::vector<std::string> expected = {
        "csv " + range + " " + dir + "/week.csv", "pdf " + range + " " + dir + "/week.pdf",
        "pdf " + range + " " + dir + "/week.pdf", "png " + range + " " + dir + "/week.png",
        "alarm csv " + range + " " + dir + "/alarms.csv"};
    // waitExport only follows the page's own count of exports, so the audit rows are polled for
    // separately.
    ASSERT_TRUE(test_support::waitFor([&] { return auditRows().size() == expected.size(); }));
    for (const store::Row& row : auditRows()) {
        EXPECT_EQ(row.text(0), "op");
        EXPECT_EQ(row.text(1), store::audit::kExport);
        EXPECT_EQ(row.text(2), "设备 2:7 冷库一号");
    }
    std::vector<std::string> seen;
    for (const store::Row& row : auditRows()) seen.push_back(row.text(3));
    EXPECT_EQ(seen, expected);
}

// The page's exports follow the rules of every file the station writes: a
// failure says its cause and leaves what was at the path as it was.
TEST_F(PageTest, FailedExportsSayWhyAndKeepWhatWasThere) {
    device(4);
    week();
    ASSERT_TRUE(waitQuery(page(), [&] { page().openDevice(kCode); }));
    const std::string dir = reports_test::workDir() + "/failing";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    page().setFileOpener([](const QString&) {});
    // Runs one export to the given path and returns the message it caused. The count taken
    // beforehand keeps an earlier message from passing for a new one, and the scripted Cancel
    // declines the offer to open a file that was written.
    auto exportTo = [&](reports::ExportFormat format, const std::string& path) {
        const int radio = format == reports::ExportFormat::Csv       ? page_ids::kCsvRadio
                          : format == reports::ExportFormat::Picture ? page_ids::kPictureRadio
                                                                     : page_ids::kPdfRadio;
        child<QRadioButton>(&page(), radio)->click();
        page().setSavePathChooser(
            [path](const QString&, const QString&) { return QString::fromStdString(path); });
        boxes_.script({platform::BoxButton::Cancel});
        const std::size_t before = boxes_.texts().size();
        EXPECT_TRUE(reports_test::waitExport(page(), [&] { page().exportData(); }));
        return boxes_.texts().size() > before ? boxes_.texts().back() : std::string("<no message>");
    };
    // This content is no valid CSV report, PDF or picture, so reading it back unchanged shows that
    // the export left the file alone.
    const std::string old(3529, 'o');
    auto put = [&](const std::string& path) { std::ofstream(path, std::ios::binary) << old; };

    // A directory: untouched, and said so.
    std::filesystem::create_directories(dir + "/report.csv/inner");
    EXPECT_EQ(exportTo(reports::ExportFormat::Csv, dir + "/report.csv"),
              dir + "/report.csv 是一个文件夹，不能写成文件");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/report.csv/inner"));
    // A write-protected PDF: no permission, not "open in another program".
    put(dir + "/old.pdf");
    ::chmod((dir + "/old.pdf").c_str(), 0444);
    EXPECT_EQ(exportTo(reports::ExportFormat::Pdf, dir + "/old.pdf"), "没有写入 " + dir + "/old.pdf 的权限");
    EXPECT_EQ(reports_test::readFile(dir + "/old.pdf"), old);
    // A PDF another program holds: the locked message, the file as it was.
    put(dir + "/held.pdf");
    const int fd = ::open((dir + "/held.pdf").c_str(), O_RDONLY);
    // An flock lock belongs to the open file description, not to the process, so a lock taken here
    // also blocks the page's own open of the same file. That lets the test stand in for another
    // program; closing fd releases the lock.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(exportTo(reports::ExportFormat::Pdf, dir + "/held.pdf"),
              dir + "/held.pdf 已经打开，请关闭后再输出PDF");
    ::close(fd);
    EXPECT_EQ(reports_test::readFile(dir + "/held.pdf"), old);
    // A missing folder.
    EXPECT_EQ(exportTo(reports::ExportFormat::Picture, dir + "/gone/chart.bmp"),
              dir + "/gone/chart.bmp 所在的文件夹不存在");
    // A picture takes the format of its extension; others are refused.
    EXPECT_EQ(exportTo(reports::ExportFormat::Picture, dir + "/chart.jpg"),
              "chart.jpg创建成功，是否现在打开？");
    // Looks at the leading bytes, FF D8 FF for JPEG and BM for BMP, since an extension alone would
    // not show which format was written.
    EXPECT_EQ(reports_test::readFile(dir + "/chart.jpg").substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(exportTo(reports::ExportFormat::Picture, dir + "/chart.bmp"),
              "chart.bmp创建成功，是否现在打开？");
    EXPECT_EQ(reports_test::readFile(dir + "/chart.bmp").substr(0, 2), "BM");
    EXPECT_EQ(exportTo(reports::ExportFormat::Picture, dir + "/chart.gif"),
              dir + "/chart.gif 不能保存：图片只能保存为 .png、.bmp 或 .jpg 文件");
    EXPECT_FALSE(std::filesystem::exists(dir + "/chart.gif"));
    // Only the two pictures written are audited.
    ASSERT_TRUE(test_support::waitFor([&] { return auditRows().size() >= 2; }));
    // The wait accepts two or more rows, so the exact count is checked separately: an audit row
    // for one of the five failed exports would show up here.
    ASSERT_EQ(auditRows().size(), 2u);
    EXPECT_NE(auditRows()[0].text(3).find("jpg "), std::string::npos) << auditRows()[0].text(3);
    EXPECT_NE(auditRows()[1].text(3).find(dir + "/chart.bmp"), std::string::npos) << auditRows()[1].text(3);

    // How the operator sees them: the desktop's own boxes, grabbed.
    {
        platform::QtMessageBoxes real;
        int n = 0;
        for (const std::string& text : boxes_.texts()) {
            if (text.find("创建成功") != std::string::npos) continue;
            // The timer is started before show(), which blocks until the box is closed. It fires
            // inside the box's own event loop, saves the picture and closes the box. Since n is
            // raised only after show() returns, the pictures are numbered 0 to 4.
            QTimer::singleShot(100, [&n] {
                if (QWidget* box = QApplication::activeModalWidget()) {
                    test_support::saveShot(*box, "export_failure_" + std::to_string(n) + ".png");
                    box->close();
                }
            });
            real.show(text);
            ++n;
        }
        // The failures are the folder, the write-protected PDF, the held PDF, the missing folder
        // and the refused GIF.
        EXPECT_EQ(n, 5);
    }

    // A full disk: the old report byte for byte, nothing beside it.
    test_support::SmallTmpfs disk(dir);
    // Where the small file system cannot be mounted, the rest is skipped. The skip leaves the test
    // at once, so checks that do not need the disk belong above this line.
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    for (auto format :
         {reports::ExportFormat::Csv, reports::ExportFormat::Pdf, reports::ExportFormat::Picture}) {
        const std::string file = format == reports::ExportFormat::Csv   ? "r.csv"
                                 : format == reports::ExportFormat::Pdf ? "r.pdf"
                                                                        : "r.png";
        SCOPED_TRACE(file);
        // The order matters: the filler goes first to make room for the old report, and only then
        // is the disk filled again. In the first round there is no filler yet, and remove() simply
        // returns false.
        std::filesystem::remove(disk.path() + "/filler");
        put(disk.path() + "/" + file);
        ASSERT_TRUE(disk.fill());
        EXPECT_EQ(exportTo(format, disk.path() + "/" + file),
                  "磁盘空间不足，" + disk.path() + "/" + file + " 未能写入");
        EXPECT_EQ(reports_test::readFile(disk.path() + "/" + file), old);
        // Just these two names may be left, so a temporary file that remained after the failed
        // write would be noticed. The report is removed afterwards to keep it out of the next
        // round's listing.
        EXPECT_EQ(disk.names(), (std::vector<std::string>{"filler", file}));
        std::filesystem::remove(disk.path() + "/" + file);
    }
}

}  // namespace
