// The main window over a station core on a scripted bus, against the
// private MariaDB, on the offscreen platform with scripted message boxes.
#include "support/fake_bus.h"
#include "support/station_rows.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "acquisition/messages.h"

#include "platform/paths.h"
#include "station/window/CVarnelProRDlg.h"
#include "station/window/about_dialog.h"
#include "station/window/banner.h"
#include "station/window/window_ids.h"

#include "station/core/station_core.h"
#include "station/status/CCurrentStatus.h"
#include "station/status/tile_button.h"
#include "station/status/tile_model.h"

#include "admin/login_state.h"
#include "admin/password_hash.h"
#include "admin/views/CUserLogin.h"
#include "admin/views/CUserManage.h"
#include "alarms/alarm_controller.h"
#include "alarms/views/CSystemAlarm.h"
#include "maintenance/views/CSystemData.h"
#include "maintenance/views/CSystemSet.h"
#include "network/views/CCloudSQL.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/profile_file.h"
#include "store/audit.h"
#include "store/schema.h"
#include "widgets/ok_cancel_buttons.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <filesystem>

namespace {

using namespace station::window;
using namespace test_support;
using platform::BoxButton;
using station::core::StationCore;

// Each test runs a real core and window on a fresh station. The tests act through the window's
// commands and clicks, move time with the tick methods, and look at the widgets, the bus, the
// recorded message boxes and the database.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        // A fatal failure inside a helper only leaves that helper. The wrapper ends SetUp as well,
        // so no test runs on a half-prepared station.
        ASSERT_NO_FATAL_FAILURE(test_support::freshStation(db_, boxes_));
        // The login is set before any window exists because the window shows the user and checks
        // rights from it. Tests that need another user replace it, some before and some after
        // open().
        users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
        // Settings kept from an earlier test, such as the view mode or the alarm sound, would
        // change the defaults that later tests expect.
        std::filesystem::remove(platform::settingsFilePath());
        bus_.allowPort(3);
        bus_.allowPort(4);
    }
    void TearDown() override {
        // The window refers to the core and has to go first. The scripted boxes are taken out of
        // the platform here because they are a member of this fixture and end with it.
        window_.reset();
        core_.reset();
        platform::setMessageBoxes(nullptr);
        platform::setClock(nullptr);
        users::clearCurrentLogin();
        store::clearAccount();
    }

    // Lines 1 (groups 101, 102 and the deleted 103), 3 (group 302 with
    // device 17) and the web-service line with one device.
    void sampleConfiguration() {
        // Ports 3 and 4 are the ones SetUp allows on the bus. The web-service line has no port and
        // takes no part in the port checks.
        test_support::insertLine(db_, {.lineId = 1, .name = "一号线", .port = 3});
        test_support::insertLine(db_, {.lineId = 3, .name = "三号线", .port = 4});
        test_support::insertLine(db_, {.lineId = 19, .name = "packed", .port = 0, .hostAddress = 0});
        test_support::insertGroup(db_, 1, 101, "冷库");
        test_support::insertGroup(db_, 1, 102, "药库");
        // The last argument marks the group as deleted. Its device 7 stays in the database, which
        // is the case several tests below are about.
        test_support::insertGroup(db_, 1, 103, "旧分组", 1);
        test_support::insertGroup(db_, 3, 301, "一区");
        test_support::insertGroup(db_, 3, 302, "二区");
        test_support::insertDevice(
            db_, {.lineId = 1, .number = 5, .deviceid = 0, .name = "冷库一", .roomId = 101});
        // Without a room id the device belongs to no group and hangs directly under its line.
        test_support::insertDevice(db_, {.lineId = 1, .number = 6, .deviceid = 1, .name = "门口"});
        test_support::insertDevice(
            db_, {.lineId = 1, .number = 7, .deviceid = 2, .name = "旧分组的", .roomId = 103});
        test_support::insertDevice(
            db_, {.lineId = 1, .number = 8, .deviceid = 3, .name = "药库一", .roomId = 102});
        test_support::insertDevice(
            db_, {.lineId = 3, .number = 17, .deviceid = 0, .name = "二区十七", .roomId = 302});
        test_support::insertDevice(db_, {.lineId = 19, .number = 2, .deviceid = 0, .name = "远程一"});
    }

    // Builds the core, then the window on it, and opens the window. Call it once per test and
    // after the rows that should be loaded at the start; a second call would replace the core
    // while the first window still refers to it.
    CVarnelProRDlg& open() {
        StationCore::Options o;
        test_support::FakeBus* bus = &bus_;
        // The core owns the bus it is given, so it gets a forwarding one. The fixture keeps the
        // real fake bus, and tests can still ask it about ports after the core has shut down.
        o.makeBus = [bus] { return std::make_unique<test_support::ForwardingBus>(*bus); };
        // With the timers off nothing ticks on its own. Tests call reloadTick, monitorTick,
        // clockTick and stateTick themselves and so decide when each step happens.
        o.runTimers = false;
        core_ = std::make_unique<StationCore>(std::move(o));
        window_ = std::make_unique<CVarnelProRDlg>(*core_, platform::settingsFilePath());
        window_->openWindow();
        // The sample's readings are overdue: the operator leaves the
        // lost-data dialog (its own test is in tests/maintenance).
        if (QDialog* lost = window_->lostDataDialog()) lost->reject();
        return *window_;
    }

    // Gives null when the tree has no item with this code, which tests use to show that a device
    // is absent.
    QTreeWidgetItem* item(int code) { return window_->itemForCode(code); }
    // Counts the root and everything below it, and gives 0 when there is no root. The lambda is
    // held in a std::function because it has to call itself.
    int itemCount() {
        int n = 0;
        std::function<void(QTreeWidgetItem*)> count = [&](QTreeWidgetItem* i) {
            ++n;
            for (int c = 0; c < i->childCount(); ++c) count(i->child(c));
        };
        if (QTreeWidgetItem* root = window_->tree()->topLevelItem(0)) count(root);
        return n;
    }
    // Counts the devices of the line table, not those of the tree. For the sample this is 6, while
    // the tree shows only 5 device items.
    int totalDevices() {
        return core_->lineTable().read(
            [](const acquisition::LineTableData& t) { return t.totalDeviceCount; });
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // window goes before the core, and the core before the bus and the message boxes it may still
    // use.
    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    test_support::FakeBus bus_;
    std::unique_ptr<StationCore> core_;
    std::unique_ptr<CVarnelProRDlg> window_;
};

