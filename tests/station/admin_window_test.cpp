// A new user's way from an empty database, in the desktop station: add a
// line on a simulated port, search it, make a group and put a logger in it,
// through the main window's menus and the dialogs, with the real bus library
// and hostsim. Leaves a picture of each dialog in the test's work directory.
#include "station/station_test_support.h"

#include "acquisition/fake_bus.h"
#include "acquisition/library_bus.h"
#include "library_bus_once.h"
#include "core/core_test_support.h"
#include "hostsim_configs.h"
#include "station/core/station_core.h"
#include "station/core/station_settings.h"
#include "station/window/CVarnelProRDlg.h"
#include "station/window/tree_codes.h"
#include "station/window/window_ids.h"

#include "admin/login_state.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/gbk.h"
#include "store/audit.h"
#include "store/audit_export.h"
#include "store/credential_file.h"
#include "store/schema.h"
#include "store/tables.h"

#include "acquisition/messages.h"
#include "store/device_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace station::window;
using namespace station_test;

using test_support::libraryBus;

void shoot(QWidget* w, const std::string& name) {
    const char* dir = std::getenv("TORLAX_TEST_WORK");
    ASSERT_NE(dir, nullptr);
    w->adjustSize();
    EXPECT_TRUE(w->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png")));
}

class AdminWindow : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        ASSERT_TRUE(libraryBus().available());
        store_test::freshDatabase(db_);
        store::setAccount(store_test::testAccount());
        platform::setMessageBoxes(&boxes_);
        users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
        std::filesystem::remove(station::core::settingsFilePath());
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
        station::core::StationCore::Options o;
        o.makeBus = [] { return std::make_unique<acqtest::ForwardingBus>(libraryBus()); };
        o.runTimers = false;
        core_ = std::make_unique<station::core::StationCore>(std::move(o));
        window_ = std::make_unique<CVarnelProRDlg>(*core_, station::core::settingsFilePath());
        window_->openWindow();
    }
    void TearDown() override {
        window_.reset();
        core_.reset();
        host_.reset();
        platform::setMessageBoxes(nullptr);
        users::clearCurrentLogin();
        store::clearAccount();
    }
    void select(int code) {
        QTreeWidgetItem* item = window_->itemForCode(code);
        ASSERT_NE(item, nullptr) << code;
        window_->leftClick(item);
        window_->rightClick(item);
    }
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        for (const store::AuditRow& r : store::readAudit(db_, 0, 4102444800).rows) out.push_back(r.entry.action);
        return out;
    }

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
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), "151");
        child<QLineEdit>(d, 1003)->setText("一号线");
        auto* port = child<QComboBox>(d, 1058);
        EXPECT_EQ(port->currentText(), "COM3");
        child<QLineEdit>(d, 1007)->setText("1");
        shoot(d, "CAddLine");
        child<QPushButton>(d, 1)->click();
    });
    window_->runCommand(ids::kCmdAddLine);
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    QTreeWidgetItem* line = window_->itemForCode(lineCode(1));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(0), "一号线");
    EXPECT_EQ(window_->selectedCode(), lineCode(1));

    // 扫描设备: the search registers the host's loggers; the reload shows them.
    window_->runCommand(ids::kCmdSearchDevices);
    ASSERT_TRUE(waitFor([&] { return core_->state().lineTableChanged.load(); }));
    core_->reloadTick();
    ASSERT_NE(window_->itemForCode(lineCode(1) + 5), nullptr);
    ASSERT_NE(window_->itemForCode(lineCode(1) + 7), nullptr);
    EXPECT_EQ(window_->itemForCode(lineCode(1) + 5)->text(0), "冷柜五");

    // 添加分组 on the line item.
    select(lineCode(1));
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), "184");
        child<QLineEdit>(d, 1003)->setText("冷库");
        shoot(d, "CAddRoom");
        child<QPushButton>(d, 1)->click();
    });
    window_->runCommand(ids::kCmdAddGroup);
    ASSERT_NE(window_->itemForCode(groupCode(101)), nullptr);
    EXPECT_EQ(window_->itemForCode(groupCode(101))->text(0), "冷库");

    // Logger 5 moves into the group: deleted from the line, added to the
    // group, where it takes its old row back.
    select(lineCode(1) + 5);
    window_->runCommand(ids::kCmdDeleteDevice);
    EXPECT_EQ(window_->itemForCode(lineCode(1) + 5), nullptr);
    select(groupCode(101));
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), "155");
        child<QLineEdit>(d, 1003)->setText("冷柜五");
        child<QLineEdit>(d, 1004)->setText("5");
        shoot(d, "CAddDevice");
        child<QPushButton>(d, 1)->click();
    });
    window_->runCommand(ids::kCmdAddGroupDevice);
    ASSERT_NE(window_->itemForCode(groupCode(101) + 5), nullptr);
    EXPECT_EQ(db_.query("select RoomID from Clemvordevicetable where DeviceNumber=5 and DeviceEraseSign=0").first().toInt(0),
              101);
    EXPECT_EQ(window_->pageDevices().size(), 1u) << "the page shows the group's one device";

    // The group and line dialogs as a person sees them.
    select(groupCode(101));
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), "183");
        EXPECT_EQ(child<QLineEdit>(d, 1003)->text(), "冷库");
        child<QLineEdit>(d, 1003)->setText("一号冷库");
        shoot(d, "CEditRoom");
        child<QPushButton>(d, 1)->click();
    });
    window_->runCommand(ids::kCmdEditGroup);
    EXPECT_EQ(window_->itemForCode(groupCode(101))->text(0), "一号冷库");
    select(lineCode(1));
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), "156");
        EXPECT_EQ(child<QPushButton>(d, 1000)->text(), "关闭线路串口");
        EXPECT_EQ(child<QComboBox>(d, 1058)->currentText(), "COM3");
        EXPECT_FALSE(child<QRadioButton>(d, 1032)->isChecked()) << "a new line's row says wireless";
        EXPECT_FALSE(child<QLineEdit>(d, 1004)->isEnabled());
        shoot(d, "CEditLine");
        child<QLineEdit>(d, 1003)->setText("冷库线");
        child<QPushButton>(d, 1006)->click();
        child<QPushButton>(d, 3)->click();
        child<QPushButton>(d, 2)->click();
    });
    window_->runCommand(ids::kCmdEditLine);
    EXPECT_EQ(window_->itemForCode(lineCode(1))->text(0), "冷库线");
    // Timer 105 posts the clock setting a second later and says so.
    const int clockWrites = host_->state().clockWrites;
    ASSERT_TRUE(waitFor([&] { return boxes_.texts().back() == "时间同步完成!"; }));
    EXPECT_EQ(boxes_.shown().back().caption, "TORLAX");
    EXPECT_TRUE(waitFor([&] { return host_->state().clockWrites >= clockWrites + 6; }));
    EXPECT_NE(db_.query("select DownLastTime from Clemvordevicetable where DeviceNumber=7").first().text(0),
              "") << "the devices of open lines got now";

    // The grouped logger's limits, from its settings dialog.
    select(groupCode(101) + 5);
    whenModal([&](QWidget* d) {
        QWidget* alarm = child<QWidget>(d, 146);
        child<QTabWidget>(d, 1001)->setCurrentIndex(1);
        child<QCheckBox>(alarm, 1007)->click();
        child<QLineEdit>(alarm, 1004)->setText("8");
        child<QLineEdit>(alarm, 1006)->setText("2");
        auto* set = child<QPushButton>(alarm, 1000);
        set->click();
        EXPECT_TRUE(waitFor([&] { return set->text() == "设置完成"; })) << set->text().toStdString();
        static_cast<QDialog*>(d)->reject();
    });
    window_->runCommand(ids::kCmdDeviceSettings);
    EXPECT_EQ(host_->logger(5)->limits.upper1, 80);

    EXPECT_EQ(actions(), (std::vector<std::string>{"添加线路", "扫描设备", "添加分组", "删除设备", "添加设备",
                                                    "编辑分组", "修改线路名", "时间同步", "报警设置"}));
    // ... and the steps in the exported trail.
    ASSERT_TRUE(store::writeCredentialFile(store_test::testAccount()));
    const std::string out = std::string(std::getenv("TORLAX_TEST_WORK")) + "/audit.csv";
    std::ostringstream err;
    ASSERT_EQ(store::runAuditExportCommand({"--from", "2000-01-01 00:00:00", "--to", "2099-12-31 23:59:59", "--out", out},
                                           err),
              0)
        << err.str();
    std::ifstream f(out, std::ios::binary);
    std::string text;
    std::vector<std::string> lines;
    while (std::getline(f, text)) lines.push_back(platform::fromGbk(text));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "时间,用户,操作,对象,原值,新值\r");
    EXPECT_NE(lines[9].find(",root,报警设置,设备 1:5 冷柜五,关 0.0..0.0 / 关 0.0..0.0,开 2.0..8.0 / 关 0.0..0.0"),
              std::string::npos)
        << lines[9];
    store::deleteCredentialFile();
    std::vector<std::string> shown = boxes_.texts();
    EXPECT_EQ(shown, (std::vector<std::string>{"分组添加成功", "该操作将会删除数据库中设备信息和对应的数据记录，确定要删除该设备？",
                                                "成功删除设备！", "分组名更新成功", "线路修改成功！", "时间同步完成!"}))
        << shown.size();
}

