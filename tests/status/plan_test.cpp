// Floor plans through the main window against the private MariaDB,
// offscreen: the plan commands of menu 260 with their dialogs and rows,
// BMP, PNG and JPEG pictures, placing, dragging and locking markers, their
// positions after a reload, the marker refresh of timer 3, and a picture of
// a plan with markers.
#include "support/database.h"
#include "support/page_station.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "status/status_test_support.h"

#include "station/plans/CDialog_AddPlaneDev.h"
#include "station/plans/CPlane.h"
#include "station/plans/CPlaneDev.h"
#include "station/plans/plan_form_dialog.h"
#include "station/plans/plan_markers.h"
#include "station/plans/plan_store.h"
#include "station/status/CCurrentStatus.h"
#include "station/status/tile_button.h"
#include "station/window/CVarnelProRDlg.h"
#include "station/window/window_ids.h"

#include "platform/paths.h"
#include "station/core/station_core.h"

#include "admin/login_state.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/profile_file.h"
#include "store/session.h"
#include "widgets/ok_cancel_buttons.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <filesystem>

namespace {

namespace change_plan_ids = station::plans::ids::CDialog_UpdataPlane;
namespace new_plan_ids = station::plans::ids::CDialog_NewPlane;
namespace picker_ids = station::plans::ids::CDialog_AddPlaneDev;
namespace window_ids = station::window::ids;
using namespace station::plans;
using acquisition::DeviceStatus;
using acquisition::LineTableData;
using platform::BoxButton;
using test_support::whenModal;

// A floor plan drawn for the tests: rooms, doors and labels.
void drawFloorPlan(const std::string& path, const char* format, QSize size = {900, 560}) {
    // RGB32 has no transparency, so the same drawing can be written as BMP, PNG and JPEG.
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(250, 248, 240));
    QPainter p(&img);
    p.setPen(QPen(QColor(60, 60, 70), 6));
    p.drawRect(20, 20, size.width() - 40, size.height() - 40);
    p.drawLine(size.width() / 2, 20, size.width() / 2, size.height() - 20);
    p.drawLine(20, size.height() / 2, size.width() / 2, size.height() / 2);
    // A door is a stretch of wall painted over in the background colour. The pen is 8 wide against
    // the wall's 6, so no edge of the wall is left. At a height of 560 the gap runs from 110 to
    // 170.
    p.setPen(QPen(QColor(250, 248, 240), 8));
    p.drawLine(size.width() / 2, size.height() / 4 - 30, size.width() / 2, size.height() / 4 + 30);
    p.setPen(QColor(120, 120, 140));
    p.setFont(QFont("WenQuanYi Zen Hei", 22));
    p.drawText(QRect(30, 30, size.width() / 2 - 20, 60), Qt::AlignCenter, "冷库");
    p.drawText(QRect(30, size.height() / 2 + 10, size.width() / 2 - 20, 60), Qt::AlignCenter, "药品库");
    p.drawText(QRect(size.width() / 2, 30, size.width() / 2 - 20, 60), Qt::AlignCenter, "发货区");
    // Painting ends before the image is saved, so the file gets the finished drawing.
    p.end();
    // A fatal check leaves only this function, which must return void for it. Called from SetUp, a
    // failure still keeps the test body from running.
    ASSERT_TRUE(img.save(QString::fromStdString(path), format)) << path;
}

// The fixture gives each test one line of four devices and three picture files, then lets it drive
// a real main window. A test calls window() first, as the helpers all work on that window. The
// helpers run a command, answer its dialog and wait with settle(), so rows and markers can be
// checked right after them.
class FloorPlans : public test_support::PageStation {
protected:
    FloorPlans() : PageStation(false) {}

