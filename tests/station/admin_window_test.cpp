// A new user's way from an empty database, in the desktop station: add a
// line on a simulated port, search it, make a group and put a logger in it,
// through the main window's menus and the dialogs, with the real bus library
// and hostsim. Leaves a picture of each dialog in the test's work directory.
#include "support/bus_station.h"
#include "support/environment.h"
#include "support/fake_bus.h"
#include "support/hostsim_configs.h"
#include "support/library_bus.h"
#include "support/station_rows.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "acquisition/device_code.h"
#include "acquisition/library_bus.h"
#include "station/core/station_core.h"
#include "station/plans/CDialog_AddPlaneDev.h"
#include "station/window/CVarnelProRDlg.h"
#include "station/window/window_ids.h"

#include "admin/login_state.h"
#include "admin/user_accounts.h"
#include "admin/views/CAddDevice.h"
#include "admin/views/CAddLine.h"
#include "admin/views/CDeviceAlarm.h"
#include "admin/views/CDeviceInfo.h"
#include "admin/views/CEditLine.h"
#include "admin/views/CEditRoom.h"
#include "admin/views/CSetDevice.h"
#include "network/views/CCloudSQL.h"
#include "platform/gbk.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/qt_message_boxes.h"
#include "store/audit.h"
#include "store/audit_export.h"
#include "store/credential_file.h"
#include "store/schema.h"
#include "store/tables.h"
#include "widgets/ok_cancel_buttons.h"

#include "acquisition/messages.h"
#include "admin/views/CEditLine.h"
#include "admin/views/CSetDevice.h"
#include "store/device_rows.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace add_device_ids = admin::ids::CAddDevice;
namespace add_group_ids = admin::ids::CAddRoom;
namespace add_line_ids = admin::ids::CAddLine;
namespace alarm_ids = admin::ids::CDeviceAlarm;
namespace button_ids = widgets::ids;
namespace cloud_ids = network::views::ids::CCloudSQL;
namespace edit_group_ids = admin::ids::CEditRoom;
namespace edit_line_ids = admin::ids::CEditLine;
namespace info_ids = admin::ids::CDeviceInfo;
namespace picker_ids = station::plans::ids::CDialog_AddPlaneDev;
namespace settings_ids = admin::ids::CSetDevice;

using namespace station::window;
using namespace test_support;

using acquisition::groupCode;
using acquisition::kRootCode;
using acquisition::lineCode;
using test_support::libraryBus;

// Declared here because shoot() and the tests above their definitions already use them.
std::vector<std::string> clippedTexts(QWidget* root);
void screenshot(QWidget* w, const std::string& name);

// Each dialog as a person sees it, with nothing cut, also kept with the
// other screenshots.
void shoot(QWidget* w, const std::string& name) {
    // The dialog is brought to its preferred size and pending events are run, so that the layout
    // is settled before widths are measured. Hidden widgets are not measured, so only the page in
    // front is checked.
    w->adjustSize();
    QCoreApplication::processEvents();
    EXPECT_EQ(clippedTexts(w), std::vector<std::string>{}) << name;
    EXPECT_TRUE(saveShot(*w, name + ".png"));
}

// The device settings and edit-line dialogs read their row in the background.
void waitLoaded(QWidget* d) {
    // Accepts just these two dialog types; for any other the ASSERT stops the function before line
    // is dereferenced. As the ASSERT returns only from this function, the calling test goes on
    // with a recorded failure.
    auto* device = dynamic_cast<admin::CSetDevice*>(d);
    auto* line = dynamic_cast<admin::CEditLine*>(d);
    ASSERT_TRUE(device || line) << d->objectName().toStdString();
    ASSERT_TRUE(waitFor([&] { return device ? !device->loading() : !line->loading(); }));
}

// Tests act on window_ as an operator would, and check the outcome in three places: the tree, the
// simulated host (host_) and the database through db_, a session of the test's own. Usually a test
// calls select(), arms whenModal() with what to do in the dialog, then calls runCommand().
class AdminWindow : public ::testing::Test {
protected:
    // The order matters: database, account, message boxes and login have to be in place before the
    // core and window open. The host comes up before them too, so that its port exists when they
    // look for one.
    void SetUp() override {
        qtApp();
        ASSERT_TRUE(libraryBus().available());
        test_support::freshDatabase(db_);
        store::setAccount(test_support::testAccount());
        platform::setMessageBoxes(&boxes_);
        // Full rights let the guarded commands through. RightsWindow replaces this login with
        // limited users.
        users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
        std::filesystem::remove(platform::settingsFilePath());
        const hostsim::HostConfig c = test_support::hostConfig(
            {test_support::logger(5, 25.0, 60.0, "冷柜五"), test_support::logger(7, 25.0, 60.0, "走廊七")}, 1,
            std::chrono::milliseconds(300));
        host_ = std::make_unique<hostsim::Host>(c, platform::portDirectory(), 3);
        ASSERT_TRUE(host_->ok()) << host_->error();

        openWindow();
    }
    // The core over the real bus library and the main window over it, opened
    // on the database as it is.
    void openWindow() {
        // The window holds a reference to the core, so the core is made first. To reopen, reset
        // window_ and then core_ before calling this: assigning core_ under a living window would
        // leave that window with a destroyed core.
        core_ = test_support::libraryBusCore();
        window_ = std::make_unique<CVarnelProRDlg>(*core_, platform::settingsFilePath());
        window_->openWindow();
    }
    void TearDown() override {
        // The window goes before the core it refers to, and the core before the host it talks to.
        // The message box pointer is cleared because boxes_ ends with the fixture.
        window_.reset();
        core_.reset();
        host_.reset();
        platform::setMessageBoxes(nullptr);
        users::clearCurrentLogin();
        store::clearAccount();
    }
    // The window's deletes, search, record count, cloud save and reload
    // run in its background job: their results arrive through the loop.
    void settle() {
        // Call this after such a command and before looking at the tree, the boxes or the
        // database; until then the old state may still show.
        ASSERT_TRUE(waitFor([&] { return !window_->busy(); }));
    }
    // The left click makes the item current and the right click prepares its menu, as on the way
    // to a menu command. The commands that follow act on this item.
    void select(int code) {
        QTreeWidgetItem* item = window_->itemForCode(code);
        ASSERT_NE(item, nullptr) << code;
        window_->leftClick(item);
        window_->rightClick(item);
    }
    // Gives the actions in the order readAudit returns them, so that a test can compare the whole
    // trail and notice an extra row as well as a lost one.
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        for (const store::AuditRow& r : operatorAudit()) out.push_back(r.entry.action);
        return out;
    }
    // Counts returned rows, so pass a select of the rows themselves; "select count(*)" would give
    // 1 whatever the count.
    int count(const std::string& sql) { return static_cast<int>(db_.query(sql).rowCount()); }
    // The audit rows of the operator's changes: without the station's own
    // start and stop and the login of the test's user.
    std::vector<store::AuditRow> operatorAudit() {
        std::vector<store::AuditRow> out;
        for (const store::AuditRow& r : store::readAudit(db_, 0, 4102444800).rows)
            if (r.entry.action != store::audit::kStationStart &&
                r.entry.action != store::audit::kStationStop && r.entry.action != store::audit::kLogin)
                out.push_back(r);
        return out;
    }

    // Members are destroyed in reverse order, so window, core and host would go in the same order
    // as in TearDown.
    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    std::unique_ptr<hostsim::Host> host_;
    std::unique_ptr<station::core::StationCore> core_;
    std::unique_ptr<CVarnelProRDlg> window_;
};