TEST_F(AdminWindow, DeletingALineTakesItsItemAndItsTiles) {
    select(kRootCode);
    whenModal([&](QWidget* d) {
        // A wrong module address is refused and the dialog stays with the input.
        child<QLineEdit>(d, 1003)->setText("试验线");
        child<QLineEdit>(d, 1007)->setText("9");
        child<QPushButton>(d, 1)->click();
        EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"模块对应的串口或者地址错误"}));
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(child<QLineEdit>(d, 1003)->text(), "试验线");
        child<QLineEdit>(d, 1007)->setText("1");
        child<QPushButton>(d, 1)->click();
    });
    window_->runCommand(ids::kCmdAddLine);
    ASSERT_NE(window_->itemForCode(lineCode(1)), nullptr);
    select(lineCode(1));
    boxes_.script({platform::BoxButton::Cancel});
    window_->runCommand(ids::kCmdDeleteLine);
    ASSERT_NE(window_->itemForCode(lineCode(1)), nullptr) << "Cancel keeps the line";
    window_->runCommand(ids::kCmdDeleteLine);
    EXPECT_EQ(window_->itemForCode(lineCode(1)), nullptr);
    EXPECT_EQ(window_->selectedCode(), kRootCode);
    EXPECT_EQ(boxes_.texts().back(), "成功删除线路");
    EXPECT_EQ(core_->lineTable().lineCount(), 0);
}