    void SetUp() override {
        PageStation::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the lines below would go on with a station that was not set up.
        if (HasFatalFailure()) return;
        core_->lineTable().write([](LineTableData& t) {
            // The DevIDs are 1001, 1002, 1003 and 1005. Number 4 is left out, so slot and number
            // part: devices[3] is 1005. Device 2 has probe type 1, which has no second value on
            // its marker, and 1000.0 on device 5 stands for no reading.
            status_test::fillLine(
                t, 0, 1,
                {{.number = 1, .name = "冷库一号", .status = DeviceStatus::Normal},
                 {.number = 2,
                  .name = "冷冻库",
                  .status = DeviceStatus::Alarm,
                  .value1 = -12.5f,
                  .probeType = 1},
                 {.number = 3, .name = "药品阴凉库", .status = DeviceStatus::AlarmCleared, .value1 = 19.5f},
                 {.number = 5,
                  .name = "发货区",
                  .status = DeviceStatus::NoAnswer,
                  .value1 = 1000.0f,
                  .value2 = 1000.0f}});
        });
        for (auto [file, format] : {std::pair{"plan.bmp", "BMP"}, {"plan.png", "PNG"}, {"plan.jpg", "JPEG"}})
            drawFloorPlan(status_test::workPath(file), format);
    }
    void TearDown() override {
        // The window was built on *core_, so it has to go before the base takes the station down.
        window_.reset();
        PageStation::TearDown();
    }

    station::window::CVarnelProRDlg& window() {
        // The new window is built before the assignment destroys an old one. A test that wants a
        // restart must reset window_ first, or two windows would exist for a moment.
        window_ = std::make_unique<station::window::CVarnelProRDlg>(*core_, platform::settingsFilePath());
        window_->resize(1280, 800);
        window_->show();
        window_->statusPage()->openPage();
        // Each pair is a line slot and a device slot, so these are the four devices from SetUp.
        window_->statusPage()->buildTiles({{0, 0}, {0, 1}, {0, 2}, {0, 3}});
        // The mode is set first and the tick then run by hand, so the test does not depend on a
        // timer. The tick also starts reading the plans, which settle() waits for.
        window_->setViewMode(1);
        window_->viewModeTick();
        QApplication::processEvents();
        settle();
        return *window_;
    }
    // The plan view reads and stores in the background: waits for its end.
    void settle() {
        // Rows and markers may be checked only after busy() turns false; before that a background
        // store could still be under way. A wait that runs out fails the test, but returns only
        // from settle().
        ASSERT_TRUE(test_support::waitFor([&] { return !plan().busy(); }));
    }
    // Both accessors go through window_, so they may be used only after window() has run, and a
    // reference from them ends with that window.
    CPlane& plan() { return *window_->statusPage()->planView(); }
    QListWidget& list() { return *window_->planList(); }

    // Runs a plan command whose dialog gets this name and path and then its
    // confirming button.
    void planDialog(int command, const std::string& name, const std::string& path, int pathEdit,
                    int okButton) {
        // The handler is registered before the command runs, because the modal dialog holds up
        // runCommand() until it is closed.
        whenModal([=](QWidget* d) {
            // The add and edit dialogs are both searched for the same name field id. Only the path
            // field and the confirming button differ, so the caller passes those two.
            d->findChild<QLineEdit*>(QString::number(new_plan_ids::kName))
                ->setText(QString::fromStdString(name));
            d->findChild<QLineEdit*>(QString::number(pathEdit))->setText(QString::fromStdString(path));
            test_support::saveShot(*d, "dialog-" + d->objectName().toStdString() + ".png");
            d->findChild<QPushButton*>(QString::number(okButton))->click();
            if (d->isVisible()) static_cast<QDialog*>(d)->reject();  // refused: close it for the next step
        });
        window_->runCommand(command);
        settle();
    }
    void addPlan(const std::string& name, const std::string& path) {
        planDialog(window_ids::kCmdAddPlan, name, path, new_plan_ids::kPath, new_plan_ids::kOkButton);
    }

    // Places the device of this DevID at `at` through menu 263 and dialog 264.
    void place(int devId, QPoint at) {
        // Column 4 of the device list holds the DevID. A device that is not offered matches no
        // row, so callers pass only devices that are not placed yet.
        whenModal([devId](QWidget* d) {
            auto* rows = d->findChild<QTableWidget*>(QString::number(picker_ids::kDeviceList));
            for (int r = 0; r < rows->rowCount(); ++r)
                if (rows->item(r, 4)->text().toInt() == devId) rows->selectRow(r);
            test_support::saveShot(*d, "dialog-264.png");
            d->findChild<QPushButton*>(QString::number(widgets::ids::kOk))->click();
        });
        // Preparing the menu hands over the position for the new marker, so it comes before the
        // trigger. The action is triggered directly, without opening the menu on screen.
        plan().preparePageMenu(at);
        plan().action(kCmdPlaceDevice)->trigger();
        settle();
    }