TEST_F(AdminWindow, FromAnEmptyDatabaseToAGroupedLoggerThroughTheMenus) {
    ASSERT_EQ(window_->tree()->topLevelItem(0)->childCount(), 0);

    // 添加线路 on the root item.
    select(kRootCode);
    // whenModal() is armed before runCommand(), because runCommand() returns only after the dialog
    // has closed. The same order holds for the other dialogs in these tests.
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), QString::number(add_line_ids::kDialog));
        child<QLineEdit>(d, add_line_ids::kName)->setText("一号线");
        auto* port = child<QComboBox>(d, add_line_ids::kPort);
        // Nobody chose a port: the simulated host's port 3 is what the dialog offers by itself.
        EXPECT_EQ(port->currentText(), "COM3");
        child<QLineEdit>(d, add_line_ids::kHostAddress)->setText("1");
        shoot(d, "CAddLine");
        child<QPushButton>(d, button_ids::kOk)->click();
    });
    window_->runCommand(ids::kCmdAddLine);
    // On success the streamed part is not evaluated, so front() is not called on the empty list.
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    QTreeWidgetItem* line = window_->itemForCode(lineCode(1));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(0), "一号线");
    // The new line is selected at once, which is why the search below needs no select().
    EXPECT_EQ(window_->selectedCode(), lineCode(1));

    // 扫描设备: the search registers the host's loggers; the reload shows them.
    window_->runCommand(ids::kCmdSearchDevices);
    settle();
    // The search only stores the loggers and raises this flag. reloadTick() is called by hand to
    // take the change up, and the second settle() waits for that reload to reach the tree.
    ASSERT_TRUE(waitFor([&] { return core_->state().lineTableChanged.load(); }));
    core_->reloadTick();
    settle();
    // An item's code is its parent's code plus the device number, so logger 5 is lineCode(1) + 5
    // here and groupCode(101) + 5 once it is in the group.
    ASSERT_NE(window_->itemForCode(lineCode(1) + 5), nullptr);
    ASSERT_NE(window_->itemForCode(lineCode(1) + 7), nullptr);
    EXPECT_EQ(window_->itemForCode(lineCode(1) + 5)->text(0), "冷柜五");

    // 添加分组 on the line item.
    select(lineCode(1));
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), QString::number(add_group_ids::kDialog));
        child<QLineEdit>(d, add_group_ids::kName)->setText("冷库");
        shoot(d, "CAddRoom");
        child<QPushButton>(d, button_ids::kOk)->click();
    });
    window_->runCommand(ids::kCmdAddGroup);
    ASSERT_NE(window_->itemForCode(groupCode(101)), nullptr);
    EXPECT_EQ(window_->itemForCode(groupCode(101))->text(0), "冷库");

    // Logger 5 moves into the group: deleted from the line, added to the
    // group, where it takes its old row back.
    select(lineCode(1) + 5);
    // No answer is scripted, so the confirmation gets the scripted boxes' default, "确定".
    window_->runCommand(ids::kCmdDeleteDevice);
    settle();
    EXPECT_EQ(window_->itemForCode(lineCode(1) + 5), nullptr);
    select(groupCode(101));
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), QString::number(add_device_ids::kDialog));
        child<QLineEdit>(d, add_device_ids::kName)->setText("冷柜五");
        child<QLineEdit>(d, add_device_ids::kNumber)->setText("5");
        shoot(d, "CAddDevice");
        child<QPushButton>(d, button_ids::kOk)->click();
    });
    window_->runCommand(ids::kCmdAddGroupDevice);
    ASSERT_NE(window_->itemForCode(groupCode(101) + 5), nullptr);
    // DeviceEraseSign=0 picks rows in use; a deleted device's row stays in the table with another
    // sign. RoomID 101 shows that the row now belongs to the group.
    EXPECT_EQ(db_.query("select RoomID from Clemvordevicetable where DeviceNumber=5 and DeviceEraseSign=0")
                  .first()
                  .toInt(0),
              101);
    EXPECT_EQ(window_->pageDevices().size(), 1u) << "the page shows the group's one device";

    // The group and line dialogs as a person sees them.
    select(groupCode(101));
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), QString::number(edit_group_ids::kDialog));
        EXPECT_EQ(child<QLineEdit>(d, edit_group_ids::kName)->text(), "冷库");
        child<QLineEdit>(d, edit_group_ids::kName)->setText("一号冷库");
        shoot(d, "CEditRoom");
        child<QPushButton>(d, button_ids::kOk)->click();
    });
    window_->runCommand(ids::kCmdEditGroup);
    EXPECT_EQ(window_->itemForCode(groupCode(101))->text(0), "一号冷库");
    select(lineCode(1));
    // Two hours off: "时间同步" shows both clocks and asks (the script's
    // default answer is "确定").
    host_->setHostClock(hostsim::toDateTime(host_->now() + 7200));
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), QString::number(edit_line_ids::kDialog));
        waitLoaded(d);
        // The button offers to close the port because the line's port is already open.
        EXPECT_EQ(child<QPushButton>(d, edit_line_ids::kPortButton)->text(), "关闭线路串口");
        EXPECT_EQ(child<QComboBox>(d, edit_line_ids::kPort)->currentText(), "COM3");
        EXPECT_FALSE(child<QRadioButton>(d, edit_line_ids::kWired)->isChecked())
            << "a new line's row says wireless";
        EXPECT_FALSE(child<QLineEdit>(d, edit_line_ids::kTcpPort)->isEnabled());
        shoot(d, "CEditLine");
        // The rename comes before the time sync, so the question below must already carry the new
        // name "冷库线".
        child<QLineEdit>(d, edit_line_ids::kName)->setText("冷库线");
        child<QPushButton>(d, edit_line_ids::kRenameButton)->click();
        child<QPushButton>(d, edit_line_ids::kTimeSyncButton)->click();
        child<QPushButton>(d, edit_line_ids::kCloseButton)->click();
    });
    window_->runCommand(ids::kCmdEditLine);
    EXPECT_EQ(window_->itemForCode(lineCode(1))->text(0), "冷库线");
    // The question is the newest box now, as the completion message comes only with the timer. It
    // is copied here because the exact text, clock times included, is needed again for the final
    // list.
    const std::string question = boxes_.texts().back();
    EXPECT_EQ(question.rfind("电脑时间：", 0), 0u) << question;
    EXPECT_NE(question.find("线路 1 冷库线（COM3 地址1）\n主机时间："), std::string::npos) << question;
    // The two clocks are read at slightly different moments: 7200 s reads "2小时", 7199 s reads
    // "1小时59分59秒".
    EXPECT_TRUE(question.find("快2小时") != std::string::npos ||
                question.find("快1小时59分59秒") != std::string::npos)
        << question;
    // Timer 105 posts the clock setting a second later and says so.
    const int clockWrites = host_->state().clockWrites;
    ASSERT_TRUE(waitFor([&] { return boxes_.texts().back() == "时间同步完成!"; }));
    EXPECT_EQ(boxes_.shown().back().caption, "TORLAX");
    // Setting the clock once counts as several writes, so the test asks for at least six more than
    // before rather than for one.
    EXPECT_TRUE(waitFor([&] { return host_->state().clockWrites >= clockWrites + 6; }));
    EXPECT_NE(db_.query("select DownLastTime from Clemvordevicetable where DeviceNumber=7").first().text(0),
              "")
        << "the devices of open lines got now";

    // The grouped logger's limits, from its settings dialog.
    select(groupCode(101) + 5);
    whenModal([&](QWidget* d) {
        waitLoaded(d);
        // The dialog's pages reuse control numbers, so the alarm controls are looked up inside the
        // alarm page and not in the whole dialog.
        QWidget* alarm = child<QWidget>(d, alarm_ids::kDialog);
        child<QTabWidget>(d, settings_ids::kTabs)->setCurrentIndex(1);
        child<QCheckBox>(alarm, alarm_ids::kEnable1)->click();
        child<QLineEdit>(alarm, alarm_ids::kUpper1)->setText("8");
        child<QLineEdit>(alarm, alarm_ids::kLower1)->setText("2");
        auto* set = child<QPushButton>(alarm, alarm_ids::kSetButton);
        set->click();
        // The limits travel to the logger while the dialog is open, and the caption changes when
        // they have arrived. Closing before that could leave the host without them.
        EXPECT_TRUE(waitFor([&] { return set->text() == "设置完成"; })) << set->text().toStdString();
        static_cast<QDialog*>(d)->reject();
    });
    window_->runCommand(ids::kCmdDeviceSettings);
    // The logger keeps tenths: 8 degrees arrive as 80.
    EXPECT_EQ(host_->logger(5)->limits.upper1, 80);

    // The re-added device is logged as an ordinary "添加设备", and the rename and the time sync done
    // in one dialog give two rows.
    EXPECT_EQ(actions(), (std::vector<std::string>{"添加线路", "扫描设备", "添加分组", "删除设备", "添加设备",
                                                   "编辑分组", "修改线路名", "时间同步", "报警设置"}));
    // ... and the steps in the exported trail.
    ASSERT_TRUE(store::writeCredentialFile(test_support::testAccount()));
    const std::string out = test_support::workPath("audit.csv");
    std::ostringstream err;
    ASSERT_EQ(store::runAuditExportCommand(
                  {"--from", "2000-01-01 00:00:00", "--to", "2099-12-31 23:59:59", "--out", out}, err),
              0)
        << err.str();
    std::ifstream f(out, std::ios::binary);
    std::string text;
    std::vector<std::string> lines;
    while (std::getline(f, text)) lines.push_back(platform::fromGbk(text));
    // One header, one station start and the nine changes listed above make 11 lines, so the alarm
    // setting is lines[10].
    ASSERT_EQ(lines.size(), 11u);
    // The file is opened in binary and getline drops only the line feed, so the carriage return of
    // each CRLF stays at the end of the text.
    EXPECT_EQ(lines[0], "时间,用户,操作,对象,原值,新值\r");
    EXPECT_NE(lines[1].find(",,程序启动,监控站,,桌面"), std::string::npos) << lines[1];
    EXPECT_NE(
        lines[10].find(",root,报警设置,设备 1:5 冷柜五,关 0.0..0.0 / 关 0.0..0.0,开 2.0..8.0 / 关 0.0..0.0"),
        std::string::npos)
        << lines[10];
    // The export command needed the stored account; the file is removed so that later tests do not
    // find it.
    store::deleteCredentialFile();
    std::vector<std::string> shown = boxes_.texts();
    // Adding the line, searching, re-adding the device and setting the limits show no box, so they
    // have no entry here.
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "分组添加成功", "该操作将会删除数据库中设备信息和对应的数据记录，确定要删除该设备？",
                         "成功删除设备！", "分组名更新成功", "线路修改成功！", question, "时间同步完成!"}))
        << shown.size();
}

