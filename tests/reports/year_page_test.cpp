// The data page over a year of one-minute readings: list, thinned chart and
// the screenshot of it.

#include "page_test_support.h"
#include "year_rows.h"

#include <QLineSeries>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

namespace page_ids = reports::ids::CDataManage;

TEST(YearPage, AYearOpensWithEveryRowListedAndTheChartThinned) {
    test_support::qtApp();
    store::Session s;
    reports_test::freshDatabase(s);
    reports_test::Device d;
    reports_test::insertDevice(s, d);
    // The last minute of 2014. Counting back 365 * 1440 = 525600 minutes puts the oldest row at
    // 00:00 on January 1.
    const std::int64_t newest = *reports::parseTime("2014-12-31 23:59:00");
    ASSERT_TRUE(reports_test::insertMinuteRows(s, 2007, newest, reports_test::kYearMinutes)) << s.lastError();

    platform::FakeClock clock;
    clock.setLocal({2015, 1, 1, 0, 0, 0});
    platform::setClock(&clock);
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    acquisition::LineTable table;
    reports_test::oneDeviceTable(table, 4);
    reports::CDataManage page(table);
    page.resize(1400, 800);
    page.show();
    // The device is named by one number, line * 100000 + device number, here 200007.
    ASSERT_TRUE(reports_test::waitQuery(page, [&] { page.openDevice(2 * 100000 + 7); }));
    // Opening a device loads just the last seven days before the clock's time, 10080 rows; the
    // whole year needs the explicit query below.
    EXPECT_EQ(page.recordModel()->rowCount(), 7 * 1440);
    // While the year loads the window keeps handling its events, and the
    // progress bar moves.
    auto* bar = test_support::child<QProgressBar>(&page, page_ids::kProgress);
    ASSERT_NE(bar, nullptr);
    int ticks = 0;
    std::vector<double> seen;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // The lower bound of 1 avoids a division by zero while the bar has no range set.
        seen.push_back(static_cast<double>(bar->value()) / std::max(1, bar->maximum()));
    });
    timer.start();
    // The timer can only fire if the event loop keeps running during the load, so a query that
    // blocked the window would leave ticks near zero.
    ASSERT_TRUE(reports_test::waitQuery(page, [&] {
        page.runQuery(QDateTime(QDate(2014, 1, 1), QTime(0, 0)),
                      QDateTime(QDate(2014, 12, 31), QTime(23, 59, 59)));
    }));
    timer.stop();
    EXPECT_GE(ticks, 5);
    // At least one sample must lie strictly between the ends; a bar that jumped from empty to full
    // would fail here.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double f) { return f > 0.05 && f < 0.95; }));
    EXPECT_EQ(bar->value(), bar->maximum());
    // The bar counts in steps of 100 rows: 525599 / 100 gives 5255.
    EXPECT_EQ(bar->maximum(), (reports_test::kYearMinutes - 1) / 100);
    EXPECT_EQ(page.recordModel()->rowCount(), reports_test::kYearMinutes);
    EXPECT_EQ(reports_test::text(&page, page_ids::kRecordCount), "数据总数:525600条");
    const int width = static_cast<int>(page.chart()->chart()->plotArea().width());
    // Allows two points for each pixel of plot width plus two more, against 525600 rows. The lower
    // bound catches a chart thinned too far.
    EXPECT_LE(page.chart()->pointCount(0), 2 * width + 2);
    EXPECT_GE(page.chart()->pointCount(0), width);
    // The spikes survive the thinning: the maximum of the year is a point.
    double top = -100;
    for (const QPointF& p : page.chart()->seriesPoints(0)) top = std::max(top, p.y());
    // The statistics are computed from the readings, not from the chart's points, so equality
    // shows that thinning kept the highest one.
    EXPECT_DOUBLE_EQ(top, page.stats().channel1().maximum);
    reports_test::screenshot(page, "data_page_year.png");
    platform::setClock(nullptr);
    platform::setMessageBoxes(nullptr);
}

}  // namespace