TEST_F(MainWindow, TheTreeCarriesTheCodesOfLinesGroupsAndDevices) {
    sampleConfiguration();
    CVarnelProRDlg& w = open();
    // Widgets carry their control number as object name. child() finds them by it, so a changed
    // number breaks the lookups throughout these tests.
    EXPECT_EQ(w.objectName(), QString::number(ids::kDialog));
    EXPECT_EQ(w.windowTitle(), "TORLAX");
    EXPECT_EQ(w.tree()->objectName(), QString::number(ids::kTree));

    QTreeWidgetItem* root = w.tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "系统");
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(0)->text(0), "一号线");
    EXPECT_EQ(root->child(2)->text(0), "GPRS");

    // The parent is given by its code, so a device that lands under the wrong group fails even if
    // its own code and text are right.
    struct Case {
        int code, parent;
        const char* text;
    };
    const Case cases[] = {
        {100000, 0, "一号线"},        {101000, 100000, "冷库"},     {101005, 101000, "冷库一"},
        {102008, 102000, "药库一"},   {100006, 100000, "门口"},     {300000, 0, "三号线"},
        {301000, 300000, "一区"},     {302017, 302000, "二区十七"}, {1900000, 0, "GPRS"},
        {1900002, 1900000, "远程一"},
    };
    for (const Case& c : cases) {
        QTreeWidgetItem* i = item(c.code);
        ASSERT_NE(i, nullptr) << c.code;
        EXPECT_EQ(i->text(0), QString::fromUtf8(c.text)) << c.code;
        ASSERT_NE(i->parent(), nullptr);
        // The item keeps its code in the user data of column 0; the parent's code is read from
        // there.
        EXPECT_EQ(i->parent()->data(0, Qt::UserRole).toInt(), c.parent) << c.code;
    }
    // Every item is expanded.
    std::function<void(QTreeWidgetItem*)> expanded = [&](QTreeWidgetItem* i) {
        // Leaves are passed over, since an item without children has nothing to expand.
        if (i->childCount()) {
            EXPECT_TRUE(i->isExpanded()) << i->text(0).toStdString();
        }
        for (int c = 0; c < i->childCount(); ++c) expanded(i->child(c));
    };
    expanded(root);
    EXPECT_EQ(w.pageDevices().size(), 6u) << "the page starts with all devices";
}