TEST_F(AdminWindow, DeletingALineTakesItsItemAndItsTiles) {
    select(kRootCode);
    whenModal([&](QWidget* d) {
        // A wrong module address is refused and the dialog stays with the input.
        child<QLineEdit>(d, add_line_ids::kName)->setText("试验线");
        // The simulated host answers at address 1, so 9 finds nobody. The refusal goes to the
        // scripted boxes, which return at once, and so it can be checked while the dialog is still
        // open.
        child<QLineEdit>(d, add_line_ids::kHostAddress)->setText("9");
        child<QPushButton>(d, button_ids::kOk)->click();
        EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"模块对应的串口或者地址错误"}));
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(child<QLineEdit>(d, add_line_ids::kName)->text(), "试验线");
        child<QLineEdit>(d, add_line_ids::kHostAddress)->setText("1");
        child<QPushButton>(d, button_ids::kOk)->click();
    });
    window_->runCommand(ids::kCmdAddLine);
    ASSERT_NE(window_->itemForCode(lineCode(1)), nullptr);
    select(lineCode(1));
    // One scripted answer covers one box: the first delete is cancelled, and the second, with the
    // script used up, gets the default confirmation.
    boxes_.script({platform::BoxButton::Cancel});
    window_->runCommand(ids::kCmdDeleteLine);
    ASSERT_NE(window_->itemForCode(lineCode(1)), nullptr) << "Cancel keeps the line";
    window_->runCommand(ids::kCmdDeleteLine);
    settle();
    EXPECT_EQ(window_->itemForCode(lineCode(1)), nullptr);
    // The selected item has gone with its line, so the selection falls back to the root.
    EXPECT_EQ(window_->selectedCode(), kRootCode);
    EXPECT_EQ(boxes_.texts().back(), "成功删除线路");
    EXPECT_EQ(core_->lineTable().lineCount(), 0);
}

// A line of the database with logger 5 of the simulated host.
class DeviceSettingsWindow : public AdminWindow {
protected:
    // Left empty because the line's wired value has to be known before the rows are written. Each
    // test calls start() itself, which runs the base SetUp.
    void SetUp() override {}
    void start(int wired) {
        AdminWindow::SetUp();
        // The base SetUp has opened a window on an empty database. Both objects are closed, the
        // rows are written, and openWindow() makes a core that loads them from the beginning.
        window_.reset();
        core_.reset();
        ASSERT_TRUE(db_.exec(store::schema::createLineTable()));
        ASSERT_TRUE(db_.exec(store::schema::createDeviceTable()));
        ASSERT_TRUE(
            db_.exec("insert into Clemvorlinetable (EraseSign,lineid,lineName,ComType,SerialPortNum,wired,"
                     "ModularAddr,RecordNormal,RecordAlarm,SqlRecord) values (0,1,'一号线',1,3," +
                     std::to_string(wired) + ",1,5,2,1)"));
        ASSERT_TRUE(store::insertDeviceRow(db_, {0, 1, "冷柜五", 5, 10, 8, "2014-01-01 00:00:00", 0}));
        openWindow();
        // The port is opened in the background. Without this wait a dialog could send its command
        // before the line can carry it.
        ASSERT_TRUE(waitFor([&] {
            return core_->lineTable().read(
                [](const acquisition::LineTableData& t) { return t.lines[0].portOpen != 0; });
        }));
        select(lineCode(1) + 5);
    }
};

