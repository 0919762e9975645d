// Each page that reads the database, opened while the server does not
// answer (a socket in front of the fixture's MariaDB that takes connections
// and passes no byte, as a server stopped with SIGSTOP): the window keeps
// running its event loop (a timer fires, paint events arrive) and shows it
// is busy; once the server answers again the page shows the data. Pictures
// of each page busy and loaded go to the screenshots folder.
#include "support/database.h"
#include "support/station_rows.h"
#include "support/wait.h"
#include "support/widgets.h"
#include "widgets/stalling_server.h"

#include "admin/login_state.h"
#include "admin/views/CEditLine.h"
#include "admin/views/CSetDevice.h"
#include "maintenance/monitor_port.h"
#include "maintenance/views/CAddCode.h"
#include "maintenance/views/CSystemData.h"
#include "maintenance/views/CSystemSetting.h"
#include "platform/message_box.h"
#include "platform/profile_file.h"
#include "station/core/page_contexts.h"
#include "station/core/station_core.h"
#include "station/core/station_settings.h"
#include "station/plans/CPlane.h"
#include "station/plans/CPlaneDev.h"
#include "station/plans/plan_store.h"
#include "store/schema.h"
#include "store/tables.h"
#include "widgets/busy_mark.h"

#include <QCheckBox>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

using test_support::child;
using test_support::qtApp;
using test_support::waitFor;

std::string env(const char* name) { return test_support::env(name); }

void screenshot(QWidget* w, const std::string& name) {
    const QPixmap picture = w->grab();
    const std::string dirs[] = {env("TORLAX_TEST_WORK") + "/shots", env("TORLAX_SCREENSHOTS") + "/pages"};
    for (const std::string& dir : dirs) {
        if (dir == "/pages") continue;
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(picture.save(QString::fromStdString(dir + "/" + name + ".png"))) << dir;
    }
}

// Counts the paint events a window gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(o, e);
    }
};