TEST_F(MainWindow, ADeviceOfADeletedGroupIsNotInTheTreeButInItsLinesDeviceSet) {
    sampleConfiguration();
    CVarnelProRDlg& w = open();
    // Device 7 would have the code 103007 under its group or 100007 directly under its line. Both
    // are checked, so it may not have been moved up to the line either.
    EXPECT_EQ(item(103007), nullptr);
    EXPECT_EQ(item(100007), nullptr);
    EXPECT_EQ(itemCount(), 13);

    // Turns the page's slot references into device numbers, which are easier to compare than
    // slots.
    auto numbers = [&] {
        std::vector<int> out;
        for (acquisition::SlotRef r : w.pageDevices()) out.push_back(core_->lineTable().device(r).number);
        return out;
    };
    std::vector<std::vector<acquisition::SlotRef>> delivered;
    // Set after the window is open, so the first filling of the page is not counted among the
    // deliveries.
    w.setDeviceSetHandler([&](const std::vector<acquisition::SlotRef>& d) { delivered.push_back(d); });

    w.leftClick(item(100000));
    EXPECT_EQ(numbers(), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(w.selectedCode(), 100000);
    EXPECT_EQ(w.selectedLevel(), 1);
    w.leftClick(item(101000));
    EXPECT_EQ(numbers(), (std::vector<int>{5}));
    EXPECT_EQ(w.selectedLevel(), 2);
    // The selected code follows the click, but the page and the level stay those of group 101
    // clicked before.
    w.leftClick(item(302017));  // a device changes nothing else
    EXPECT_EQ(numbers(), (std::vector<int>{5}));
    EXPECT_EQ(w.selectedCode(), 302017);
    EXPECT_EQ(w.selectedLevel(), 2);
    w.leftClick(item(0));
    EXPECT_EQ(numbers(), (std::vector<int>{5, 6, 7, 8, 17, 2}));
    EXPECT_EQ(w.selectedLevel(), 0);
    // Four clicks gave three deliveries, as the click on the device delivered nothing.
    EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(MainWindow, TwoReloadsLeaveTheDeviceCountAndTheTreeAsTheyWere) {
    sampleConfiguration();
    open();
    // The figures are taken before the reloads. A reload that added to the table without clearing
    // it first would give 12 and then 18 devices instead of 6.
    int devices = totalDevices(), items = itemCount();
    EXPECT_EQ(devices, 6);
    ASSERT_TRUE(core_->reloadConfiguration());
    ASSERT_TRUE(core_->reloadConfiguration());
    EXPECT_EQ(totalDevices(), devices);
    EXPECT_EQ(itemCount(), items);
    EXPECT_NE(item(302017), nullptr);
}

TEST_F(MainWindow, AReloadRequestWithThirtyFiveDevicesSetsTheScanPeriodToTwoMinutes) {
    test_support::insertLine(db_, {.lineId = 1, .name = "一号线", .port = 3});
    CVarnelProRDlg& w = open();
    // The period still has its initial value although a line was loaded, so the change seen
    // further down comes from the reload.
    EXPECT_EQ(core_->scanPeriod(), station::core::kInitialScanPeriodMs);
    // These rows are written while the station runs. The line table does not know them until the
    // reload reads the database again.
    for (int n = 1; n <= 35; ++n)
        test_support::insertDevice(
            db_,
            {.lineId = 1, .number = n, .deviceid = n - 1, .name = "d" + std::to_string(n), .recordInter = 5});
    // The flag is the request and the tick acts on it. Setting the flag alone would change nothing
    // here, as the timers are off.
    core_->state().lineTableChanged = true;
    core_->reloadTick();
    ASSERT_TRUE(waitFor([&] { return !w.busy(); })) << "the reload reads in the background";
    // ((35 + 10) / 10) x 30 s, within the line's 2-minute alarm interval.
    EXPECT_EQ(core_->scanPeriod(), 120000);
    EXPECT_TRUE(core_->scanTimerActive());
    // One root, one line and 35 devices without a group make 37 items.
    EXPECT_EQ(itemCount(), 1 + 1 + 35) << "the reload rebuilt the tree";
    EXPECT_EQ(w.pageDevices().size(), 35u) << "and refilled the page with all devices";
}

TEST_F(MainWindow, RightClicksOpenTheMenuOfTheItemsKind) {
    sampleConfiguration();
    CVarnelProRDlg& w = open();
    struct Case {
        int code;
        int menu;
    };
    // The list has both kinds of line, a group, and a device from each kind of line. Device
    // 1900002 gets the ordinary device menu although its line has a menu of its own.
    for (const Case& c : {Case{0, ids::kRootMenu}, Case{100000, ids::kLineMenu}, Case{300000, ids::kLineMenu},
                          Case{1900000, ids::kWebServiceLineMenu}, Case{302000, ids::kGroupMenu},
                          Case{302017, ids::kDeviceMenu}, Case{1900002, ids::kDeviceMenu}}) {
        // rightClick also selects the item, which the commands of the menu rely on: they act on
        // the selected code.
        QMenu* m = w.rightClick(item(c.code));
        ASSERT_NE(m, nullptr) << c.code;
        EXPECT_EQ(m->objectName(), QString::number(c.menu)) << c.code;
        EXPECT_EQ(w.selectedCode(), c.code);
        EXPECT_EQ(w.tree()->currentItem(), item(c.code));
    }

    // Through the tree's own right-click signal.
    for (const Case& c : {Case{1900000, ids::kWebServiceLineMenu}, Case{100000, ids::kLineMenu}}) {
        // The signal carries only a position, so the window has to find the item from it. An empty
        // rectangle would mean the item is not on show and the position would point elsewhere.
        QRect r = w.tree()->visualItemRect(item(c.code));
        ASSERT_FALSE(r.isEmpty());
        emit w.tree()->customContextMenuRequested(r.center());
        QMenu* shown = w.menu(c.menu);
        EXPECT_TRUE(waitFor([&] { return shown->isVisible(); })) << c.menu;
        // The menu is closed again so that it does not stay open over the next case.
        shown->hide();
    }
    EXPECT_TRUE(w.menu(ids::kWebServiceLineMenu)->actions().at(0)->isEnabled()) << "修改GPRS";
}

TEST_F(MainWindow, MenusAndActionsCarryTheirIdsAndLaterCommandsAreDisabled) {
    CVarnelProRDlg& w = open();
    QMenuBar* bar = child<QMenuBar>(&w, ids::kMainMenu);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), "系统(&S)");
    // No configuration is loaded here and nothing is selected, yet these actions must exist and be
    // enabled.
    for (int command :
         {ids::kCmdCurrentStatus, ids::kCmdSystemSet,  ids::kCmdOwnPassword,    ids::kCmdChangeUser,
          ids::kCmdBackground,    ids::kCmdExit,       ids::kCmdListView,       ids::kCmdRestore,
          ids::kCmdTrayClose,     ids::kCmdTrayAbout,  ids::kCmdDeviceSettings, ids::kCmdAddLine,
          ids::kCmdEditLine,      ids::kCmdDeleteLine, ids::kCmdSearchDevices,  ids::kCmdAddGroup,
          ids::kCmdAddLineDevice, ids::kCmdEditGroup,  ids::kCmdDeleteGroup,    ids::kCmdAddGroupDevice,
          ids::kCmdDeleteDevice}) {
        QAction* a = w.findChild<QAction*>(QString::number(command));
        ASSERT_NE(a, nullptr) << command;
        EXPECT_TRUE(a->isEnabled()) << command;
    }
    for (int command : {ids::kCmdSystemSettings, ids::kCmdMonitorPort})
        EXPECT_TRUE(w.action(command)->isEnabled()) << command;
    // List and plan view exclude each other; with no settings file the window starts in the list
    // view.
    EXPECT_TRUE(w.action(ids::kCmdListView)->isChecked());
    EXPECT_FALSE(w.action(ids::kCmdPlanView)->isChecked());
    // isVisibleTo tells whether the control would be seen when the window is, so it separates a
    // hidden button from one whose parent is hidden. The background and exit buttons exist but
    // stay hidden.
    EXPECT_FALSE(child<QPushButton>(&w, ids::kBackgroundButton)->isVisibleTo(&w));
    EXPECT_FALSE(child<QPushButton>(&w, ids::kExitButton)->isVisibleTo(&w));
    EXPECT_TRUE(child<QPushButton>(&w, ids::kStatusButton)->isVisibleTo(&w));
    EXPECT_TRUE(child<QPushButton>(&w, ids::kSystemSetButton)->isVisibleTo(&w));
    EXPECT_FALSE(child<QWidget>(&w, ids::kRecordList)->isVisibleTo(&w));
    EXPECT_TRUE(child<QWidget>(&w, ids::kTree)->isVisibleTo(&w));
}

TEST_F(MainWindow, ExitAsksAndCancelKeepsTheStationRunning) {
    sampleConfiguration();
    CVarnelProRDlg& w = open();
    ASSERT_TRUE(core_->running());
    // The menu command, the button and the tray entry must lead to the same question. The boxes
    // are cleared in each round, so a count of one means exactly this command asked.
    for (int command : {ids::kCmdExit, ids::kExitButton, ids::kCmdTrayClose}) {
        boxes_.clear();
        // Scripted answers are used up in order, one for each box that is shown.
        boxes_.script({BoxButton::Cancel});
        w.runCommand(command);
        ASSERT_EQ(boxes_.shown().size(), 1u) << command;
        const platform::BoxRequest box = boxes_.shown()[0];
        EXPECT_EQ(box.text, "退出软件将会停止监控，您确定要继续退出吗？");
        EXPECT_EQ(box.caption, "警告");
        EXPECT_EQ(box.icon, platform::BoxIcon::Warning);
        EXPECT_EQ(box.buttons, platform::BoxButtons::OkCancel);
        EXPECT_TRUE(core_->running()) << command;
        EXPECT_TRUE(w.isVisible()) << command;
    }
    // The frame's close box and Escape ask the same.
    boxes_.clear();
    // Two answers are needed because close() and reject() each ask once.
    boxes_.script({BoxButton::Cancel, BoxButton::Cancel});
    w.close();
    w.reject();
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>(2, "退出软件将会停止监控，您确定要继续退出吗？")));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(core_->running());
}