TEST_F(DeviceSettingsWindow, LimitsAndClockReachTheHost) {
    start(1);
    whenModal([&](QWidget* d) {
        EXPECT_EQ(d->objectName(), QString::number(settings_ids::kDialog));
        waitLoaded(d);
        EXPECT_EQ(d->windowTitle(), " 冷柜五 的设备信息");
        // The pages use the same control numbers: each is looked up in its page.
        QWidget* info = child<QWidget>(d, info_ids::kDialog);
        QWidget* alarm = child<QWidget>(d, alarm_ids::kDialog);
        EXPECT_EQ(child<QLineEdit>(info, info_ids::kName)->text(), "冷柜五");
        EXPECT_EQ(child<QComboBox>(info, info_ids::kProbeType)->currentText(), "温湿度");
        EXPECT_FALSE(child<QLineEdit>(info, info_ids::kAddress)->isEnabled())
            << "the address only on a wireless line";
        shoot(d, "CSetDevice-info");

        // The clock of the line's host.
        child<QPushButton>(info, info_ids::kClockButton)->click();
        EXPECT_TRUE(waitFor([&] { return !boxes_.texts().empty(); }));
        EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"时钟同步成功！"}));
        // The host is new in this test, so the count starts at zero and the one click accounts for
        // these writes.
        EXPECT_GE(host_->state().clockWrites, 6);

        auto* tabs = child<QTabWidget>(d, settings_ids::kTabs);
        tabs->setCurrentIndex(1);
        auto* upper = child<QLineEdit>(alarm, alarm_ids::kUpper1);
        auto* lower = child<QLineEdit>(alarm, alarm_ids::kLower1);
        auto* set = child<QPushButton>(alarm, alarm_ids::kSetButton);
        EXPECT_FALSE(upper->isEnabled()) << "channel 1 is off: its fields too";
        child<QCheckBox>(alarm, alarm_ids::kEnable1)->click();
        EXPECT_TRUE(upper->isEnabled());
        // Takes away the clock message, so that the refusal is the only box left to read.
        boxes_.clear();
        // 70.1 is just above the limit of 70: the dialog names the limit and puts 70.0 into the
        // field, so the click does not go through as typed.
        upper->setText("70.1");
        lower->setText("2");
        set->click();
        EXPECT_EQ(boxes_.shown().back().caption + "|" + boxes_.shown().back().text,
                  "通道一上限|通道一上限最大值为:70");
        EXPECT_EQ(upper->text(), "70.0");
        // 8.55 has more digits than the logger keeps, and each place shows it differently: the
        // host gets 85 tenths, the database keeps 8.55, and the audit row says 8.6. The checks
        // after the dialog cover all three.
        upper->setText("8.55");
        set->click();
        shoot(d, "CSetDevice-alarm");
        EXPECT_TRUE(waitFor([&] { return set->text() == "设置完成"; })) << set->text().toStdString();
        EXPECT_FALSE(set->isEnabled());
        static_cast<QDialog*>(d)->reject();
    });
    window_->runCommand(ids::kCmdDeviceSettings);
    hostsim::Limits l = host_->logger(5)->limits;
    EXPECT_TRUE(l.enable1);
    EXPECT_EQ(l.upper1, 85) << "8.55 goes as 85 tenths";
    EXPECT_EQ(l.lower1, 20);
    store::Row row =
        db_.query("select CHL1Enable,CHL1Upper from Clemvordevicetable where DeviceNumber=5").first();
    EXPECT_EQ(row.toInt(0), 1);
    EXPECT_NEAR(row.toDouble(1), 8.55, 1e-4);
    std::vector<std::string> a = actions();
    // An ASSERT, because the lines below index into the list and would read past the end of a
    // shorter one.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0], "时钟同步");
    EXPECT_EQ(a[1], "报警设置");
    std::vector<store::AuditRow> rows = operatorAudit();
    EXPECT_EQ(rows[1].entry.oldValue, "关 0.0..0.0 / 关 0.0..0.0");
    EXPECT_EQ(rows[1].entry.newValue, "开 2.0..8.6 / 关 0.0..0.0");
}

// "时间同步" with a host two hours ahead, on the real message boxes: the
// question shows both times and the difference with "取消" as its default;
// "取消" leaves the host clock, "确定" sets it and writes the audit row.
TEST_F(DeviceSettingsWindow, TimeSyncAsksWithBothTimesBeforeSettingTheHost) {
    start(1);
    // Kept as a fixed time, so that after "取消" the host's clock can be compared with what it was
    // set to.
    const std::time_t ahead = host_->now() + 7200;
    host_->setHostClock(hostsim::toDateTime(ahead));
    const int writes = host_->state().clockWrites;
    select(lineCode(1));
    platform::QtMessageBoxes qtBoxes;
    platform::setMessageBoxes(&qtBoxes);
    // The questions, answered as they come up: "取消", then "确定".
    std::vector<std::string> asked;
    QTimer answer;
    // The real boxes block until they are answered, but their event loop still runs timers, so a
    // repeating timer plays the operator. While only the edit dialog is modal the cast gives null
    // and the tick does nothing.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        asked.push_back(box->text().toStdString());
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));
        // The number of questions seen so far picks the answer: the first gets "取消" and a picture,
        // later ones get "确定".
        if (asked.size() == 1) {
            EXPECT_EQ(clippedTexts(box), std::vector<std::string>{});
            screenshot(box, "time_sync_question");
            box->button(QMessageBox::Cancel)->click();
        } else {
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(20);
    whenModal([&](QWidget* d) {
        EXPECT_EQ(d->objectName(), QString::number(edit_line_ids::kDialog));
        waitLoaded(d);
        shoot(d, "CEditLine-time-sync");
        child<QPushButton>(d, edit_line_ids::kTimeSyncButton)->click();
        // click() returns only after the box has been answered, so the effects of "取消" can be
        // checked right away without waiting.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(host_->state().clockWrites, writes) << "取消 leaves the host clock";
        // The host's clock runs on during the test, so it may have moved a little from ahead; a
        // clock set to the PC's time would be about 7200 s away.
        EXPECT_LT(std::llabs(static_cast<long long>(hostsim::fromDateTime(host_->hostClock()) - ahead)), 60);
        EXPECT_EQ(actions(), std::vector<std::string>{});
        child<QPushButton>(d, edit_line_ids::kTimeSyncButton)->click();
        EXPECT_EQ(asked.size(), 2u);
        // The completion message comes later through the same interface. The timer is stopped and
        // the scripted boxes are put back first, so that the message is recorded instead of
        // opening a real box with nobody to answer it.
        answer.stop();
        platform::setMessageBoxes(&boxes_);
        child<QPushButton>(d, edit_line_ids::kCloseButton)->click();
    });
    window_->runCommand(ids::kCmdEditLine);
    ASSERT_EQ(asked.size(), 2u);
    for (const std::string& q : asked) {
        EXPECT_EQ(q.rfind("电脑时间：", 0), 0u) << q;
        // Only the first 13 characters of the formatted time are compared, which leaves out the
        // end that changes while the test runs.
        EXPECT_NE(q.find("线路 1 一号线（COM3 地址1）\n主机时间：" +
                         hostsim::formatDateTime(hostsim::toDateTime(ahead)).substr(0, 13)),
                  std::string::npos)
            << q;
        // The host's second is read whole: 7200 s can show as one less.
        EXPECT_TRUE(q.find("快2小时") != std::string::npos || q.find("快1小时59分59秒") != std::string::npos)
            << q;
        EXPECT_NE(q.find("确定将主机时间设为电脑时间？"), std::string::npos) << q;
    }
    // The list can still be empty here, and back() on an empty vector is undefined, hence the test
    // before it.
    ASSERT_TRUE(waitFor([&] { return !boxes_.texts().empty() && boxes_.texts().back() == "时间同步完成!"; }));
    EXPECT_TRUE(waitFor([&] { return host_->state().clockWrites >= writes + 6; }));
    EXPECT_TRUE(waitFor([&] {
        return std::llabs(static_cast<long long>(hostsim::fromDateTime(host_->hostClock()) - host_->now())) <
               60;
    })) << "set to the PC time";
    // Two clicks but one row: the cancelled question leaves no trace in the audit.
    EXPECT_EQ(actions(), std::vector<std::string>{"时间同步"});
}