    void drag(CPlaneDev& m, QPoint by) {
        // The marker is gripped 20 pixels in from its corner. The pointer's path is worked out in
        // global coordinates, which stay fixed while the marker moves beneath it.
        const QPoint local(20, 20), global = m.mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&m, &press);
        for (int step = 1; step <= 4; ++step) {
            // Multiplying before dividing keeps the steps exact at the end: for a move of (150,
            // 90) the second step is (75, 45) and the fourth is the whole way.
            QPoint g = global + by * step / 4;
            // The local point is mapped anew at each step because the marker may have moved after
            // the last event. In a move event no button changes, so the first button argument is
            // none and the second says the left one is held.
            QMouseEvent move(QEvent::MouseMove, m.mapFromGlobal(g), g, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(&m, &move);
        }
        QPoint end = global + by;
        // On release the left button is the one that changed and none is held any more, the
        // reverse of the move events.
        QMouseEvent release(QEvent::MouseButtonRelease, m.mapFromGlobal(end), end, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&m, &release);
        // The new position is stored in the background, so the row can be read only after this
        // wait.
        settle();
    }

    store::Result rows(const std::string& sql) { return db_.query(sql); }
    int setting(const char* key) {
        // The file is read afresh on each call. The default of -1 tells a missing key from a
        // stored 0, which is a real value here: no plan shown.
        return platform::ProfileFile(platform::settingsFilePath()).readInt("config", key, -1);
    }

    std::unique_ptr<station::window::CVarnelProRDlg> window_;
};

TEST_F(FloorPlans, PlanViewReplacesTheTreeWithThePlanList) {
    station::window::CVarnelProRDlg& w = window();
    EXPECT_FALSE(w.tree()->isVisible());
    EXPECT_TRUE(list().isVisible());
    EXPECT_EQ(list().objectName(), QString::number(window_ids::kPlanList));
    EXPECT_TRUE(plan().isVisible());
    EXPECT_EQ(plan().objectName(), QString::number(station::plans::kPlanViewId));
    EXPECT_FALSE(w.statusPage()->tile(0)->isVisible()) << "the tiles hide in floor-plan view";
    EXPECT_TRUE(w.action(window_ids::kCmdPlanView)->isEnabled());
    for (int command : {window_ids::kCmdAddPlan, window_ids::kCmdEditPlan, window_ids::kCmdDeletePlan})
        EXPECT_TRUE(w.action(command)->isEnabled()) << command;
    EXPECT_EQ(w.menu(window_ids::kPlanMenu)->actions().size(), 3);

    // Going back to mode 0 must undo the whole switch: tree and tiles return, list and plan hide.
    w.setViewMode(0);
    w.viewModeTick();
    EXPECT_TRUE(w.tree()->isVisible());
    EXPECT_FALSE(list().isVisible());
    EXPECT_FALSE(plan().isVisible());
    EXPECT_TRUE(w.statusPage()->tile(0)->isVisible());
}