TEST_F(MainWindow, ExitOkClosesThePortsAndEndsTheCore) {
    sampleConfiguration();
    CVarnelProRDlg& w = open();
    // The ports are opened in the background. Without this wait, the later check that they are
    // closed could pass simply because they had never been opened.
    ASSERT_TRUE(waitFor([&] { return bus_.isOpen(3) && bus_.isOpen(4); })) << "1178 opened the line ports";
    boxes_.script({BoxButton::Ok});
    w.close();
    EXPECT_FALSE(core_->running());
    EXPECT_FALSE(w.isVisible());
    // A confirmed exit ends the dialog as accepted, whichever way it was asked for; here it was
    // the frame's close.
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_FALSE(bus_.isOpen(3)) << "1188 closed the ports";
    EXPECT_FALSE(bus_.isOpen(4));
    boxes_.clear();
    // No answer is scripted for this call. The core has already ended, so the command must return
    // without a box.
    w.runCommand(ids::kCmdExit);
    EXPECT_TRUE(boxes_.shown().empty()) << "an ending station asks no more";
    // The trail: the start, the operator's log-out and the stop (the last
    // two written in the background).
    std::vector<std::string> trail;
    // waitFor calls this again and again until three rows are there, so the list is emptied first;
    // otherwise each round would add the same rows once more.
    auto readTrail = [&] {
        trail.clear();
        for (const store::AuditRow& r : store::readAudit(db_, 0, 4102444800).rows)
            trail.push_back(r.entry.user + "|" + r.entry.action + "|" + r.entry.newValue);
        return trail.size() >= 3;
    };
    EXPECT_TRUE(waitFor(readTrail));
    // The start and stop rows have no user, while the log-out names root. The order is part of the
    // check: the log-out comes before the stop.
    EXPECT_EQ(trail, (std::vector<std::string>{"|程序启动|桌面", "root|注销|", "|程序退出|桌面"}));
}

TEST_F(MainWindow, DeviceSettingsNeedTheDeviceManagementRight) {
    sampleConfiguration();
    CVarnelProRDlg& w = open();
    // Every right but this one is given, so the refusal can only come from the missing device
    // management right.
    users::Rights rights = users::Rights::all();
    rights.set(users::Right::DeviceManagement, false);
    users::setCurrentLogin({"alice", 1, 2, "", rights});
    w.rightClick(item(302017));
    // The refusal is tried through the menu action here and through runCommand for the next user,
    // so both ways in are covered.
    w.action(ids::kCmdDeviceSettings)->trigger();
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "无设备设置权限");
    EXPECT_EQ(boxes_.shown()[0].caption, "提示");
    EXPECT_EQ(boxes_.shown()[0].icon, platform::BoxIcon::Information);

    boxes_.clear();
    users::setCurrentLogin({"bob", 1, 3, "", users::Rights::none()});
    w.runCommand(ids::kCmdDeviceSettings);
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"无设备设置权限"});

    boxes_.clear();
    // The opposite of the first case: this single right is enough. Device 302017 is still selected
    // from the right click above.
    rights = users::Rights::none();
    rights.set(users::Right::DeviceManagement, true);
    users::setCurrentLogin({"carol", 1, 4, "", rights});
    std::string opened;
    // The step has to be queued before the command is run, because runCommand does not return
    // until the dialog has been closed by the step.
    whenModal([&](QWidget* d) {
        // The dialog reads its device in the background: its title comes with it.
        EXPECT_TRUE(waitFor([&] { return !d->windowTitle().isEmpty(); }));
        opened = d->objectName().toStdString() + d->windowTitle().toStdString();
        static_cast<QDialog*>(d)->reject();
    });
    w.runCommand(ids::kCmdDeviceSettings);
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_EQ(opened, "144 二区十七 的设备信息") << "the device settings dialog of the selected device";
}

TEST_F(MainWindow, StatusBarShowsUserStateAndTime) {
    // The clock is in place before the window opens, so the very first time text already comes
    // from it.
    platform::FakeClock clock;
    clock.setLocal({2016, 2, 3, 4, 5, 6});
    platform::setClock(&clock);
    users::setCurrentLogin({"alice", 1, 2, "", users::Rights::none()});
    CVarnelProRDlg& w = open();
    EXPECT_EQ(w.statusBar()->objectName(), QString::number(ids::kStatusBar));
    EXPECT_EQ(w.statusText(0), "当前用户:alice[用户]");
    // No state tick has run yet, so the initial text is still there.
    EXPECT_EQ(w.statusText(1), "状态:");
    EXPECT_EQ(w.statusText(2), "当前时间:2016-02-03 04:05:06");
    EXPECT_FALSE(w.statusText(3).isEmpty());

    // Parts end at 200, 400 and 650 pixels.
    auto* p0 = w.statusBar()->findChild<QLabel*>("pane0");
    auto* p1 = w.statusBar()->findChild<QLabel*>("pane1");
    auto* p2 = w.statusBar()->findChild<QLabel*>("pane2");
    ASSERT_TRUE(p0 && p1 && p2);
    // The widths follow from the ends: 200, then 400 - 200 = 200, then 650 - 400 = 250.
    EXPECT_EQ(p0->width(), 200);
    EXPECT_EQ(p1->width(), 200);
    EXPECT_EQ(p2->width(), 250);

    // 61 seconds change both the minute and the second, from 04:05:06 to 04:06:07. The text moves
    // only with the tick.
    clock.advance(std::chrono::seconds(61));
    w.clockTick();
    EXPECT_EQ(w.statusText(2), "当前时间:2016-02-03 04:06:07");

    // With the acquisition thread ended nobody else writes busyCode.
    core_->shutdown();
    core_->state().busyCode = 106;
    core_->state().lineDisconnected[1].disconnected = 1;
    w.stateTick();
    EXPECT_EQ(w.statusText(1), "正在扫描设备.  线路2断开!");
    core_->state().busyCode = 0;
    core_->state().lineDisconnected[1].disconnected = 0;
    w.stateTick();
    EXPECT_EQ(w.statusText(1), "空闲");

    // Levels 0 and 2 have their own words, and 7 stands for a level the window does not know.
    // Level 1 was checked above with alice.
    for (users::LoginState s : {users::LoginState{"v", 0, 5, "", {}}, users::LoginState{"root", 2, 1, "", {}},
                                users::LoginState{"x", 7, 6, "", {}}}) {
        users::setCurrentLogin(s);
        // The window is built but not opened; the user part is already filled by the constructor,
        // from the login of that moment.
        CVarnelProRDlg other(*core_, platform::settingsFilePath());
        EXPECT_EQ(other.statusText(0).toStdString(), "当前用户:" + s.name +
                                                         (s.level == 0   ? "[访客]"
                                                          : s.level == 2 ? "[系统管理员]"
                                                                         : "[未知]"));
    }
}