TEST_F(DeviceSettingsWindow, StopAndStartReachTheLoggerAndColourTheTree) {
    // A wireless line (wired = 0); the other dialog tests above use a wired one.
    start(0);
    whenModal([&](QWidget* d) {
        waitLoaded(d);
        QWidget* info = child<QWidget>(d, info_ids::kDialog);
        auto* stop = child<QRadioButton>(info, info_ids::kStopRadio);
        auto* work = child<QRadioButton>(info, info_ids::kWorkRadio);
        ASSERT_TRUE(stop->isEnabled());
        stop->click();
        // No wait is needed: the click returns when the logger has answered, and both the host and
        // the radio button already show the new state.
        EXPECT_FALSE(host_->logger(5)->recording);
        EXPECT_TRUE(stop->isChecked());
        EXPECT_EQ(child<QLabel>(info, info_ids::kBattery)->text(), "电量足");
        EXPECT_EQ(child<QLabel>(info, info_ids::kVoltage)->text(), "3.600V");
        // The tree changes colour while the dialog is still open, without a reload.
        EXPECT_EQ(window_->itemForCode(lineCode(1) + 5)->foreground(0).color(), QColor(Qt::red));
        work->click();
        EXPECT_TRUE(host_->logger(5)->recording);
        EXPECT_NE(window_->itemForCode(lineCode(1) + 5)->foreground(0).color(), QColor(Qt::red));
        static_cast<QDialog*>(d)->reject();
    });
    window_->runCommand(ids::kCmdDeviceSettings);
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"设备停机成功", "设备启动成功"}));
    // One write for the stop and one for the start, so neither click sent its command twice.
    EXPECT_EQ(host_->logger(5)->recordingWrites, 2);
    EXPECT_EQ(actions(), (std::vector<std::string>{"设备停机", "设备启动"}));
    // The line table is read through a function that gets the data for the length of the call, so
    // the status is copied out as an int instead of keeping a reference.
    EXPECT_EQ(core_->lineTable().read([](const acquisition::LineTableData& t) {
        return static_cast<int>(t.lines[0].devices[0].status);
    }),
              1);
}

// The command → right table through the real window: users logged in through
// "更改用户" at each level, each guarded command enabled or disabled with the
// right it needs, a refused command changing nothing, the audit rows of the
// logins in the database.
class RightsWindow : public AdminWindow {
protected:
    void SetUp() override {
        AdminWindow::SetUp();
        // The window opened by the base SetUp saw an empty database. It is closed, the tables and
        // rows are written, and it is opened again on them at the end.
        window_.reset();
        core_.reset();
        for (const std::string& sql :
             {store::schema::createLineTable(), store::schema::createDeviceTable(),
              store::schema::createRoomTable(), store::schema::createRightsTable(),
              store::schema::createUserTable(),
              store::schema::createRecordTable(acquisition::recordTableNumber(1, 5))})
            ASSERT_TRUE(db_.exec(sql));
        test_support::insertLine(db_, {.lineId = 1, .name = "一号线", .port = 3, .hostAddress = 1});
        test_support::insertGroup(db_, 1, 101, "冷库");
        test_support::insertDevice(db_, {.lineId = 1, .number = 5, .name = "冷柜五", .roomId = 101});
        ASSERT_TRUE(
            db_.exec("insert into Clemvordatatable_1005 (RecordDataTime,CHL1,CHL2) values "
                     "('2026-12-01 10:00:00',4.5,60),('2026-12-01 10:05:00',4.6,61)"));
        for (auto [name, level] : {std::pair{"vera", 0}, std::pair{"alice", 1}})
            ASSERT_EQ(users::addUser({name, "pw", "pw", level}).outcome, users::AddOutcome::Added);
        // Level 0 is vera's and level 1 is alice's. Tests widen alice's rights later by updating
        // the row with User_Right=1.
        ASSERT_TRUE(store::schema::insertDefaultRights(db_, 0));
        ASSERT_TRUE(store::schema::insertDefaultRights(db_, 1));  // 数据查看 only
        // The root login of the base SetUp ends here, so the window opens with nobody logged in
        // and the first changeUser() has no log-out to write.
        users::clearCurrentLogin();
        openWindow();
    }
    // "更改用户" through its dialog.
    void changeUser(const std::string& name, bool typoFirst = false) {
        // Picks the name, types the password and confirms, then checks that the login has really
        // changed. With typoFirst a wrong password is tried first, which also leaves a failed
        // login in the audit trail.
        whenModal([&](QWidget* d) {
            // OK waits for the names and for a check to end.
            auto* ok = child<QPushButton>(d, button_ids::kOk);
            ASSERT_TRUE(waitFor([ok] { return ok->isEnabled(); }));
            auto* names = d->findChild<QComboBox*>();
            names->setCurrentIndex(names->findText(QString::fromStdString(name)));
            if (typoFirst) {
                d->findChild<QLineEdit*>()->setText("wp");
                ok->click();
                // OK is disabled while the password is being checked, so its return marks the end
                // of the check; only then is it certain that the dialog has stayed.
                ASSERT_TRUE(waitFor([ok] { return ok->isEnabled(); }));
                EXPECT_TRUE(d->isVisible()) << "a wrong password keeps the dialog";
            }
            d->findChild<QLineEdit*>()->setText("pw");
            child<QPushButton>(d, button_ids::kOk)->click();
        });
        window_->runCommand(ids::kCmdChangeUser);
        ASSERT_EQ(users::currentUserName(), name);
    }
};