class HungServer : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        test_support::freshDatabase(db_);
        ASSERT_TRUE(store::schema::prepareConfiguration(db_, {}));
        store::setAccount(test_support::testAccount());
        platform::setMessageBoxes(&boxes_);
        users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
        std::filesystem::remove(station::core::settingsFilePath());
        station::core::StationCore::Options o;
        o.runTimers = false;
        core_ = std::make_unique<station::core::StationCore>(std::move(o));
        realSocket_ = env("MYSQL_UNIX_PORT");
        std::filesystem::create_directories(env("TORLAX_TEST_WORK"));
        server_ = std::make_unique<widgets_test::StallingServer>(env("TORLAX_TEST_WORK") + "/stalling.sock",
                                                                 realSocket_);
        ::setenv("MYSQL_UNIX_PORT", server_->path().c_str(), 1);
    }
    void TearDown() override {
        server_->resume();
        ::setenv("MYSQL_UNIX_PORT", realSocket_.c_str(), 1);
        core_.reset();
        platform::setMessageBoxes(nullptr);
        users::clearCurrentLogin();
        store::clearAccount();
        server_.reset();
    }

    // Line 1 with devices 1 and 2 in the database and the line table.
    void devices() {
        test_support::insertLine(db_, {.lineId = 1});
        for (int n = 1; n <= 2; ++n)
            test_support::insertDevice(db_, {.lineId = 1,
                                             .number = n,
                                             .deviceid = n - 1,
                                             .name = "冷库" + std::to_string(n),
                                             .upper1 = 30.5});
        core_->lineTable().write([](acquisition::LineTableData& t) {
            t.lineCount = 1;
            t.lines[0].lineId = 1;
            t.lines[0].lineName = "一号线";
            t.lines[0].port = 3;
            t.lines[0].deviceCount = 2;
            for (int n = 1; n <= 2; ++n) {
                acquisition::DeviceSlot& d = t.lines[0].devices[static_cast<std::size_t>(n - 1)];
                d.number = static_cast<std::uint16_t>(n);
                d.deviceid = n - 1;
                d.deviceLineId = 1;
                d.deviceName = "冷库" + std::to_string(n);
                d.probeType = 4;
                d.status = acquisition::DeviceStatus::Normal;
            }
        });
    }

    admin::AdminContext adminContext() {
        return admin::AdminContext{core_->lineTable(), core_->state(), admin::DirectBus(),
                                   [](platform::Message) { return true; }, "root"};
    }

    // The page `open` builds while the server does not answer: it must keep
    // its event loop running and show `mark` with `off` disabled, then show
    // its data (`loaded`) once the server answers again.
    void stallThenAnswer(const std::string& name, const std::function<QWidget*()>& open,
                         const std::function<bool()>& busy,
                         const std::function<const widgets::BusyMark&()>& mark,
                         const std::function<std::vector<QWidget*>()>& off,
                         const std::function<void()>& loaded) {
        SCOPED_TRACE(name);
        server_->stall();
        const int first = server_->accepted();  // the page's first connection
        PaintCounter counter;
        QWidget* w = nullptr;
        // Ticks and paints counted only while that connection waits for the
        // server: a page that waited on the UI thread would have none then
        // (its client gives up after its time limit before the loop runs).
        int ticks = 0, paints = 0, paintsBefore = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!w || !server_->held(first)) return;
            ++ticks;
            paints += counter.paints - paintsBefore;
            paintsBefore = counter.paints;
            w->update();
        });
        timer.start(30);
        w = open();
        w->installEventFilter(&counter);
        w->show();
        // The page's session reached the server, which answers nothing; the
        // window meanwhile gets its timer and its paint events.
        ASSERT_TRUE(waitFor([&] { return server_->accepted() > first; }, std::chrono::seconds(30)));
        ASSERT_TRUE(waitFor([&] { return ticks >= 5 && paints >= 3; }, std::chrono::seconds(30)))
            << ticks << " ticks, " << paints << " paints while the page's connection waited";
        EXPECT_TRUE(server_->held(first));
        EXPECT_TRUE(busy()) << "the server has not answered: the page must still wait for it";
        EXPECT_TRUE(mark().shown());
        EXPECT_TRUE(mark().note()->isVisible());
        EXPECT_EQ(mark().note()->text().toStdString(), widgets::kReadingText);
        EXPECT_EQ(mark().note()->parentWidget()->cursor().shape(), Qt::BusyCursor);
        for (QWidget* c : off()) EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
        screenshot(w, name + "-busy");

        server_->resume();
        ASSERT_TRUE(waitFor([&] { return !busy(); }, std::chrono::seconds(30)));
        EXPECT_FALSE(mark().shown());
        EXPECT_FALSE(mark().note()->isVisible());
        loaded();
        screenshot(w, name + "-loaded");
        timer.stop();
        w->removeEventFilter(&counter);
    }

    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    std::unique_ptr<station::core::StationCore> core_;
    std::string realSocket_;
    std::unique_ptr<widgets_test::StallingServer> server_;
};

TEST_F(HungServer, SystemSettingsDialog) {
    ASSERT_TRUE(db_.exec("update Clemvorsystrmtable set ServerOpen=1, ServerIP='10.1.2.3', ServerPort=6100"));
    std::unique_ptr<maintenance::CSystemSetting> d;
    stallThenAnswer(
        "CSystemSetting",
        [&] {
            d = std::make_unique<maintenance::CSystemSetting>("TORLAX", [](const std::string&) {});
            return d.get();
        },
        [&] { return d->busy(); }, [&]() -> const widgets::BusyMark& { return d->busyMark(); },
        [&] {
            return std::vector<QWidget*>{child<QPushButton>(d.get(), 1), child<QLineEdit>(d.get(), 1004)};
        },
        [&] {
            EXPECT_TRUE(child<QCheckBox>(d.get(), 1007)->isChecked());
            EXPECT_EQ(child<QLineEdit>(d.get(), 1004)->text(), "10.1.2.3");
            EXPECT_TRUE(child<QLineEdit>(d.get(), 1004)->isEnabled());
            EXPECT_EQ(child<QLineEdit>(d.get(), 1005)->text(), "6100");
            EXPECT_TRUE(child<QPushButton>(d.get(), 1)->isEnabled());
        });
}