// The steps build on each other: plans 1 and 2 are added, 2 is renamed, gets a marker and is
// deleted, and the last step needs plan 1 still stored. Moving a step changes the ids and row
// counts the later ones expect.
TEST_F(FloorPlans, AddRenameAndDeletePlansWithTheirRows) {
    window();
    // The dialog refuses an empty name and stays.
    addPlan("", status_test::workPath("plan.bmp"));
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"平面名称不能为空!"});
    EXPECT_EQ(boxes_.shown()[0].icon, platform::BoxIcon::Warning);
    EXPECT_TRUE(plan().plans().empty());
    boxes_.clear();

    // Names and paths with quotes and backslashes reach the rows as they are.
    const std::string odd = "一楼 'A' \\ \"冷库\"";
    addPlan(odd, status_test::workPath("plan.bmp"));
    addPlan("二楼", status_test::workPath("plan.png"));
    ASSERT_EQ(plan().plans().size(), 2u);
    // Sorting by id makes the row order certain. The first plan gets id 1 from an empty map, the
    // second gets 2.
    store::Result r = rows("select PlaneID, PlaneName, PlanePath from ClemvorPlane order by PlaneID");
    ASSERT_EQ(r.rowCount(), 2u);
    EXPECT_EQ(r.rows[0].toInt(0), 1);
    EXPECT_EQ(r.rows[0].text(1), odd);
    EXPECT_EQ(r.rows[1].toInt(0), 2);
    EXPECT_EQ(r.rows[1].text(2), status_test::workPath("plan.png"));
    EXPECT_EQ(list().count(), 2);
    // The plan added last becomes the selected and shown one, and its id is written to the
    // settings so that a restart can open it.
    EXPECT_EQ(list().currentItem()->text(), "二楼");
    EXPECT_EQ(plan().shownPlan(), 2);
    EXPECT_EQ(setting("CurrentPlane"), 2);

    // The same name or the same picture adds nothing and says nothing.
    addPlan("二楼", status_test::workPath("plan.jpg"));
    // The previous call collides by name and this one by path, the two conditions of the duplicate
    // rule. Neither may leave a row or a message box.
    addPlan("三楼", status_test::workPath("plan.png"));
    EXPECT_EQ(rows("select * from ClemvorPlane").rowCount(), 2u);
    EXPECT_TRUE(boxes_.shown().empty());

    // Rename: the entry is replaced in place, the row follows.
    planDialog(window_ids::kCmdEditPlan, "二楼仓库", status_test::workPath("plan.jpg"),
               change_plan_ids::kPath, change_plan_ids::kOkButton);
    // The edit command works on the current row, which is still the plan added last. Its id stays
    // 2, so the row is updated rather than added.
    EXPECT_EQ(list().item(1)->text(), "二楼仓库");
    EXPECT_EQ(list().currentRow(), 1);
    r = rows("select PlaneName, PlanePath from ClemvorPlane where PlaneID=2");
    EXPECT_EQ(r.first().text(0), "二楼仓库");
    EXPECT_EQ(r.first().text(1), status_test::workPath("plan.jpg"));

    // Delete asks; No keeps, Yes removes the plan and its markers.
    place(1001, {100, 100});
    // The answer is queued before the command because the question is asked, and has to be
    // answered, while the command runs.
    boxes_.script({BoxButton::No});
    window_->runCommand(window_ids::kCmdDeletePlan);
    settle();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"确定要删除“二楼仓库”平面图吗?"});
    EXPECT_EQ(boxes_.shown()[0].buttons, platform::BoxButtons::YesNo);
    EXPECT_EQ(rows("select * from ClemvorPlane").rowCount(), 2u);
    boxes_.clear();
    boxes_.script({BoxButton::Yes});
    window_->runCommand(window_ids::kCmdDeletePlan);
    settle();
    EXPECT_EQ(rows("select * from ClemvorPlane").rowCount(), 1u);
    // The marker's row must go with its plan, or it would be left pointing at a plan id that no
    // longer exists.
    EXPECT_EQ(rows("select * from ClemvorPlaneDev").rowCount(), 0u);
    // A null pointer means the device has no marker on the plan view.
    EXPECT_EQ(plan().marker(1001), nullptr);
    EXPECT_EQ(list().count(), 1);
    // Plan id 0 stands for no plan, as ids start at 1. It is stored too, so a restart does not
    // look for the deleted plan.
    EXPECT_EQ(plan().shownPlan(), 0);
    EXPECT_EQ(setting("CurrentPlane"), 0);

    // Without a selection the edit and delete commands say so.
    boxes_.clear();
    // Row -1 clears the selection. Plan 1 is still in the list, so the messages come from the
    // missing selection and not from an empty list.
    list().setCurrentRow(-1);
    window_->runCommand(window_ids::kCmdEditPlan);
    window_->runCommand(window_ids::kCmdDeletePlan);
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"请选择要修改的平面!", "请选择要删除的平台!"}));

    // Plans 1 and 4 stored: the next one gets 5.
    ASSERT_TRUE(
        db_.exec("insert into ClemvorPlane (PlaneID,PlaneName,PlanePath) values (4,'四楼','/none.bmp')"));
    // The row was inserted directly into the database, so the view learns of it only when the tick
    // reads the plans again.
    window_->viewModeTick();
    settle();
    EXPECT_EQ(list().count(), 2);
    EXPECT_EQ(list().currentRow(), -1) << "after the plan shown was deleted, none is selected";
    EXPECT_EQ(plan().shownPlan(), 0);
    addPlan("五楼", status_test::workPath("plan.jpg"));
    EXPECT_EQ(rows("select * from ClemvorPlane where PlaneID=5").rowCount(), 1u);
}