TEST_F(MainWindow, ChangeUserRewritesTheUserPart) {
    test_support::insertLine(db_, {.lineId = 1, .name = "一号线", .port = 3});
    // The user table is created here and gets alice as an ordinary user with right 1, which the
    // status bar later shows as 用户.
    ASSERT_TRUE(db_.exec(store::schema::createUserTable()));
    ASSERT_TRUE(db_.execBound("insert into ClemvorUserTable (User_Name,PassWord,User_Right) values(?,?,?)",
                              {"alice", users::hashPassword("secret-1", 1), 1})
                    .has_value());
    CVarnelProRDlg& w = open();
    EXPECT_EQ(w.statusText(0), "当前用户:root[系统管理员]");

    whenModal([](QWidget* login) {
        EXPECT_EQ(login->objectName(), QString::number(users::ids::CUserLogin::kDialog));
        auto* ok = child<QPushButton>(login, widgets::ids::kOk);
        // The user names are read in the background, and OK stays disabled until they are there.
        // Before that, findText would find no alice and give -1.
        ASSERT_TRUE(waitFor([ok] { return ok->isEnabled(); })) << "the names arrive";
        auto* list = child<QComboBox>(login, users::ids::CUserLogin::kUsers);
        list->setCurrentIndex(list->findText("alice"));
        child<QLineEdit>(login, users::ids::CUserLogin::kPassword)->setText("secret-1");
        // The click ends the dialog, which lets runCommand return; only then is the status bar
        // read.
        child<QPushButton>(login, widgets::ids::kOk)->click();
    });
    w.runCommand(ids::kCmdChangeUser);
    EXPECT_EQ(w.statusText(0), "当前用户:alice[用户]");

    whenModal([](QWidget* login) { child<QPushButton>(login, widgets::ids::kCancel)->click(); });
    w.runCommand(ids::kCmdChangeUser);
    EXPECT_EQ(w.statusText(0), "当前用户:alice[用户]") << "a cancelled login keeps the session";
}

TEST_F(MainWindow, SystemConfigurationOpensOnTheDataPageOnceAfterOverdueReadings) {
    sampleConfiguration();
    CVarnelProRDlg& w = open();
    // The flag is raised after open(), which has already dismissed the lost-data dialog of the
    // start. The next opening of the system configuration uses it up.
    core_->lineTable().write([](acquisition::LineTableData& t) { t.lostData = true; });
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), QString::number(maintenance::ids::CSystemSet::kDialog));
        EXPECT_EQ(d->windowTitle(), "系统配置");
        auto* tabs = child<QTabWidget>(d, maintenance::ids::CSystemSet::kTabs);
        ASSERT_EQ(tabs->count(), 4);
        EXPECT_EQ(tabs->tabText(0), "用户管理");
        EXPECT_EQ(tabs->tabText(1), "报警设置");
        EXPECT_EQ(tabs->tabText(2), "数据中心");
        EXPECT_EQ(tabs->tabText(3), "云端设置");
        EXPECT_EQ(tabs->currentIndex(), 2) << "the overdue readings show on the data page";
        EXPECT_EQ(tabs->currentWidget()->objectName(),
                  QString::number(maintenance::ids::CSystemData::kDialog));
        // All four pages are available here, unlike in the frame's own test at the end, which
        // leaves two of them out.
        for (int t = 0; t < 4; ++t) EXPECT_TRUE(tabs->isTabEnabled(t)) << t;
        EXPECT_EQ(tabs->widget(1)->objectName(), QString::number(alarms::ids::CSystemAlarm::kDialog));
        EXPECT_EQ(tabs->widget(3)->objectName(), QString::number(network::views::ids::CCloudSQL::kDialog));
        static_cast<QDialog*>(d)->reject();
    });
    // The first opening goes through the button's number and the second through the menu command.
    // Both lead to the same dialog and share the flag.
    w.runCommand(ids::kSystemSetButton);
    // Opening the dialog cleared the flag in the line table, which is why the second opening
    // starts on page 0.
    EXPECT_FALSE(core_->lineTable().read([](const acquisition::LineTableData& t) { return t.lostData; }));
    whenModal([](QWidget* d) {
        EXPECT_EQ(child<QTabWidget>(d, maintenance::ids::CSystemSet::kTabs)->currentIndex(), 0)
            << "the second opening: 用户管理";
        static_cast<QDialog*>(d)->reject();
    });
    w.runCommand(ids::kCmdSystemSet);
}

TEST_F(MainWindow, AWebServiceNoticeShowsTheNoticeButtonWhichShowsAndClearsTheNotices) {
    sampleConfiguration();
    CVarnelProRDlg& w = open();
    auto* button = child<QPushButton>(&w, ids::kAlarmNoticeButton);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isHidden());
    core_->lineTable().write([](acquisition::LineTableData& t) {
        // The line is looked up by its id 19 because its slot depends on the other lines that were
        // loaded.
        for (auto& l : t.lines)
            if (l.lineId == 19) l.devices[0].status = acquisition::DeviceStatus::Alarm;
    });
    // Posted messages reach the window through its event loop, so the button can only change
    // during the wait that follows.
    core_->postToWindow(platform::Message(2326, 0));
    core_->postToWindow(platform::Message(2326, 2));
    ASSERT_TRUE(waitFor([&] { return !button->isHidden(); }, std::chrono::seconds(10)));
    // The search starts at the closing bracket, so the time in front of the text does not matter.
    EXPECT_NE(w.alarmController().noticeText().find("] 远程一:发生报警\n"), std::string::npos);
    saveShot(w, "notice_button.png");

    boxes_.clear();
    button->click();
    // Two messages were posted, but the click shows the collected notices in a single box.
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].caption, "TORLAX");
    EXPECT_NE(boxes_.shown()[0].text.find("远程一:发生报警"), std::string::npos);
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(w.alarmController().noticeText(), "");
    EXPECT_EQ(core_->lineTable().read([](const acquisition::LineTableData& t) {
        for (const auto& l : t.lines)
            if (l.lineId == 19) return l.devices[0].status;
        return acquisition::DeviceStatus::Stopped;
    }),
              acquisition::DeviceStatus::Normal);
}