TEST_F(HungServer, SystemDataPage) {
    devices();
    std::unique_ptr<maintenance::CSystemData> page;
    stallThenAnswer(
        "CSystemData",
        [&] {
            page = std::make_unique<maintenance::CSystemData>(station::core::maintenanceContext(*core_),
                                                              "某公司");
            page->resize(900, 600);
            return page.get();
        },
        [&] { return page->loading(); }, [&]() -> const widgets::BusyMark& { return page->busyMark(); },
        [&] {
            return std::vector<QWidget*>{child<QPushButton>(page.get(), 1003),
                                         child<QPushButton>(page.get(), 1),
                                         child<QPushButton>(page.get(), 3)};
        },
        [&] {
            ASSERT_EQ(page->list()->rowCount(), 2);
            EXPECT_EQ(page->list()->item(1, 1)->text(), "冷库2");
            EXPECT_FALSE(page->toolDirectory().empty());
            for (int id : {1003, 1, 3}) EXPECT_TRUE(child<QPushButton>(page.get(), id)->isEnabled()) << id;
        });
}

TEST_F(HungServer, MonitorPortDialog) {
    devices();
    ASSERT_EQ(maintenance::storeMachineCode(db_, "2", "AB12345678"), maintenance::CodeOutcome::Stored);
    std::unique_ptr<maintenance::CAddCode> d;
    stallThenAnswer(
        "CAddCode",
        [&] {
            d = std::make_unique<maintenance::CAddCode>(station::core::maintenanceContext(*core_),
                                                        [](int) { return true; });
            return d.get();
        },
        [&] { return d->busy(); }, [&]() -> const widgets::BusyMark& { return d->busyMark(); },
        [&] {
            return std::vector<QWidget*>{child<QPushButton>(d.get(), 1000),
                                         child<QPushButton>(d.get(), 1001)};
        },
        [&] {
            ASSERT_EQ(d->list()->rowCount(), 2);
            EXPECT_EQ(d->list()->item(1, 1)->text(), "AB12345678");
            EXPECT_EQ(d->list()->item(0, 1)->text(), "");
            EXPECT_TRUE(child<QPushButton>(d.get(), 1001)->isEnabled());
        });
}

TEST_F(HungServer, DeviceSettingsDialog) {
    devices();
    auto context = [this] { return adminContext(); };
    std::unique_ptr<admin::CSetDevice> d;
    stallThenAnswer(
        "CSetDevice",
        [&] {
            d = std::make_unique<admin::CSetDevice>(context, [](const admin::DeviceSettings&) {});
            EXPECT_TRUE(d->prepare(100000 + 2, true, true, false));
            return d.get();
        },
        [&] { return d->loading(); }, [&]() -> const widgets::BusyMark& { return d->busyMark(); },
        [&] { return std::vector<QWidget*>{d->tabs()}; },
        [&] {
            EXPECT_EQ(d->windowTitle(), " 冷库2 的设备信息");
            EXPECT_TRUE(d->tabs()->isEnabled());
            EXPECT_EQ(child<QLineEdit>(d->infoPage(), 1003)->text(), "冷库2");
            d->tabs()->setCurrentIndex(1);
            EXPECT_EQ(child<QLineEdit>(d->alarmPage(), 1004)->text(), "30.5") << "the row's limit";
        });

    // A rename while the server does not answer: the page waits, its
    // controls off, and the name is stored once the server answers.
    d->tabs()->setCurrentIndex(0);
    admin::CDeviceInfo* info = d->infoPage();
    server_->stall();
    child<QLineEdit>(info, 1003)->setText("冷库二号");
    child<QPushButton>(info, 1001)->click();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(30);
    ASSERT_TRUE(waitFor([&] { return ticks >= 5; }));
    EXPECT_TRUE(info->busy());
    EXPECT_EQ(info->busyMark().note()->text().toStdString(), widgets::kWritingText);
    EXPECT_FALSE(child<QPushButton>(info, 1001)->isEnabled());
    screenshot(d.get(), "CDeviceInfo-renaming");
    server_->resume();
    ASSERT_TRUE(waitFor([&] { return !info->busy(); }));
    EXPECT_EQ(child<QPushButton>(info, 1001)->text(), "修改成功");
    EXPECT_EQ(db_.query("select DeviceName from Clemvordevicetable where LineID=1 and DeviceNumber=2")
                  .first()
                  .text(0),
              "冷库二号");
    EXPECT_EQ(d->settings().name, "冷库二号");
}