TEST_F(RightsWindow, EachCommandNeedsItsRightAtEachLevel) {
    constexpr const char* kDevice = "需要“设备设置”权限";
    constexpr const char* kDatabase = "需要“数据库管理”权限";
    // vera: 访客 without rights; alice: 用户 with the default row; alice
    // again once her level may set devices and alarms.
    struct Row {
        int command;
        const char* tip;  // when disabled; nullptr for commands needing no right
        bool vera, alice, aliceDevices;
    };
    // The default row of alice's level gives her none of these commands, so her first column
    // equals vera's. With device and alarm rights added, the two database commands stay disabled.
    const Row rows[] = {
        {ids::kCmdAddLine, kDevice, false, false, true},
        {ids::kCmdEditLine, kDevice, false, false, true},
        {ids::kCmdDeleteLine, kDevice, false, false, true},
        {ids::kCmdSearchDevices, kDevice, false, false, true},
        {ids::kCmdAddGroup, kDevice, false, false, true},
        {ids::kCmdEditGroup, kDevice, false, false, true},
        {ids::kCmdDeleteGroup, kDevice, false, false, true},
        {ids::kCmdAddLineDevice, kDevice, false, false, true},
        {ids::kCmdAddGroupDevice, kDevice, false, false, true},
        {ids::kCmdDeleteDevice, kDevice, false, false, true},
        {ids::kCmdDeviceSettings, kDevice, false, false, true},
        {ids::kCmdAddWebServiceLine, kDevice, false, false, true},
        {ids::kCmdDeleteWebServiceLine, kDevice, false, false, true},
        {ids::kCmdAddPlan, kDevice, false, false, true},
        {ids::kCmdDeletePlan, kDevice, false, false, true},
        {ids::kCmdSystemSettings, kDatabase, false, false, false},
        {ids::kCmdMonitorPort, kDatabase, false, false, false},
        {ids::kCmdSystemSet, nullptr, true, true, true},
        {ids::kCmdOwnPassword, nullptr, true, true, true},
        {ids::kCmdChangeUser, nullptr, true, true, true},
        {ids::kCmdCurrentStatus, nullptr, true, true, true},
    };
    // The member pointer selects which user's column to compare. A row with a null tip must be
    // true in all three columns, because the tip is compared as text whenever the column is false.
    auto check = [&](const char* who, bool Row::*column) {
        for (const Row& r : rows) {
            QAction* a = window_->action(r.command);
            ASSERT_NE(a, nullptr) << r.command;
            EXPECT_EQ(a->isEnabled(), r.*column) << who << " " << r.command;
            if (r.*column)
                EXPECT_FALSE(a->toolTip().contains(QStringLiteral("权限"))) << who << " " << r.command;
            else
                EXPECT_EQ(a->toolTip().toStdString(), r.tip) << who << " " << r.command;
        }
    };
    changeUser("vera", true);
    // The status bar shows the level by name: 0 as "访客" and 1 as "用户".
    EXPECT_EQ(window_->statusText(0), "当前用户:vera[访客]");
    check("vera", &Row::vera);
    changeUser("alice");
    EXPECT_EQ(window_->statusText(0), "当前用户:alice[用户]");
    check("alice", &Row::alice);

    // A refused command reached another way changes nothing and says why.
    select(groupCode(101) + 5);
    boxes_.clear();
    // runCommand() does not go through the disabled menu action, so the command has to check the
    // right itself.
    window_->runCommand(ids::kCmdDeleteDevice);
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{kDevice}));
    EXPECT_EQ(count("select * from Clemvordevicetable where DeviceNumber=5 and DeviceEraseSign=0"), 1);
    EXPECT_EQ(count("select * from Clemvordatatable_1005"), 2);

    ASSERT_TRUE(
        db_.exec("update Clemvoruserrighttable set DeviceManagement=1,AlarmSetting=1 where User_Right=1"));
    // The changed rights row takes effect through a new login, so alice logs in once more; the
    // log-out before it appears in the trail.
    changeUser("alice");
    check("alice with 设备设置", &Row::aliceDevices);

    // The logins and log-outs, in order.
    std::vector<std::string> trail;
    // Read directly, because operatorAudit() leaves out logins.
    for (const store::AuditRow& r : store::readAudit(db_, 0, 4102444800).rows)
        if (r.entry.action == store::audit::kLogin || r.entry.action == store::audit::kLogout ||
            r.entry.action == store::audit::kLoginFailed)
            trail.push_back(r.entry.user + " " + r.entry.action);
    // vera's login has no log-out before it, as nobody was logged in. Each later change of user
    // writes the old user's log-out first.
    EXPECT_EQ(trail, (std::vector<std::string>{"vera 登录失败", "vera 登录", "vera 注销", "alice 登录",
                                               "alice 注销", "alice 登录"}));
}

// Deleting a device with readings asks once more; the readings stay unless
// ticked away.
TEST_F(RightsWindow, DeletingADeviceWithRecordsKeepsThemUnlessTicked) {
    // Set directly instead of through the dialog; deleting needs the device right, which neither
    // vera nor alice has by default.
    users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
    select(groupCode(101) + 5);
    // Cancel at the second question keeps everything.
    boxes_.script({platform::BoxButton::Ok, platform::BoxButton::Cancel});
    window_->runCommand(ids::kCmdDeleteDevice);
    settle();
    std::vector<platform::BoxRequest> shown = boxes_.shown();
    // The first box is the usual confirmation. The second comes only because table 1005 holds
    // readings, and names their number, two.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].text.find("该设备有 2 条数据记录"), std::string::npos) << shown[1].text;
    EXPECT_EQ(shown[1].checkBox, "同时删除该设备的全部数据记录（不可恢复）");
    EXPECT_TRUE(shown[1].cancelByDefault);
    EXPECT_EQ(count("select * from Clemvordevicetable where DeviceNumber=5 and DeviceEraseSign=0"), 1);

    // OK without the tick: the device goes, its table stays.
    boxes_.clear();
    // Both questions are confirmed and no tick is scripted, so the check box keeps its unticked
    // state.
    boxes_.script({platform::BoxButton::Ok, platform::BoxButton::Ok});
    window_->runCommand(ids::kCmdDeleteDevice);
    settle();
    EXPECT_EQ(window_->itemForCode(groupCode(101) + 5), nullptr);
    EXPECT_EQ(count("select * from Clemvordevicetable where DeviceNumber=5 and DeviceEraseSign=0"), 0);
    EXPECT_EQ(count("select * from Clemvordatatable_1005"), 2) << "the readings stay";
    EXPECT_EQ(boxes_.texts().back(), "成功删除设备！");
}

TEST_F(RightsWindow, TickingTheReadingsDropsTheTable) {
    users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
    select(groupCode(101) + 5);
    boxes_.script({platform::BoxButton::Ok, platform::BoxButton::Ok});
    // Ticks the check box of the second question; the answers themselves are the same as for
    // keeping the readings.
    boxes_.scriptChecks({true});
    window_->runCommand(ids::kCmdDeleteDevice);
    settle();
    EXPECT_EQ(count("select * from Clemvordevicetable where DeviceNumber=5 and DeviceEraseSign=0"), 0);
    // The query has to fail: an emptied table would still answer with ok and no rows.
    EXPECT_FALSE(db_.query("select * from Clemvordatatable_1005").ok) << "the table is gone";
}

// A mouse click on a line or group item shows that level's tiles, also after
// a device's data page was open.
TEST_F(RightsWindow, AClickOnALineOrGroupShowsItsTiles) {
    // Logger 7 is on the line but in no group, so the group and the line differ in their number of
    // tiles. The window is reopened to load it.
    test_support::insertDevice(db_, {.lineId = 1, .number = 7, .name = "走廊七"});
    window_.reset();
    core_.reset();
    openWindow();
    window_->resize(1366, 768);
    // A real mouse click needs a shown window with laid-out items; select() in the other tests
    // does without.
    window_->show();
    QTreeWidget* tree = window_->tree();
    auto click = [&](int code) {
        QTreeWidgetItem* item = window_->itemForCode(code);
        ASSERT_NE(item, nullptr) << code;
        // An item scrolled out of view has a rectangle outside the viewport, and a click there
        // would miss it. The rectangle is in the viewport's coordinates, so the click goes to the
        // viewport and not to the tree.
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    };
    click(groupCode(101));
    EXPECT_EQ(window_->pageDevices().size(), 1u) << "the group's one logger";
    click(lineCode(1));
    // A line's page includes the loggers in its groups: 5 from group 101 and 7 from the line
    // itself.
    EXPECT_EQ(window_->pageDevices().size(), 2u) << "both loggers of the line";
    click(groupCode(101));
    EXPECT_EQ(window_->pageDevices().size(), 1u);
    click(kRootCode);
    EXPECT_EQ(window_->pageDevices().size(), 2u);
}