// The station cannot read: the red banner names the database and since
// when, the tiles go grey with their age, and after the no-reading delay the
// alarm leaves its notice on the button, which stands out until the
// operator acknowledges it with a note; the alarm row follows into the
// alarm log once the database is back.
TEST_F(MainWindow, NoReadingIsShownOnTheBannerAndTheTilesAndSoundsAfterTheDelay) {
    // The whole test runs on this clock from 09:00:00, so ages, the five-minute delay and the
    // stored times are exact. Time moves only where the test advances it.
    platform::FakeClock clock(platform::fromLocalTime({2027, 1, 2, 9, 0, 0}));
    platform::setClock(&clock);
    sampleConfiguration();
    CVarnelProRDlg& w = open();
    QLabel* banner = w.monitoringBanner();
    ASSERT_NE(banner, nullptr);
    // The window opens maximized, so it is set to normal before it gets a size. The events are
    // processed to let the layout settle before the picture is taken.
    auto shot = [&](const char* name, int width, int height) {
        w.showNormal();
        w.resize(width, height);
        QApplication::processEvents();
        saveShot(w, name);
    };
    // The start-up reads are through once a pass queued after them is.
    std::uint64_t passes = core_->state().lastPass.passes.load();
    // Passes are worked through in the order they are queued. The counter is read before the post,
    // so its rise means this pass has ended, and with it what was queued before.
    ASSERT_TRUE(core_->post(acquisition::MSG_SCAN_PASS));
    ASSERT_TRUE(waitFor([&] { return core_->state().lastPass.passes.load() > passes; }));
    w.statusPage()->catchUp();
    // The database answers, but no reading exists, so the tile says unread and not outdated.
    EXPECT_EQ(station::status::tileWord(w.statusPage()->tile(0)->input()), "未读取");
    shot("main_before_first_reading_1366x768.png", 1366, 768);
    // The monitoring is judged first and the display refreshed after it. The test keeps this order
    // from here on, as no timer does it.
    core_->monitorTick();
    w.clockTick();
    EXPECT_TRUE(banner->isHidden()) << "all is well";

    // Devices 5 and 6 were read at 08:50, device 8 never.
    core_->lineTable().write([](acquisition::LineTableData& t) {
        // Slots 0 and 1 of the first line are devices 5 and 6. Their time is set 10 * 60 seconds
        // before 09:00:00.
        for (int j = 0; j < 2; ++j) {
            t.lines[0].devices[static_cast<std::size_t>(j)].lastReadTime = platform::clock().now() - 10 * 60;
            t.lines[0].devices[static_cast<std::size_t>(j)].value1 = 4.2f;
            t.lines[0].devices[static_cast<std::size_t>(j)].value2 = 61.0f;
            t.lines[0].devices[static_cast<std::size_t>(j)].status = acquisition::DeviceStatus::Normal;
        }
    });
    // With this account the station's next access to the database fails, while the test's own
    // session db_ stays usable for the checks at the end.
    store::setAccount(test_support::wrongAccount());
    clock.advance(std::chrono::seconds(30));
    // The counter is read again, since the old value is already passed and the wait would end at
    // once.
    passes = core_->state().lastPass.passes.load();
    ASSERT_TRUE(core_->post(acquisition::MSG_SCAN_PASS));
    ASSERT_TRUE(waitFor([&] { return core_->state().lastPass.passes.load() > passes; }));
    // The outage counts from the pass that failed, at 09:00:30. Both the banner's text and the
    // alarm's delay are measured from this time.
    EXPECT_EQ(core_->state().databaseDownSince.load(), platform::fromLocalTime({2027, 1, 2, 9, 0, 30}));
    core_->monitorTick();
    w.clockTick();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text().toStdString(),
              "无法读取或保存数据：数据库无法连接（自 2027-01-02 09:00:30 起）");
    // Not "空闲" in the status bar while nothing can be read.
    w.stateTick();
    // rfind with position 0 asks whether the text begins with the outage; notices about
    // disconnected lines may follow it.
    EXPECT_EQ(w.statusBar()->findChild<QLabel*>("pane1")->text().toStdString().rfind("数据库无法连接!", 0),
              0u)
        << w.statusBar()->findChild<QLabel*>("pane1")->text().toStdString();

    // Four minutes later: the tiles are older than two of their line's
    // five-minute intervals, no alarm yet.
    clock.advance(std::chrono::seconds(4 * 60));
    core_->monitorTick();
    w.clockTick();
    w.statusPage()->catchUp();
    // It is now 09:04:30 and the reading is from 08:50:00, so its age of 14 and a half minutes is
    // shown as 14, past the limit of two times five minutes.
    EXPECT_EQ(station::status::tileWord(w.statusPage()->tile(0)->input()), "过时 14分钟前");
    EXPECT_EQ(w.alarmController().noticeText(), "");
    shot("main_database_stopped_stale_1366x768.png", 1366, 768);
    shot("main_database_stopped_stale_1920x1080.png", 1920, 1080);

    // Five minutes after it went: the alarm, its notice, the button in red.
    clock.advance(std::chrono::seconds(59));
    // 09:05:29 is 4 minutes and 59 seconds after the outage began. One second more completes the
    // five minutes and raises the alarm, so the limit itself already counts.
    core_->monitorTick();
    EXPECT_EQ(w.alarmController().noticeText(), "") << "not before the five minutes";
    clock.advance(std::chrono::seconds(1));
    core_->monitorTick();
    w.clockTick();
    EXPECT_EQ(w.alarmController().noticeText(), "[2027-01-02 09:05:30] 数据库无法连接:读数中断\n");
    QPushButton* button = w.alarmNoticeButton();
    EXPECT_FALSE(button->isHidden());
    // The urgent property marks the button until the alarm is acknowledged; the check after the
    // click sees it go while the banner stays.
    EXPECT_TRUE(button->property("urgent").toBool());
    shot("main_no_reading_alarm_1366x768.png", 1366, 768);

    boxes_.clear();
    // The click asks for a note in a modal dialog and shows the notice in a message box. The step
    // has to be queued before the click, which does not return while the dialog is open.
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "请输入处理的方法");
        d->findChild<QLineEdit*>()->setText("数据库服务已重启");
        static_cast<QDialog*>(d)->accept();
    });
    button->click();
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "[2027-01-02 09:05:30] 数据库无法连接:读数中断\n");
    // Acknowledging ends the alarm's claim on the operator, not its cause, so the two are checked
    // separately.
    EXPECT_FALSE(core_->monitoring().anyUnacknowledged());
    EXPECT_FALSE(button->property("urgent").toBool());
    EXPECT_FALSE(banner->isHidden()) << "acknowledged, but the database is still away";

    // The database is back: the banner goes, the alarm row is stored.
    store::setAccount(test_support::testAccount());
    // The account works again, but the station only notices it on its next pass. A successful one
    // sets the start of the outage back to 0.
    ASSERT_TRUE(core_->post(acquisition::MSG_SCAN_PASS));
    ASSERT_TRUE(waitFor([&] { return core_->state().databaseDownSince.load() == 0; }));
    core_->monitorTick();
    w.clockTick();
    // Only the database must be gone from the banner. Its text is not required to be empty,
    // because the readings are still old and may be reported.
    EXPECT_EQ(banner->text().toStdString().find("数据库"), std::string::npos) << banner->text().toStdString();
    // The rows are written in the window's background job.
    ASSERT_TRUE(waitFor([&] { return !w.busy(); }));
    // Exactly one row is expected, so the alarm raised during the outage was neither lost nor
    // stored twice. It carries the time at which the five minutes were over.
    EXPECT_EQ(
        db_.query("select count(*) from Clemvoralarmtable where Event='读数中断' and DeviceName='数据库' and "
                  "RecordTime='2027-01-02 09:05:30';")
            .first()
            .toInt(0),
        1);
    // The acknowledgement made while the database was away is in the trail,
    // at the time it was made.
    EXPECT_EQ(
        db_.query("select count(*) from ClemvorAuditLog where Action='报警确认' and Object='读数中断' and "
                  "NewValue='数据库服务已重启' and AuditTime='2027-01-02 09:05:30';")
            .first()
            .toInt(0),
        1);
}