TEST_F(HungServer, EditLineDialog) {
    devices();
    auto context = [this] { return adminContext(); };
    std::unique_ptr<admin::CEditLine> d;
    stallThenAnswer(
        "CEditLine",
        [&] {
            d = std::make_unique<admin::CEditLine>(context, [] {});
            EXPECT_TRUE(d->prepare(1, "一号线"));
            return d.get();
        },
        [&] { return d->loading(); }, [&]() -> const widgets::BusyMark& { return d->busyMark(); },
        [&] {
            return std::vector<QWidget*>{child<QPushButton>(d.get(), 1006), child<QPushButton>(d.get(), 1010),
                                         child<QPushButton>(d.get(), 3)};
        },
        [&] {
            EXPECT_EQ(child<QLineEdit>(d.get(), 1004)->text(), "50000");
            EXPECT_EQ(child<QLineEdit>(d.get(), 1005)->text(), "192.168.1.100");
            EXPECT_EQ(child<QLineEdit>(d.get(), 1009)->text(), "1");
            EXPECT_TRUE(child<QPushButton>(d.get(), 1006)->isEnabled());
            EXPECT_TRUE(child<QPushButton>(d.get(), 2)->isEnabled());
        });
}

TEST_F(HungServer, FloorPlanView) {
    devices();
    const std::string picture = env("TORLAX_TEST_WORK") + "/plan.png";
    {
        QImage img(600, 400, QImage::Format_RGB32);
        img.fill(QColor(240, 240, 230));
        ASSERT_TRUE(img.save(QString::fromStdString(picture)));
    }
    ASSERT_TRUE(station::plans::insertPlan(db_, {1, "一楼", picture}));
    ASSERT_TRUE(station::plans::insertMarker(db_, {1002, "冷库2", 120, 80, 1}));
    platform::ProfileFile(station::core::settingsFilePath()).writeInt("Config", "CurrentPlane", 1);
    QWidget page;
    page.resize(700, 450);
    QListWidget list;
    auto* view = new station::plans::CPlane(*core_, station::core::settingsFilePath(), &page);
    view->setPlanList(&list);
    view->resize(page.size());
    stallThenAnswer(
        "CPlane",
        [&] {
            view->enterPlanView();
            return &page;
        },
        [&] { return view->busy(); }, [&]() -> const widgets::BusyMark& { return view->busyMark(); },
        [] { return std::vector<QWidget*>{}; },
        [&] {
            ASSERT_EQ(list.count(), 1);
            EXPECT_EQ(list.currentItem()->text(), "一楼");
            EXPECT_EQ(view->shownPlan(), 1);
            ASSERT_NE(view->marker(1002), nullptr);
            EXPECT_TRUE(view->marker(1002)->isVisible());
            EXPECT_EQ(view->marker(1002)->pos(), QPoint(120, 80));
        });
}

}  // namespace

// The main window over a server that stops answering: its reload, its
// deletes and its exit. Each command's statement waits in the window's
// background job; the window repaints, its menus open, it can be closed,
// and what the operator asked for is carried out or reported once the
// server answers or fails.
#include "acquisition/device_code.h"
#include "admin/device_admin.h"
#include "admin/line_admin.h"
#include "station/window/CVarnelProRDlg.h"
#include "station/window/window_ids.h"
#include "store/audit.h"
#include "support/fake_bus.h"
#include "support/log_capture.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

namespace {

namespace window_ids = station::window::ids;
using acquisition::deviceCode;
using acquisition::lineCode;

class MainWindowOverHungServer : public HungServer {
protected:
    void SetUp() override {
        HungServer::SetUp();
        devices();
        station::core::StationCore::Options o;
        o.makeBus = [this] { return std::make_unique<test_support::ForwardingBus>(bus_); };
        o.runTimers = false;
        station_ = std::make_unique<station::core::StationCore>(std::move(o));
        window_ =
            std::make_unique<station::window::CVarnelProRDlg>(*station_, station::core::settingsFilePath());
        window_->openWindow();  // the opening reads while the server answers
        if (QDialog* lost = window_->lostDataDialog()) lost->reject();
        window_->showNormal();
        window_->resize(1100, 700);
        ASSERT_NE(window_->itemForCode(deviceCode(lineCode(1), 2)), nullptr);
    }
    void TearDown() override {
        server_->resume();
        window_.reset();
        station_.reset();
        HungServer::TearDown();
    }

    // The server as if it failed: its connections end, the waiting client
    // gets an error at once; a new socket in its place answers again.
    void failServer() {
        server_.reset();
        server_ = std::make_unique<widgets_test::StallingServer>(env("TORLAX_TEST_WORK") + "/stalling.sock",
                                                                 realSocket_);
    }