// A line of the database with logger 5 of the simulated host.
class DeviceSettingsWindow : public AdminWindow {
protected:
    void SetUp() override {}
    void start(int wired) {
        AdminWindow::SetUp();
        window_.reset();
        core_.reset();
        ASSERT_TRUE(db_.exec(store::schema::createLineTable()));
        ASSERT_TRUE(db_.exec(store::schema::createDeviceTable()));
        ASSERT_TRUE(db_.exec("insert into Clemvorlinetable (EraseSign,lineid,lineName,ComType,SerialPortNum,wired,"
                             "ModularAddr,RecordNormal,RecordAlarm,SqlRecord) values (0,1,'一号线',1,3," +
                             std::to_string(wired) + ",1,5,2,1)"));
        ASSERT_TRUE(store::insertDeviceRow(db_, {0, 1, "冷柜五", 5, 10, 8, "2014-01-01 00:00:00", 0}));
        openWindow();
        ASSERT_TRUE(waitFor([&] {
            return core_->lineTable().read([](const acquisition::LineTableData& t) { return t.lines[0].portOpen != 0; });
        }));
        select(lineCode(1) + 5);
    }
};

TEST_F(DeviceSettingsWindow, LimitsAndClockReachTheHost) {
    start(1);
    whenModal([&](QWidget* d) {
        EXPECT_EQ(d->objectName(), "144");
        EXPECT_EQ(d->windowTitle(), " 冷柜五 的设备信息");
        // The pages use the same control numbers: each is looked up in its page.
        QWidget* info = child<QWidget>(d, 145);
        QWidget* alarm = child<QWidget>(d, 146);
        EXPECT_EQ(child<QLineEdit>(info, 1003)->text(), "冷柜五");
        EXPECT_EQ(child<QComboBox>(info, 1005)->currentText(), "温湿度");
        EXPECT_FALSE(child<QLineEdit>(info, 1004)->isEnabled()) << "the address only on a wireless line";
        shoot(d, "CSetDevice-info");

        // The clock of the line's host.
        child<QPushButton>(info, 1000)->click();
        EXPECT_TRUE(waitFor([&] { return !boxes_.texts().empty(); }));
        EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"时钟同步成功！"}));
        EXPECT_GE(host_->state().clockWrites, 6);

        auto* tabs = child<QTabWidget>(d, 1001);
        tabs->setCurrentIndex(1);
        auto* upper = child<QLineEdit>(alarm, 1004);
        auto* lower = child<QLineEdit>(alarm, 1006);
        auto* set = child<QPushButton>(alarm, 1000);
        EXPECT_FALSE(upper->isEnabled()) << "channel 1 is off: its fields too";
        child<QCheckBox>(alarm, 1007)->click();
        EXPECT_TRUE(upper->isEnabled());
        boxes_.clear();
        upper->setText("70.1");
        lower->setText("2");
        set->click();
        EXPECT_EQ(boxes_.shown().back().caption + "|" + boxes_.shown().back().text, "通道一上限|通道一上限最大值为:70");
        EXPECT_EQ(upper->text(), "70.0");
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
    store::Row row = db_.query("select CHL1Enable,CHL1Upper from Clemvordevicetable where DeviceNumber=5").first();
    EXPECT_EQ(row.toInt(0), 1);
    EXPECT_NEAR(row.toDouble(1), 8.55, 1e-4);
    std::vector<std::string> a = actions();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0], "时钟同步");
    EXPECT_EQ(a[1], "报警设置");
    store::AuditRows rows = store::readAudit(db_, 0, 4102444800);
    EXPECT_EQ(rows.rows[1].entry.oldValue, "关 0.0..0.0 / 关 0.0..0.0");
    EXPECT_EQ(rows.rows[1].entry.newValue, "开 2.0..8.6 / 关 0.0..0.0");
}