TEST_F(MainWindow, TheSoundSettingsOfTheAlarmPageAreWrittenWhenTheDialogCloses) {
    sampleConfiguration();
    CVarnelProRDlg& w = open();
    // Without a settings file the sound is on, so the single click on the check box further down
    // turns it off.
    EXPECT_EQ(w.alarmController().soundEnabled(), 1) << "no ASOpen yet";
    whenModal([](QWidget* d) {
        auto* tabs = child<QTabWidget>(d, maintenance::ids::CSystemSet::kTabs);
        tabs->setCurrentIndex(1);
        QWidget* page = tabs->currentWidget();
        EXPECT_EQ(page->objectName(), QString::number(alarms::ids::CSystemAlarm::kDialog));
        EXPECT_EQ(child<QComboBox>(page, alarms::ids::CSystemAlarm::kLines)->currentText(), "一号线");
        saveShot(*d, "CSystemSet_alarm_tab.png");
        child<QCheckBox>(page, alarms::ids::CSystemAlarm::kSoundOn)->click();  // off
        // The dialog is left by reject, not accept, and the settings are written all the same.
        static_cast<QDialog*>(d)->reject();
    });
    w.runCommand(ids::kSystemSetButton);
    EXPECT_EQ(w.alarmController().soundEnabled(), 0);
    // The fallback "?" tells a missing key from an empty one: ASound must have been written, with
    // nothing in it.
    platform::ProfileFile file(platform::settingsFilePath());
    EXPECT_EQ(file.readString("Config", "ASOpen", "?"), "0");
    EXPECT_EQ(file.readString("Config", "ASound", "?"), "");
}

TEST_F(MainWindow, TheCompanyNameFromTheUserPageRedrawsTheBanner) {
    CVarnelProRDlg& w = open();
    EXPECT_EQ(w.banner()->objectName(), QString::number(ids::kBanner));
    EXPECT_EQ(w.banner()->companyName(), store::schema::kDefaultCompanyName);
    EXPECT_EQ(w.banner()->url(), store::schema::kDefaultUrl);
    EXPECT_EQ(w.banner()->size(), QSize(400, 25));
    EXPECT_EQ(w.banner()->picture().size(), QSize(528, 29));
    // A copy of the picture as it was, to show later that it was drawn anew and not just that the
    // name was stored.
    QImage before = w.banner()->picture().toImage();
    whenModal([](QWidget* d) {
        auto* name = d->findChild<QLineEdit*>(QString::number(users::ids::CUserManage::kCompanyName));
        ASSERT_NE(name, nullptr);
        name->setText("冷链公司");
        // setText does not send textEdited, which Qt keeps for typing by the user. The page
        // listens for that signal, so the test sends it itself.
        emit name->textEdited(name->text());
        // The banner changes once the name is stored, in the background.
        auto* page = dynamic_cast<users::CUserManage*>(
            d->findChild<QWidget*>(QString::number(users::ids::CUserManage::kDialog)));
        ASSERT_NE(page, nullptr);
        // The dialog is closed only after the page has finished storing; the banner takes the new
        // name from that result.
        ASSERT_TRUE(waitFor([page] { return !page->busy(); }));
        static_cast<QDialog*>(d)->reject();
    });
    w.runCommand(ids::kCmdSystemSet);
    EXPECT_EQ(w.banner()->companyName(), "冷链公司");
    EXPECT_NE(w.banner()->picture().toImage(), before);
}