    // Stalls the server, runs `start` and waits until its statement's
    // connection reached the server; that connection's number.
    int stallAndStart(const std::function<void()>& start) {
        server_->stall();
        const int first = server_->accepted();
        start();
        EXPECT_TRUE(waitFor([&] { return server_->accepted() > first; }, std::chrono::seconds(30)));
        return first;
    }

    // While connection n waits, the window gets timer ticks and paints, shows
    // `note` over the tree's column and has the tree's commands off.
    void expectLiveAndBusy(int n, const char* note) {
        PaintCounter counter;
        window_->installEventFilter(&counter);
        int ticks = 0, paints = 0, before = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!server_->held(n)) return;
            ++ticks;
            paints += counter.paints - before;
            before = counter.paints;
            window_->update();
        });
        timer.start(30);
        EXPECT_TRUE(waitFor([&] { return ticks >= 5 && paints >= 3; }, std::chrono::seconds(30)))
            << ticks << " ticks, " << paints << " paints while the window's connection waited";
        window_->removeEventFilter(&counter);
        EXPECT_TRUE(server_->held(n)) << "the server has not answered";
        EXPECT_TRUE(window_->busy());
        EXPECT_TRUE(window_->busyMark().shown());
        EXPECT_TRUE(window_->busyMark().note()->isVisible());
        EXPECT_EQ(window_->busyMark().note()->text().toStdString(), note);
        EXPECT_EQ(window_->busyMark().note()->parentWidget()->cursor().shape(), Qt::BusyCursor);
        for (int c : {window_ids::kCmdDeleteDevice, window_ids::kCmdDeleteLine, window_ids::kCmdAddLine,
                      window_ids::kCmdSearchDevices, window_ids::kCmdDeviceSettings})
            EXPECT_FALSE(window_->action(c)->isEnabled()) << c;
        EXPECT_TRUE(window_->action(window_ids::kCmdAbout)->isEnabled());
    }

    void select(int code) {
        QTreeWidgetItem* item = window_->itemForCode(code);
        ASSERT_NE(item, nullptr) << code;
        window_->leftClick(item);
        window_->rightClick(item);
    }
    bool erased(int number) {
        return db_.query("select DeviceEraseSign from Clemvordevicetable where LineID=1 and DeviceNumber=" +
                         std::to_string(number))
                   .first()
                   .toInt(0) == 1;
    }

    test_support::FakeBus bus_;
    std::unique_ptr<station::core::StationCore> station_;
    std::unique_ptr<station::window::CVarnelProRDlg> window_;
};