TEST_F(FloorPlans, PicturesInBmpPngAndJpegFillThePage) {
    window();
    addPlan("位图", status_test::workPath("plan.bmp"));
    addPlan("照片", status_test::workPath("plan.jpg"));
    addPlan("截图", status_test::workPath("plan.png"));
    addPlan("没有", status_test::workPath("missing.bmp"));
    // The other pictures are 900 by 560; this one is larger than the page in both directions, so
    // it has to be shrunk to fit.
    drawFloorPlan(status_test::workPath("photo.jpg"), "JPEG", {4000, 3000});  // as large as a phone's photo
    addPlan("手机照片", status_test::workPath("photo.jpg"));
    ASSERT_FALSE(plan().picture().isNull());
    // The photo was added last and is the one shown. It is 4:3 and still ends up exactly the size
    // of the page, so the proportions are not kept.
    EXPECT_EQ(plan().picture().size(), window_->statusPage()->tileArea()->size());
    const QSize page = window_->statusPage()->tileArea()->size();
    EXPECT_EQ(page, window_->statusPage()->size()) << "the plan takes the whole page, without the scroll bar";
    EXPECT_EQ(plan().size(), page);
    // Ids were given in the order of adding, so row 0 is plan 1. There is no settle() in the loop:
    // the picture has to be there as soon as the row changes.
    for (int row = 0; row < 3; ++row) {
        list().setCurrentRow(row);
        EXPECT_EQ(plan().shownPlan(), row + 1);
        ASSERT_FALSE(plan().picture().isNull()) << row;
        EXPECT_EQ(plan().picture().size(), page) << "stretched to the page";
    }
    list().setCurrentRow(3);
    // The plan still counts as shown although its picture is missing, so the id and the picture
    // have to be checked separately.
    EXPECT_EQ(plan().shownPlan(), 4);
    EXPECT_TRUE(plan().picture().isNull()) << "a file that does not load leaves the view empty";
}