// Texts a widget cuts: a label narrower than its text, a field narrower than
// its text or than a few characters, a button narrower than its caption, a
// table whose visible columns need a horizontal scrollbar.
std::vector<std::string> clippedTexts(QWidget* root) {
    // Gives one entry for each cut text, with class, object name, text and width, so a failed
    // comparison with the empty list names the widget. Hidden widgets are skipped: show the window
    // and bring each tab to the front before calling.
    std::vector<std::string> out;
    auto name = [](QWidget* w, const QString& text) {
        return w->metaObject()->className() + std::string(" ") + w->objectName().toStdString() + " \"" +
               text.toStdString() + "\" " + std::to_string(w->width()) + "px";
    };
    for (QLabel* l : root->findChildren<QLabel*>()) {
        // A wrapping label breaks its text to fit, and in rich text (taken to be any text with
        // '<') the tags would be measured too, so neither can be judged by its plain width.
        if (!l->isVisible() || l->wordWrap() || l->text().isEmpty() || l->text().contains('<')) continue;
        // Lines are measured one by one, as a label of several lines only has to be as wide as its
        // longest.
        for (const QString& line : l->text().split('\n'))
            if (l->contentsRect().width() < l->fontMetrics().horizontalAdvance(line))
                out.push_back(name(l, line));
    }
    for (QLineEdit* e : root->findChildren<QLineEdit*>()) {
        // The field inside a combo box is sized by the combo box, so it is left out.
        if (!e->isVisible() || qobject_cast<QComboBox*>(e->parentWidget())) continue;
        // A spin box's own field has no frame of its own.
        const int margins = qobject_cast<QAbstractSpinBox*>(e->parentWidget()) ? 2 : 8;
        const int least = e->fontMetrics().horizontalAdvance(QStringLiteral("测试测试"));
        // The larger of the two needs counts. With four characters taking 48 px, a framed field
        // whose text takes 30 px needs max(48, 30 + 8) = 48, and one whose text takes 60 px needs
        // 68.
        if (e->width() < std::max(least, e->fontMetrics().horizontalAdvance(e->text()) + margins))
            out.push_back(name(e, e->text()));
    }
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        // A button directly inside an item view, such as a table's corner button, belongs to the
        // view and is not a caption to read.
        if (!b->isVisible() || b->text().isEmpty() || qobject_cast<QAbstractItemView*>(b->parentWidget()))
            continue;
        // A push button's hint carries the style's least width; its caption needs less.
        const int needs = qobject_cast<QPushButton*>(b) ? b->fontMetrics().horizontalAdvance(b->text()) + 8
                                                        : b->sizeHint().width();
        // A push button needs its caption plus 8 px. Other buttons need their full size hint,
        // which also has room for the check or radio mark.
        if (b->width() < needs) out.push_back(name(b, b->text()));
    }
    // A scrollbar maximum above 0 means that the columns are wider together than the view.
    for (QTableView* t : root->findChildren<QTableView*>())
        if (t->isVisible() && t->horizontalScrollBar()->maximum() > 0)
            out.push_back(name(t, "scrolls sideways"));
    return out;
}

void screenshot(QWidget* w, const std::string& name) {
    // The pictures need a target directory from the environment. Without it the check fails and
    // nothing is saved, but as the ASSERT returns only from this function the calling test goes
    // on.
    ASSERT_FALSE(test_support::env("TORLAX_SCREENSHOTS").empty());
    EXPECT_TRUE(saveShot(*w, name + ".png")) << name;
}

// A limited user's window and menus, the system configuration's pages, the
// plan's device picker and a message box at both screen sizes: nothing cut.
TEST_F(RightsWindow, NothingIsCutAtEitherScreenSize) {
    // A long line name puts the tree, the tiles and the titles under strain. It is written before
    // the window is reopened, so that the new core loads it.
    ASSERT_TRUE(db_.exec("update Clemvorlinetable set lineName='一号冷库北侧长名称线路' where lineid=1"));
    window_.reset();
    core_.reset();
    openWindow();
    changeUser("alice");
    for (QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        // The size goes into the file names, so the second round does not overwrite the pictures
        // of the first.
        const std::string tag = std::to_string(size.width()) + "x" + std::to_string(size.height());
        window_->resize(size);
        window_->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(clippedTexts(window_.get()), std::vector<std::string>{}) << tag;
        screenshot(window_.get(), "main_limited_user_" + tag);
        for (int code : {lineCode(1), groupCode(101) + 5}) {
            QMenu* m = window_->rightClick(window_->itemForCode(code));
            ASSERT_NE(m, nullptr);
            // popup() shows the menu without blocking, unlike exec(), so the test can take its
            // picture and hide it.
            m->popup(window_->mapToGlobal(QPoint(300, 200)));
            QCoreApplication::processEvents();
            screenshot(m, std::string(code == lineCode(1) ? "line" : "device") + "_menu_limited_user_" + tag);
            m->hide();
        }
        whenModal([&](QWidget* d) {
            // Leaves 100 px of the screen free but never goes above 900x640. Both sizes end at
            // 900x640: 1366x768 would allow 1266x668 and 1920x1080 would allow 1820x980.
            d->resize(std::min(size.width() - 100, 900), std::min(size.height() - 100, 640));
            auto* tabs = d->findChild<QTabWidget*>();
            ASSERT_NE(tabs, nullptr);
            for (int t = 0; t < tabs->count(); ++t) {
                // Only the page in front is visible, and clippedTexts() skips the rest, so each
                // tab is turned up in its turn.
                tabs->setCurrentIndex(t);
                QCoreApplication::processEvents();
                EXPECT_EQ(clippedTexts(d), std::vector<std::string>{}) << tag << " tab " << t;
                screenshot(d, "CSystemSet_tab" + std::to_string(t) + "_limited_user_" + tag);
            }
            // Searches direct children only, so that a button box inside one of the pages is not
            // taken for the dialog's own.
            QPushButton* close = d->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)
                                     ->button(QDialogButtonBox::Close);
            EXPECT_EQ(close->text(), "关闭");
            close->click();
        });
        window_->runCommand(ids::kCmdSystemSet);
    }

    station::plans::CDialog_AddPlaneDev picker({{1, "冷柜五", "一号冷库北侧长名称线路", 5},
                                                {2, "GPRS温湿度记录仪", "GPRS网络服务线路(网络)", 9001}});
    picker.show();
    QCoreApplication::processEvents();
    auto* list = child<QTableWidget>(&picker, picker_ids::kDeviceList);
    // clippedTexts() notices only a table that scrolls sideways. A column too narrow for its text
    // shortens it without a scrollbar, so both text columns are measured here.
    for (int row = 0; row < list->rowCount(); ++row)
        for (int c = 1; c <= 2; ++c)
            EXPECT_GE(list->columnWidth(c),
                      list->fontMetrics().horizontalAdvance(list->item(row, c)->text()) + 8)
                << list->item(row, c)->text().toStdString();
    EXPECT_EQ(clippedTexts(&picker), std::vector<std::string>{});
    screenshot(&picker, "CDialog_AddPlaneDev");

    // A real message box: wide enough for its caption.
    platform::QtMessageBoxes qtBoxes;
    platform::setMessageBoxes(&qtBoxes);
    whenModal([&](QWidget* d) {
        // The caption is drawn by the title bar and not by a widget that could be measured, so the
        // box must be 100 px wider than the caption to leave room for the bar's other parts.
        EXPECT_GE(d->width(), d->fontMetrics().horizontalAdvance(QStringLiteral("TORLAX")) + 100);
        EXPECT_EQ(d->windowTitle(), "TORLAX");
        screenshot(d, "message_box_caption");
        qobject_cast<QMessageBox*>(d)->button(QMessageBox::Ok)->click();
    });
    qtBoxes.show("设备地址必须在，（1-999）之间！", "TORLAX");
    // The exit question: "取消" is the default and Escape's answer.
    whenModal([&](QWidget* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));
        screenshot(d, "exit_question");
        // Escape gives the box's "取消", so the station must still be running after reject()
        // returns.
        QTest::keyClick(d, Qt::Key_Escape);
    });
    window_->reject();  // what Escape on the main window does
    EXPECT_TRUE(core_->running()) << "Escape keeps the station running";
    // The second question of a device with records, with its tick, as shown.
    users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
    window_->rightClick(window_->itemForCode(groupCode(101) + 5));
    // Answers the first question only. The second is left to the timer below, which tells the two
    // apart by the check box.
    whenModal([&](QWidget* d) { qobject_cast<QMessageBox*>(d)->button(QMessageBox::Ok)->click(); });
    // Polled without blocking: the second box opens only once the first has ended.
    QTimer second;
    bool seen = false;
    QObject::connect(&second, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box without a check box is the first question and is not touched here; seen keeps a
        // later tick from handling the second one twice.
        if (!box || !box->checkBox() || seen) return;
        seen = true;
        EXPECT_FALSE(box->checkBox()->isChecked()) << "the readings stay unless ticked";
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        EXPECT_EQ(clippedTexts(box), std::vector<std::string>{});
        screenshot(box, "delete_device_with_records");
        box->button(QMessageBox::Cancel)->click();
    });
    // Started before the command, since the ticks have to arrive while the boxes are open.
    second.start(20);
    window_->runCommand(ids::kCmdDeleteDevice);
    // The second box follows the record count, read in the background.
    EXPECT_TRUE(waitFor([&] { return seen && !window_->busy(); }));
    second.stop();
    EXPECT_TRUE(seen);
    EXPECT_EQ(count("select * from Clemvordevicetable where DeviceNumber=5 and DeviceEraseSign=0"), 1);
    // qtBoxes is a local of this test, so the global pointer goes back to the fixture's boxes
    // before it ends.
    platform::setMessageBoxes(&boxes_);
}