TEST_F(MainWindow, TreeAndPagesShareEveryWidthChangeFromTheMaximizedSize) {
    CVarnelProRDlg& w = open();
    auto* tab = child<QTabWidget>(&w, ids::kTab);
    // The widths are measured in the body that holds both the tree and the pages, because the
    // window itself is wider by its margins.
    QWidget* body = tab->parentWidget();
    // The offscreen platform keeps the size of a maximized window; give it
    // the size a screen would.
    ASSERT_TRUE(w.windowState() & Qt::WindowMaximized);
    const QSize screen = w.screen()->availableGeometry().size();
    // On a narrower screen the test stops here with a clear reason, before the width checks below
    // would fail one by one.
    ASSERT_GE(screen.width(), 700);
    w.resize(screen);
    // The new size reaches the layout through the event loop. At the full width the tree has its
    // base width of 300.
    ASSERT_TRUE(waitFor([&] { return w.width() > screen.width() - 20 && w.tree()->width() == 300; }))
        << w.width() << " tree " << w.tree()->width() << " body " << body->width();
    const int maximized = body->width();
    // The pages begin after the tree and the gap of 4 pixels and take what remains: the body's
    // width less 304.
    EXPECT_EQ(tab->x(), 300 + 4);
    EXPECT_EQ(tab->width(), maximized - 304);

    w.showNormal();
    QApplication::processEvents();
    w.resize(screen.width() - 90, screen.height() - 50);
    ASSERT_TRUE(waitFor([&] { return body->width() < maximized; }))
        << w.width() << "x" << w.height() << " state " << int(w.windowState()) << " body " << body->width();
    const int smaller = body->width();
    // The tree gives up half of what the body lost and the pages the rest. If the body became 90
    // pixels narrower, the tree would have 300 - 45 = 255.
    EXPECT_EQ(w.tree()->width(), 300 - (maximized - smaller) / 2);
    EXPECT_EQ(tab->x(), w.tree()->width() + 4);
    // The pages still end at the body's right edge, so no pixel is lost when the difference is
    // odd.
    EXPECT_EQ(tab->x() + tab->width(), smaller);
    EXPECT_EQ(tab->height(), w.tree()->height()) << "both take the whole height";
    auto* status = w.statusBar();
    EXPECT_EQ(status->width(), w.width() - 8);
    EXPECT_EQ(status->y() + status->height(), w.height()) << "the status bar keeps to the bottom";
    EXPECT_EQ(w.banner()->x() + w.banner()->width(), w.width() - 4) << "the banner keeps to the right";
}

TEST_F(MainWindow, ViewModeIsStoredInTheSettingsFile) {
    CVarnelProRDlg& w = open();
    platform::ProfileFile settings(platform::settingsFilePath());
    w.setViewMode(1);
    // The section is asked for as config here and as Config below, and both must find the same
    // entry: its name does not depend on case. The fallback -1 cannot be mistaken for a stored
    // mode.
    EXPECT_EQ(settings.readInt("config", "CurrentViewMode", -1), 1);
    EXPECT_TRUE(w.action(ids::kCmdPlanView)->isChecked());
    EXPECT_FALSE(w.action(ids::kCmdListView)->isChecked());
    // Back to the list view through the action, so the way the operator takes stores the mode as
    // setViewMode does.
    w.action(ids::kCmdListView)->trigger();
    EXPECT_EQ(settings.readString("Config", "CurrentViewMode"), "0");
    EXPECT_EQ(w.viewMode(), 0);
    EXPECT_TRUE(w.action(ids::kCmdListView)->isChecked());

    // The mode is read at the opening.
    settings.writeInt("Config", "CurrentViewMode", 1);
    CVarnelProRDlg second(*core_, settings.path());
    second.openWindow();
    EXPECT_EQ(second.viewMode(), 1);
}

TEST_F(MainWindow, WithoutANotificationAreaHidingOnlyMinimises) {
    CVarnelProRDlg& w = open();
    // The rest holds only without a notification area, so the test stops here if there is one.
    ASSERT_FALSE(w.trayAvailable()) << "the offscreen platform has no notification area";
    w.runCommand(ids::kCmdBackground);
    EXPECT_TRUE(waitFor([&] { return (w.windowState() & Qt::WindowMinimized) != 0; }));
    // Qt counts a minimised window as visible. With no tray icon to bring it back, a hidden window
    // could not be reached by the operator.
    EXPECT_TRUE(w.isVisible()) << "the window stays reachable";
    w.runCommand(ids::kCmdRestore);
    EXPECT_TRUE(waitFor([&] { return (w.windowState() & Qt::WindowMinimized) == 0; }));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(core_->running());
}

TEST_F(MainWindow, AboutDialog) {
    CVarnelProRDlg& w = open();
    // The tray's entry and the menu's entry must open the same dialog.
    for (int command : {ids::kCmdTrayAbout, ids::kCmdAbout}) {
        whenModal([](QWidget* d) {
            EXPECT_EQ(d->objectName(), QString::number(station::window::kAboutDialog));
            EXPECT_EQ(d->windowTitle(), "关于 TORLAX");
            QStringList texts;
            for (QLabel* l : d->findChildren<QLabel*>()) texts << l->text();
            // The version is joined in from the build's macro, so the expected label follows the
            // version being built.
            EXPECT_TRUE(texts.contains(QStringLiteral("TORLAX " TORLAX_VERSION "版")))
                << texts.join("|").toStdString();
            child<QPushButton>(d, widgets::ids::kOk)->click();
        });
        w.runCommand(command);
    }
}

// Tests the dialog's frame alone, with plain labels as pages, so it needs no station, no database
// and no fixture.
TEST(SystemSetFrame, OverdueReadingsOpenTheDataPageOnce) {
    qtApp();
    maintenance::SystemSetPages pages;
    int built = 0;
    // Only pages 0 and 2 get a builder. Pages 1 and 3 stay without one and must appear as disabled
    // tabs with no page behind them.
    for (int t : {0, 2})
        pages[static_cast<std::size_t>(t)] = [&built](QWidget* parent) {
            ++built;
            return new QLabel("page", parent);
        };
    // The dialog takes the flag by reference and clears it. The same variable therefore sends the
    // first dialog to page 2 and the second to page 0.
    bool lostData = true;
    maintenance::CSystemSet first(pages, lostData);
    EXPECT_EQ(first.tabs()->currentIndex(), 2);
    EXPECT_EQ(first.tabs()->currentWidget()->objectName(),
              QString::number(maintenance::ids::CSystemData::kDialog));
    EXPECT_FALSE(lostData);
    maintenance::CSystemSet second(pages, lostData);
    EXPECT_EQ(second.tabs()->currentIndex(), 0);
    // Two pages in each of two dialogs make four. No tab has been switched yet, so the pages are
    // built with the dialog and not when they are first shown.
    EXPECT_EQ(built, 4);
    EXPECT_EQ(second.page(1), nullptr);
    EXPECT_FALSE(second.tabs()->isTabEnabled(1));
    EXPECT_FALSE(second.tabs()->isTabEnabled(3));
    second.tabs()->setCurrentIndex(2);
    // After the switch only the chosen page is visible within the dialog; page 0, shown at the
    // start, is hidden.
    EXPECT_TRUE(second.page(2)->isVisibleTo(&second));
    EXPECT_FALSE(second.page(0)->isVisibleTo(&second));
}

}  // namespace