TEST_F(FloorPlans, MarkersArePlacedDraggedAndLockedAndKeepTheirPlaceAfterAReload) {
    window();
    addPlan("一楼", status_test::workPath("plan.png"));
    boxes_.clear();
    place(1002, {200, 120});
    // This pointer belongs to the present window. It serves until the restart further down, after
    // which the marker is looked up again.
    CPlaneDev* m = plan().marker(1002);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->objectName(), "9002");
    EXPECT_EQ(m->size(), QSize(75, 61));
    // The marker's top left corner lands on the point given to the menu, and the same two numbers
    // go into the row.
    EXPECT_EQ(m->pos(), QPoint(200, 120));
    EXPECT_TRUE(m->isVisible());
    store::Result r = rows("select DevID, DevName, x, y, PlaneID from ClemvorPlaneDev");
    ASSERT_EQ(r.rowCount(), 1u);
    EXPECT_EQ(r.first().text(1), "冷冻库");
    EXPECT_EQ(r.first().toInt(2), 200);
    EXPECT_EQ(r.first().toInt(3), 120);
    EXPECT_EQ(r.first().toInt(4), 1);

    // A placed device is not offered again; "确定" without a row says so.
    whenModal([](QWidget* d) {
        auto* rowsList = d->findChild<QTableWidget*>(QString::number(picker_ids::kDeviceList));
        // Four devices less the placed one leave three.
        EXPECT_EQ(rowsList->rowCount(), 3);
        for (int i = 0; i < rowsList->rowCount(); ++i) EXPECT_NE(rowsList->item(i, 4)->text(), "1002");
        rowsList->clearSelection();
        // Both the selection and the current cell are cleared, so that the button finds no row by
        // either way.
        rowsList->setCurrentCell(-1, -1);
        d->findChild<QPushButton*>(QString::number(widgets::ids::kOk))->click();
        EXPECT_TRUE(d->isVisible()) << "the dialog stays";
        // Cancelling ends the modal dialog. Without it the trigger below would not return, as the
        // confirming button has left the dialog open.
        d->findChild<QPushButton*>(QString::number(widgets::ids::kCancel))->click();
    });
    plan().preparePageMenu({10, 10});
    plan().action(kCmdPlaceDevice)->trigger();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"请选择要添加的设备!"});

    // From (200, 120) a move by (150, 90) ends at (350, 210), both on screen and in the row.
    drag(*m, {150, 90});
    EXPECT_EQ(m->pos(), QPoint(350, 210));
    r = rows("select x, y from ClemvorPlaneDev where DevID=1002");
    EXPECT_EQ(r.first().toInt(0), 350);
    EXPECT_EQ(r.first().toInt(1), 210);

    // Locked: the marker stays, and so does its row.
    EXPECT_EQ(plan().preparePageMenu({0, 0})->actions()[1]->text(), "锁定设备");
    plan().action(kCmdToggleLock)->trigger();
    EXPECT_TRUE(plan().locked());
    EXPECT_EQ(setting("LockDev"), 1);
    EXPECT_EQ(plan().preparePageMenu({0, 0})->actions()[1]->text(), "编辑设备");

    // Without 设备设置 the plan's changing commands are disabled and say why.
    users::Rights viewer = users::Rights::none();
    // This user may view data and nothing else, so every command that changes the plan must be
    // refused.
    viewer.set(users::Right::DataView, true);
    users::setCurrentLogin({"alice", 1, 3, "", viewer});
    // Rights are looked at when a menu is prepared. Both menus are needed here, because removing a
    // marker belongs to the marker's own menu.
    plan().preparePageMenu({0, 0});
    plan().prepareMarkerMenu(*m);
    for (int command : {kCmdPlaceDevice, kCmdToggleLock, kCmdRemoveMarker}) {
        EXPECT_FALSE(plan().action(command)->isEnabled()) << command;
        EXPECT_EQ(plan().action(command)->toolTip().toStdString(), "需要“设备设置”权限") << command;
    }
    // Triggering a disabled QAction has no effect, so the lock stays on.
    plan().action(kCmdToggleLock)->trigger();
    EXPECT_TRUE(plan().locked()) << "a disabled command does nothing";
    // Full rights come back before the next drag, so only the lock can be what holds the marker.
    // Without it the marker would go to (150, 110).
    users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
    plan().preparePageMenu({0, 0});
    EXPECT_TRUE(plan().action(kCmdPlaceDevice)->isEnabled());
    drag(*m, {-200, -100});
    EXPECT_EQ(m->pos(), QPoint(350, 210));
    r = rows("select x, y from ClemvorPlaneDev where DevID=1002");
    EXPECT_EQ(r.first().toInt(0), 350);

    // A station started again reads the lock and the plan, with the marker
    // where it was left.
    window_.reset();
    // The second window starts from the settings file and the database alone, so lock, plan and
    // position must all have been stored.
    window();
    EXPECT_TRUE(plan().locked());
    EXPECT_EQ(plan().shownPlan(), 1) << "CurrentPlane";
    ASSERT_NE(plan().marker(1002), nullptr);
    EXPECT_EQ(plan().marker(1002)->pos(), QPoint(350, 210));
    EXPECT_TRUE(plan().marker(1002)->isVisible());

    // A click on a marker opens its device on the data page, as a tile does.
    {
        CPlaneDev& mk = *plan().marker(1002);
        // Press and release at the same point, with no move between them, make a click rather than
        // a drag. The lock is still on here and must not stop it.
        const QPoint local(20, 20), global = mk.mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&mk, &press);
        QApplication::sendEvent(&mk, &release);
        EXPECT_TRUE(window_->dataPageShown());
        EXPECT_FALSE(list().isVisible()) << "list 1034 takes the plan list's place";
        EXPECT_TRUE(window_->recordList()->isVisible());
        // Returning to the status page must bring back the plan list, not the tree, as plan view
        // is still the mode.
        window_->runCommand(window_ids::kCmdCurrentStatus);
        EXPECT_TRUE(list().isVisible());
        EXPECT_FALSE(window_->dataPageShown());
    }

    // Remove through menu 265.
    plan().prepareMarkerMenu(*plan().marker(1002));
    plan().action(kCmdRemoveMarker)->trigger();
    settle();
    EXPECT_EQ(plan().marker(1002), nullptr);
    EXPECT_EQ(rows("select * from ClemvorPlaneDev").rowCount(), 0u);
}

// No dialog handler is registered here, because the device picker must not open. The message has
// to come before it.
TEST_F(FloorPlans, PlacingWithoutAPlanShownSaysSo) {
    window();
    plan().preparePageMenu({10, 10});
    plan().action(kCmdPlaceDevice)->trigger();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"请选择要添加设备的平面!"});
}