// The cloud switch on the system configuration's cloud page: only with
// 数据库管理, and each switch is an audit row.
TEST_F(RightsWindow, TheCloudSwitchNeedsItsRightAndIsAudited) {
    changeUser("alice");
    whenModal([&](QWidget* d) {
        // Tab 3 is the cloud page. Its check box can be found on a hidden page too, but an
        // operator would have it in front.
        d->findChild<QTabWidget*>()->setCurrentIndex(3);
        auto* upload = child<QCheckBox>(d, cloud_ids::kUpload);
        EXPECT_FALSE(upload->isEnabled());
        EXPECT_EQ(upload->toolTip().toStdString(), "需要“数据库管理”权限");
        static_cast<QDialog*>(d)->reject();
    });
    window_->runCommand(ids::kCmdSystemSet);

    // Only the stored row changes; alice logs in again below to get the new right, and the same
    // check box must then be enabled.
    ASSERT_TRUE(db_.exec("update Clemvoruserrighttable set DatabaseManage=1 where User_Right=1"));
    changeUser("alice");
    whenModal([&](QWidget* d) {
        d->findChild<QTabWidget*>()->setCurrentIndex(3);
        auto* upload = child<QCheckBox>(d, cloud_ids::kUpload);
        ASSERT_TRUE(upload->isEnabled());
        // On and off again: the two clicks give two audit rows with old and new value swapped, and
        // the switch ends as it began.
        upload->click();
        upload->click();
        static_cast<QDialog*>(d)->reject();
    });
    window_->runCommand(ids::kCmdSystemSet);
    // The switch is saved by the window's background job, so the audit rows are complete only
    // after it has ended.
    settle();
    std::vector<std::string> rows;
    for (const store::AuditRow& r : store::readAudit(db_, 0, 4102444800).rows)
        if (r.entry.action == store::audit::kCloudUpload)
            rows.push_back(r.entry.user + "|" + r.entry.action + "|" + r.entry.oldValue + "|" +
                           r.entry.newValue);
    EXPECT_EQ(rows, (std::vector<std::string>{"alice|云平台上传|关|开", "alice|云平台上传|开|关"}));
}

// Pixels of an item's row that are drawn red (the text of a stopped logger).
int redPixels(QTreeWidget* tree, QTreeWidgetItem* item) {
    // Pending repaints are run first; otherwise the picture could still show the colours from
    // before the change.
    QApplication::processEvents();
    const QImage row = tree->viewport()->grab(tree->visualItemRect(item)).toImage();
    int n = 0;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x) {
            const QColor c = row.pixelColor(x, y);
            // Pure red (255,0,0) counts. The pale edge pixels of smoothed text do not: red mixed
            // half and half with white is (255,128,128), above the limit of 90 for green and blue.
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++n;
        }
    return n;
}

// The tree is rebuilt by every reload and change: a stopped logger stays red
// in it, the others keep the view's own colour, and every level stays open.
TEST_F(DeviceSettingsWindow, AStoppedLoggerStaysRedWhenTheTreeIsRebuilt) {
    start(0);
    ASSERT_TRUE(store::insertDeviceRow(db_, {0, 1, "走廊七", 7, 10, 8, "2014-01-01 00:00:00", 0}));
    // Logger 7 was written behind the running core's back, so the reload is what brings it into
    // the tree.
    ASSERT_TRUE(core_->reloadConfiguration());
    const int stopped = lineCode(1) + 5, other = lineCode(1) + 7;
    ASSERT_NE(window_->itemForCode(other), nullptr);
    // Switches logger 5 off or on through its settings dialog, as an operator would, and then
    // moves the selection to the line.
    auto setRecording = [&](int radio) {
        select(stopped);
        whenModal([&, radio](QWidget* d) {
            waitLoaded(d);
            child<QRadioButton>(child<QWidget>(d, info_ids::kDialog), radio)->click();
            static_cast<QDialog*>(d)->reject();
        });
        window_->runCommand(ids::kCmdDeviceSettings);
        select(lineCode(1));  // a selected row is drawn in the selection's colours
    };
    auto red = [&](int code) { return redPixels(window_->tree(), window_->itemForCode(code)); };
    // The count for a logger that is not stopped, taken before anything is red. Icons or smoothing
    // may give it a few red pixels, so the later checks compare with it and not with zero.
    const int plain = red(other);

    setRecording(info_ids::kStopRadio);
    ASSERT_FALSE(host_->logger(5)->recording);
    // Each pass checks the tree and then reloads, so the second and third passes see a tree
    // rebuilt after the stop. The last reload is the one in the saved picture.
    for (const char* step : {"stopped", "after a reload", "after a second reload"}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(window_->itemForCode(stopped)->foreground(0).color(), QColor(Qt::red));
        // The margin of 20 pixels asks for red text, which a stray pixel or two would not give.
        EXPECT_GT(red(stopped), plain + 20);
        // No brush of its own means that the item is drawn in the view's colour; a fixed black
        // would pass a test for "not red" but ignore the palette.
        EXPECT_EQ(window_->itemForCode(other)->foreground(0).style(), Qt::NoBrush);
        EXPECT_EQ(red(other), plain);
        for (int code : {kRootCode, lineCode(1)})
            EXPECT_TRUE(window_->itemForCode(code)->isExpanded()) << code;
        ASSERT_TRUE(core_->reloadConfiguration());
    }
    EXPECT_TRUE(saveShot(*window_, "main_tree_stopped_logger.png"));

    setRecording(info_ids::kWorkRadio);
    ASSERT_TRUE(host_->logger(5)->recording);
    for (const char* step : {"started", "after a reload"}) {
        SCOPED_TRACE(step);
        EXPECT_NE(window_->itemForCode(stopped)->foreground(0).color(), QColor(Qt::red));
        // Back to the same count as the untouched logger, so no red is left in the row itself,
        // whatever colour the item reports.
        EXPECT_EQ(red(stopped), plain);
        ASSERT_TRUE(core_->reloadConfiguration());
    }
    // Only the stop and the start show a box; the reloads in between show none.
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"设备停机成功", "设备启动成功"}));
}

}  // namespace