// Reload requests while the server does not answer: the window stays live
// and its menus open; the requests replace each other, so that one reload
// is applied once the server answers, with what the database holds then.
TEST_F(MainWindowOverHungServer, TheReloadTickWaitsInTheBackgroundAndDoesNotPileUp) {
    const int first = stallAndStart([&] {
        station_->state().lineTableChanged.store(true);
        station_->reloadTick();
    });
    expectLiveAndBusy(first, widgets::kReadingText);
    // A device menu opens and shows its commands off.
    QMenu* menu = window_->rightClick(window_->itemForCode(deviceCode(lineCode(1), 2)));
    ASSERT_NE(menu, nullptr);
    menu->popup(window_->mapToGlobal(QPoint(200, 200)));
    EXPECT_TRUE(waitFor([&] { return menu->isVisible(); }));
    screenshot(window_.get(), "CVarnelProRDlg-reloading");
    menu->hide();
    boxes_.clear();
    window_->runCommand(window_ids::kCmdDeleteDevice);
    EXPECT_TRUE(boxes_.texts().empty()) << "a command on the tree waits for the reload";

    // A logger registered meanwhile, and more requests behind the hung one.
    test_support::insertDevice(db_, {.lineId = 1, .number = 3, .deviceid = 2, .name = "冷库3"});
    test_support::LogCapture log;
    for (int i = 0; i < 5; ++i) {
        station_->state().lineTableChanged.store(true);
        station_->reloadTick();
        QCoreApplication::processEvents();
    }
    server_->resume();
    ASSERT_TRUE(waitFor([&] { return !window_->busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(log.count("configuration: "), 1u) << "one reload applied, not six";
    EXPECT_TRUE(log.contains("configuration: 1 lines, 3 devices"));
    EXPECT_FALSE(window_->busyMark().shown());
    ASSERT_NE(window_->itemForCode(deviceCode(lineCode(1), 3)), nullptr);
    EXPECT_EQ(window_->itemForCode(deviceCode(lineCode(1), 3))->text(0), "冷库3");
    EXPECT_TRUE(window_->action(window_ids::kCmdDeleteDevice)->isEnabled());
    screenshot(window_.get(), "CVarnelProRDlg-reloaded");
}

// A device and then a line deleted while the server does not answer: the
// record count and the statements wait, and are carried out once it answers.
TEST_F(MainWindowOverHungServer, DeletesGivenDuringTheHangAreCarriedOutOnceItAnswers) {
    select(deviceCode(lineCode(1), 1));
    const int count = stallAndStart([&] { window_->runCommand(window_ids::kCmdDeleteDevice); });
    expectLiveAndBusy(count, widgets::kReadingText);
    server_->resume();
    ASSERT_TRUE(waitFor([&] { return !window_->busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(boxes_.texts(),
              (std::vector<std::string>{admin::kDeleteDeviceQuestion, admin::kDeviceDeletedText}));
    EXPECT_TRUE(erased(1));
    EXPECT_EQ(window_->itemForCode(deviceCode(lineCode(1), 1)), nullptr);
    EXPECT_EQ(window_->pageDevices().size(), 1u) << "the line's page without it";

    select(lineCode(1));
    boxes_.clear();
    const int write = stallAndStart([&] { window_->runCommand(window_ids::kCmdDeleteLine); });
    expectLiveAndBusy(write, widgets::kWritingText);
    screenshot(window_.get(), "CVarnelProRDlg-deleting");
    EXPECT_NE(window_->itemForCode(lineCode(1)), nullptr) << "the line stays until its delete is done";
    server_->resume();
    ASSERT_TRUE(waitFor([&] { return !window_->busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(boxes_.texts(),
              (std::vector<std::string>{admin::kDeleteLineQuestion, admin::kLineDeletedText}));
    EXPECT_EQ(window_->itemForCode(lineCode(1)), nullptr);
    EXPECT_TRUE(erased(2));
    EXPECT_EQ(station_->lineTable().lineCount(), 0);
}

// A server that fails under a waiting delete: the failure is said and
// nothing changes; a window whose reload hangs still closes, and its
// log-out and stop rows are written once the server answers.
TEST_F(MainWindowOverHungServer, AFailedDeleteIsReportedAndTheWindowClosesDuringTheHang) {
    select(deviceCode(lineCode(1), 2));
    stallAndStart([&] { window_->runCommand(window_ids::kCmdDeleteDevice); });
    failServer();
    ASSERT_TRUE(waitFor([&] { return !window_->busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(boxes_.texts().back(), admin::kDeviceNotDeletedText);
    EXPECT_FALSE(erased(2));
    EXPECT_NE(window_->itemForCode(deviceCode(lineCode(1), 2)), nullptr);

    select(lineCode(1));
    boxes_.clear();
    stallAndStart([&] { window_->runCommand(window_ids::kCmdDeleteLine); });
    failServer();
    ASSERT_TRUE(waitFor([&] { return !window_->busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(boxes_.texts(),
              (std::vector<std::string>{admin::kDeleteLineQuestion, station::core::kNoDatabaseText}));
    EXPECT_NE(window_->itemForCode(lineCode(1)), nullptr);
    EXPECT_EQ(station_->lineTable().lineCount(), 1);

    const int reload = stallAndStart([&] {
        station_->state().lineTableChanged.store(true);
        station_->reloadTick();
    });
    boxes_.clear();
    boxes_.script({platform::BoxButton::Ok});
    window_->close();
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{station::window::kExitQuestion}));
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(station_->running());
    EXPECT_TRUE(server_->held(reload)) << "closed while the server still did not answer";
    server_->resume();
    auto stopped = [&] {
        for (const store::AuditRow& r : store::readAudit(db_, 0, 4102444800).rows)
            if (r.entry.action == store::audit::kStationStop) return true;
        return false;
    };
    EXPECT_TRUE(waitFor(stopped, std::chrono::seconds(30)));
}

}  // namespace