TEST_F(DeviceSettingsWindow, StopAndStartReachTheLoggerAndColourTheTree) {
    start(0);
    whenModal([&](QWidget* d) {
        QWidget* info = child<QWidget>(d, 145);
        auto* stop = child<QRadioButton>(info, 1030);
        auto* work = child<QRadioButton>(info, 1094);
        ASSERT_TRUE(stop->isEnabled());
        stop->click();
        EXPECT_FALSE(host_->logger(5)->recording);
        EXPECT_TRUE(stop->isChecked());
        EXPECT_EQ(child<QLabel>(info, 1045)->text(), "电量足");
        EXPECT_EQ(child<QLabel>(info, 1043)->text(), "3.600V");
        EXPECT_EQ(window_->itemForCode(lineCode(1) + 5)->foreground(0).color(), QColor(Qt::red));
        work->click();
        EXPECT_TRUE(host_->logger(5)->recording);
        EXPECT_NE(window_->itemForCode(lineCode(1) + 5)->foreground(0).color(), QColor(Qt::red));
        static_cast<QDialog*>(d)->reject();
    });
    window_->runCommand(ids::kCmdDeviceSettings);
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"设备停机成功", "设备启动成功"}));
    EXPECT_EQ(host_->logger(5)->recordingWrites, 2);
    EXPECT_EQ(actions(), (std::vector<std::string>{"设备停机", "设备启动"}));
    EXPECT_EQ(core_->lineTable().read([](const acquisition::LineTableData& t) {
                  return static_cast<int>(t.lines[0].devices[0].status);
              }),
              1);
}

// Pixels of an item's row that are drawn red (the text of a stopped logger).
int redPixels(QTreeWidget* tree, QTreeWidgetItem* item) {
    QApplication::processEvents();
    const QImage row = tree->viewport()->grab(tree->visualItemRect(item)).toImage();
    int n = 0;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x) {
            const QColor c = row.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++n;
        }
    return n;
}

// The tree is rebuilt by every reload and change: a stopped logger stays red
// in it, the others keep the view's own colour, and every level stays open.
TEST_F(DeviceSettingsWindow, AStoppedLoggerStaysRedWhenTheTreeIsRebuilt) {
    start(0);
    ASSERT_TRUE(store::insertDeviceRow(db_, {0, 1, "走廊七", 7, 10, 8, "2014-01-01 00:00:00", 0}));
    ASSERT_TRUE(core_->reloadConfiguration());
    const int stopped = lineCode(1) + 5, other = lineCode(1) + 7;
    ASSERT_NE(window_->itemForCode(other), nullptr);
    auto setRecording = [&](int radio) {
        select(stopped);
        whenModal([&, radio](QWidget* d) {
            child<QRadioButton>(child<QWidget>(d, 145), radio)->click();
            static_cast<QDialog*>(d)->reject();
        });
        window_->runCommand(ids::kCmdDeviceSettings);
        select(lineCode(1));  // a selected row is drawn in the selection's colours
    };
    auto red = [&](int code) { return redPixels(window_->tree(), window_->itemForCode(code)); };
    const int plain = red(other);

    setRecording(1030);
    ASSERT_FALSE(host_->logger(5)->recording);
    for (const char* step : {"stopped", "after a reload", "after a second reload"}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(window_->itemForCode(stopped)->foreground(0).color(), QColor(Qt::red));
        EXPECT_GT(red(stopped), plain + 20);
        EXPECT_EQ(window_->itemForCode(other)->foreground(0).style(), Qt::NoBrush);
        EXPECT_EQ(red(other), plain);
        for (int code : {kRootCode, lineCode(1)})
            EXPECT_TRUE(window_->itemForCode(code)->isExpanded()) << code;
        ASSERT_TRUE(core_->reloadConfiguration());
    }
    EXPECT_TRUE(window_->grab().save(
        QString::fromStdString(store_test::env("TORLAX_TEST_WORK") + "/main_tree_stopped_logger.png")));

    setRecording(1094);
    ASSERT_TRUE(host_->logger(5)->recording);
    for (const char* step : {"started", "after a reload"}) {
        SCOPED_TRACE(step);
        EXPECT_NE(window_->itemForCode(stopped)->foreground(0).color(), QColor(Qt::red));
        EXPECT_EQ(red(stopped), plain);
        ASSERT_TRUE(core_->reloadConfiguration());
    }
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"设备停机成功", "设备启动成功"}));
}

}  // namespace
