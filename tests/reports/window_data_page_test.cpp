// The data page inside the main window: a tile click opens the device's
// history with list 1034 in the tree's place, the alarm button opens the
// alarm list.

#include "page_test_support.h"

#include "platform/paths.h"
#include "station/core/station_core.h"
#include "station/status/CCurrentStatus.h"
#include "station/status/tile_button.h"
#include "station/window/CVarnelProRDlg.h"
#include "station/window/tree_model.h"
#include "station/window/window_ids.h"

#include "alarms/views/CAlarmAck.h"
#include "support/widgets.h"

#include <QLineSeries>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using reports_test::insertRow;

// Runs the path a user takes: tile, history, alarm list, and back to the status view. The clock,
// message boxes and login are global, so they are installed before the window is built and reset
// at the end.
TEST(WindowDataPage, ATileClickOpensTheDevicesHistoryAndTheAlarmButtonItsAlarmList) {
    test_support::qtApp();
    store::Session s;
    reports_test::freshDatabase(s);
    reports_test::Device d;
    reports_test::insertDevice(s, d);
    // Ninety readings from 10:00 to 11:29. Only the one at 10:40 has an alarm sign, which accounts
    // for the single row expected in the alarm list.
    for (int m = 0; m < 90; ++m) {
        char t[32];
        std::snprintf(t, sizeof t, "2014-09-17 %02d:%02d:00", 10 + m / 60, m % 60);
        insertRow(s, 2007, t, reports::tenths(10 + m % 13), "60.0", m == 40 ? "2" : "0");
    }
    platform::FakeClock clock;
    // Half an hour after the last reading. The tile click names no time range, so the page works
    // one out itself, and the 2014 rows have to fall inside it.
    clock.setLocal({2014, 9, 17, 12, 0, 0});
    platform::setClock(&clock);
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});

    station::core::StationCore::Options o;
    o.runTimers = false;
    station::core::StationCore core(std::move(o));
    reports_test::oneDeviceTable(core.lineTable(), 4);
    core.lineTable().write([](acquisition::LineTableData& t) { t.totalDeviceCount = 1; });
    {
        // The inner block destroys the window while the core, the fake clock and the scripted
        // boxes still exist.
        station::window::CVarnelProRDlg w(core, platform::settingsFilePath());
        w.installDataPage();
        w.resize(1600, 900);
        w.show();
        auto* page = dynamic_cast<reports::CDataManage*>(w.dataPage());
        ASSERT_NE(page, nullptr);
        // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the page's
        // grandparent.
        EXPECT_EQ(page->parentWidget()->parentWidget(),
                  test_support::child<QTabWidget>(&w, station::window::ids::kTab));
        EXPECT_EQ(test_support::child<QTableView>(&w, station::window::ids::kRecordList), w.recordView());
        // Window and page hold the same list widget: the page fills it, and the window shows it
        // where the tree was.
        EXPECT_EQ(w.recordView(), page->recordList());

        auto* status = w.statusPage();
        status->buildTiles(*core.lineTable().read(
            [](const acquisition::LineTableData& t) { return station::window::devicesFor(t, 0); }));
        // The click is passed in as a function so that waitQuery can start it and then wait for
        // the query it sets off.
        ASSERT_TRUE(reports_test::waitQuery(*page, [&] { status->tile(0)->click(); }));
        EXPECT_TRUE(w.dataPageShown());
        EXPECT_TRUE(w.recordView()->isVisible());
        EXPECT_FALSE(w.tree()->isVisible());
        EXPECT_EQ(w.recordView()->model()->rowCount(), 90);
        EXPECT_EQ(page->chart()->pointCount(0), 90);
        EXPECT_EQ(reports_test::text(page, reports::ids::CDataManage::kRecordCount), "数据总数:90条");
        // Lets pending layout and paint events run before the picture is taken.
        QApplication::processEvents();
        test_support::saveShot(w, "main_window_data_page.png");

        // The alarm button opens the alarm list of the device (here closed
        // without acknowledging).
        auto* alarmButton = test_support::child<QPushButton>(page, reports::ids::CDataManage::kAlarmButton);
        ASSERT_TRUE(alarmButton->isVisible());
        QString caption;
        // Stays -1 if the dialog has no such list, which tells that case from an empty one.
        int rows = -1;
        // Has to be set up before the click, because click() does not return while the modal
        // dialog is open. The captured locals outlive the handler for the same reason.
        test_support::whenModal([&](QWidget* dialog) {
            caption = dialog->windowTitle();
            // The list comes from the background.
            if (auto* ack = dynamic_cast<alarms::CAlarmAck*>(dialog)) {
                EXPECT_TRUE(test_support::waitFor([ack] { return !ack->busy(); }));
            }
            if (auto* list = dialog->findChild<QTableView*>(QString::number(alarms::ids::CAlarmAck::kList)))
                rows = list->model()->rowCount();
            // Closes the dialog; without this the click on the alarm button would never return.
            test_support::child<QPushButton>(dialog, alarms::ids::CAlarmAck::kCancelButton)->click();
        });
        alarmButton->click();
        EXPECT_EQ(caption, "报警信息 设备名:冷库一号  所在线路:一号线");
        EXPECT_EQ(rows, 1);
        // Cancelling acknowledged nothing, so the alarm is still open and its button stays.
        EXPECT_TRUE(alarmButton->isVisible());

        // "当前状态" brings the tree back.
        w.runCommand(station::window::ids::kStatusButton);
        EXPECT_FALSE(w.recordView()->isVisible());
        EXPECT_TRUE(w.tree()->isVisible());
    }
    platform::setClock(nullptr);
    platform::setMessageBoxes(nullptr);
    users::clearCurrentLogin();
}

}  // namespace