TEST_F(FloorPlans, TimerThreeRefreshesTheMarkerAndAPictureIsLeft) {
    station::window::CVarnelProRDlg& w = window();
    addPlan("一楼平面图", status_test::workPath("plan.png"));
    place(1001, {60, 60});
    place(1002, {520, 80});
    place(1003, {120, 330});
    place(1005, {600, 330});
    CPlaneDev* m = plan().marker(1001);
    ASSERT_NE(m, nullptr);
    // SetUp gave device 1001 no values, so 4.5 and 55.0 are the defaults of the test data.
    EXPECT_EQ(m->text(), "1001\n4.5 ℃\n55.0 ％") << "a marker shows what its device read";
    // With probe type 1 the third line stays empty, but the line break before it remains.
    EXPECT_EQ(plan().marker(1002)->text(), "1002\n-12.5 ℃\n");
    EXPECT_EQ(plan().marker(1005)->text(), "1005\nN/A  ℃\nN/A  ％");
    EXPECT_EQ(plan().marker(1002)->background(), QColor(254, 1, 0));

    core_->lineTable().write([](LineTableData& t) {
        t.lines[0].devices[0].value1 = 9.5f;
        t.lines[0].devices[0].status = DeviceStatus::Alarm;
    });
    // The key of the changed device is published after its values are written. The next tick
    // refreshes that device's marker, so one tick is enough here.
    core_->state().lastUpdatedDevice.store(core_->lineTable().device({0, 0}).viewKey);
    w.statusPage()->redrawTick();
    EXPECT_EQ(m->text(), "1001\n9.5 ℃\n55.0 ％");
    EXPECT_EQ(m->background(), QColor(254, 1, 0));

    // A marker whose device has no tile (the page shows one device now) is
    // refreshed by the catch-up of every fifth tick.
    w.statusPage()->buildTiles({{0, 0}});
    // Slot 3 is device 1005. Its key is not published, so only the catch-up can bring these values
    // to the marker.
    core_->lineTable().write([](LineTableData& t) {
        t.lines[0].devices[3].value1 = 14.0f;
        t.lines[0].devices[3].value2 = 61.0f;
        t.lines[0].devices[3].status = DeviceStatus::Normal;
    });
    // Five ticks in a row contain a fifth one wherever the count stands, and one tick has already
    // run above.
    for (int tick = 0; tick < 5; ++tick) w.statusPage()->redrawTick();
    EXPECT_EQ(plan().marker(1005)->text(), "1005\n14.0 ℃\n61.0 ％");
    EXPECT_EQ(plan().marker(1005)->background(), QColor(95, 255, 180));
    QApplication::processEvents();
    EXPECT_TRUE(test_support::saveShot(w, "floor-plan.png"));

    // Values the station has not read for hours are not shown as live: grey
    // like the tiles, the alarm still framed red; a new reading brings the
    // colours back.
    core_->lineTable().write([](LineTableData& t) {
        // Only the read time is set back, by 10800 seconds; values and status stay as they were.
        // Slot 1 is in alarm and slot 3 is normal, which covers both stale looks.
        t.lines[0].devices[1].lastReadTime = platform::clock().now() - 3 * 3600;
        t.lines[0].devices[3].lastReadTime = platform::clock().now() - 3 * 3600;
    });
    for (int tick = 0; tick < 5; ++tick) w.statusPage()->redrawTick();
    const MarkerLook staleAlarm = plan().marker(1002)->look();
    EXPECT_EQ(staleAlarm.background, QColor(226, 226, 226));
    EXPECT_EQ(staleAlarm.text, QColor(140, 140, 140));
    EXPECT_EQ(staleAlarm.frame, QColor(254, 1, 0));
    EXPECT_EQ(staleAlarm.frameWidth, 3);
    EXPECT_EQ(plan().marker(1002)->text(), "1002\n-12.5 ℃\n") << "the last values stay readable";
    EXPECT_EQ(plan().marker(1005)->background(), QColor(226, 226, 226));
    // Device 1001 was not set back, so its red shows that staleness is judged for each device and
    // not for the whole plan.
    EXPECT_EQ(plan().marker(1001)->background(), QColor(254, 1, 0)) << "a current marker keeps its colour";
    QApplication::processEvents();
    EXPECT_TRUE(test_support::saveShot(w, "floor-plan-stale.png"));
    // Only the read time changes again. The green returns because the status was Normal all along
    // and had merely been covered by the grey.
    core_->lineTable().write(
        [](LineTableData& t) { t.lines[0].devices[3].lastReadTime = platform::clock().now(); });
    for (int tick = 0; tick < 5; ++tick) w.statusPage()->redrawTick();
    EXPECT_EQ(plan().marker(1005)->background(), QColor(95, 255, 180));
}

}  // namespace
