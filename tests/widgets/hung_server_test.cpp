// Each page that reads the database, opened while the server does not
// answer (a socket in front of the fixture's MariaDB that takes connections
// and passes no byte, as a server stopped with SIGSTOP): the window keeps
// running its event loop (a timer fires, paint events arrive) and shows it
// is busy; once the server answers again the page shows the data. Pictures
// of each page busy and loaded go to the screenshots folder.
#include "support/database.h"
#include "support/page_station.h"
#include "support/station_rows.h"
#include "support/wait.h"
#include "support/widgets.h"
#include "widgets/stalling_server.h"

#include "admin/login.h"
#include "admin/login_state.h"
#include "admin/password_hash.h"
#include "admin/views/CEditLine.h"
#include "admin/views/CSetDevice.h"
#include "admin/views/CUserLogin.h"
#include "admin/views/CUserManage.h"
#include "maintenance/monitor_port.h"
#include "maintenance/views/CAddCode.h"
#include "maintenance/views/CSystemData.h"
#include "maintenance/views/CSystemSetting.h"
#include "network/gprs_line.h"
#include "network/views/m_CDialogAddGPRS.h"
#include "network/web_messages.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "station/core/page_contexts.h"
#include "station/core/station_core.h"
#include "station/plans/CPlane.h"
#include "station/plans/CPlaneDev.h"
#include "station/plans/plan_store.h"
#include "store/audit.h"
#include "store/schema.h"
#include "store/tables.h"
#include "widgets/busy_mark.h"
#include "widgets/ok_cancel_buttons.h"

#include <QCheckBox>
#include <QComboBox>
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

// Runs the event loop until `w` has had 5 timer ticks and 3 paint events
// while `waiting` holds (the page's connection is held by the stalled
// server): a page waiting on the UI thread gets none then, as its client
// gives up after its time limit before the loop runs again. False after
// 30 s; `seen` gets the counts.
bool liveWhile(QWidget* w, const std::function<bool()>& waiting, std::string& seen) {
    PaintCounter counter;
    w->installEventFilter(&counter);
    int ticks = 0, paints = 0, before = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (waiting()) {
            ++ticks;
            paints += counter.paints - before;
            w->update();
        }
        before = counter.paints;
    });
    timer.start(30);
    const bool live = waitFor([&] { return ticks >= 5 && paints >= 3; }, std::chrono::seconds(30));
    w->removeEventFilter(&counter);
    seen = std::to_string(ticks) + " ticks, " + std::to_string(paints) + " paints";
    return live;
}

class HungServer : public test_support::PageStation {
protected:
    void SetUp() override {
        PageStation::SetUp();
        if (HasFatalFailure()) return;
        realSocket_ = env("MYSQL_UNIX_PORT");
        std::filesystem::create_directories(env("TORLAX_TEST_WORK"));
        server_ = std::make_unique<widgets_test::StallingServer>(env("TORLAX_TEST_WORK") + "/stalling.sock",
                                                                 realSocket_);
        ::setenv("MYSQL_UNIX_PORT", server_->path().c_str(), 1);
    }
    void TearDown() override {
        server_->resume();
        ::setenv("MYSQL_UNIX_PORT", realSocket_.c_str(), 1);
        PageStation::TearDown();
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
        QWidget* w = open();
        w->show();
        // The page's session reached the server, which answers nothing; the
        // window meanwhile gets its timer and its paint events.
        ASSERT_TRUE(waitFor([&] { return server_->accepted() > first; }, std::chrono::seconds(30)));
        std::string seen;
        ASSERT_TRUE(liveWhile(
            w, [&] { return server_->held(first); }, seen))
            << seen << " while the page's connection waited";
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
    }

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
    platform::ProfileFile(platform::settingsFilePath()).writeInt("Config", "CurrentPlane", 1);
    QWidget page;
    page.resize(700, 450);
    QListWidget list;
    auto* view = new station::plans::CPlane(*core_, platform::settingsFilePath(), &page);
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

// --- the user pages and the web-service line's save ----------------------

// A fixture with users (root "r", bob "b" at level 1, guest "g" at level 0)
// and a check that a page keeps its event loop running while a statement it
// started waits for the server.
class HungUserPages : public HungServer {
protected:
    void SetUp() override {
        HungServer::SetUp();
        ASSERT_TRUE(db_.exec(store::schema::createUserTable()));
        ASSERT_TRUE(db_.exec(store::schema::createRightsTable()));
        for (auto [name, password, level] : {std::tuple{"root", "r", 2}, {"bob", "b", 1}, {"guest", "g", 0}})
            ASSERT_TRUE(
                db_.execBound("insert into ClemvorUserTable (User_Name,PassWord,User_Right) values(?,?,?)",
                              {name, users::hashPassword(password, 1), level})
                    .has_value());
    }

    // From the moment `w` opens connection `connection` (started just before)
    // until it has had 5 timer ticks and 3 paint events while that connection
    // still waits for the stalled server.
    void expectLiveWhileHeld(QWidget* w, int connection) {
        EXPECT_TRUE(waitFor([&] { return server_->accepted() > connection; }, std::chrono::seconds(30)));
        std::string seen;
        EXPECT_TRUE(liveWhile(
            w, [&] { return server_->held(connection); }, seen))
            << seen << " while the page's connection waited";
        EXPECT_TRUE(server_->held(connection));
    }

    // A new web-service line typed and OK clicked: the login request is posted.
    static void typeLineAndLogIn(network::views::m_CDialogAddGPRS& d) {
        namespace ids = network::views::ids::m_CDialogAddGPRS;
        d.setEditMode(std::nullopt);
        child<QLineEdit>(&d, ids::kAddress)->setText("10.0.0.7");
        child<QLineEdit>(&d, ids::kPort)->setText("8080");
        child<QLineEdit>(&d, ids::kCode)->setText("A01");
        child<QLineEdit>(&d, ids::kUser)->setText("zhang");
        child<QLineEdit>(&d, ids::kPassword)->setText("pw");
        d.show();
        d.okButton()->click();
    }

    std::vector<std::string> auditTrail() {
        std::vector<std::string> out;
        for (const store::AuditRow& r : store::readAudit(db_, 0, 4102444800).rows)
            out.push_back(r.entry.user + "|" + r.entry.action);
        return out;
    }
};

TEST_F(HungUserPages, UserManagePage) {
    std::unique_ptr<users::CUserManage> page;
    auto box = [&](int id) { return child<QCheckBox>(page.get(), id); };
    namespace ids = users::ids::CUserManage;
    stallThenAnswer(
        "CUserManage",
        [&] {
            page = std::make_unique<users::CUserManage>(users::CompanyInfo{"某公司", "http://a.example/"});
            page->resize(620, 360);
            return page.get();
        },
        [&] { return page->busy(); }, [&]() -> const widgets::BusyMark& { return page->busyMark(); },
        [&] {
            return std::vector<QWidget*>{page->userList(), child<QPushButton>(page.get(), ids::kDeleteButton),
                                         child<QPushButton>(page.get(), ids::kAddButton),
                                         box(ids::kDataViewBox)};
        },
        [&] {
            ASSERT_EQ(page->userList()->rowCount(), 2);
            EXPECT_EQ(page->userList()->item(0, 0)->text(), "bob");
            EXPECT_TRUE(box(ids::kDataViewBox)->isChecked()) << "the default row of level 1";
            EXPECT_TRUE(box(ids::kDataViewBox)->isEnabled());
            EXPECT_TRUE(page->userList()->isEnabled());
        });

    // A click stored while the server does not answer: the page stays live,
    // and the change lands once it answers, though the page is closed first.
    server_->stall();
    const int first = server_->accepted();
    box(ids::kAlarmAckBox)->click();
    EXPECT_TRUE(page->busy());
    expectLiveWhileHeld(page.get(), first);
    EXPECT_TRUE(page->busyMark().shown());
    EXPECT_EQ(page->userList()->cursor().shape(), Qt::BusyCursor);
    page->close();
    page.reset();
    server_->resume();
    EXPECT_TRUE(waitFor([&] {
        return db_.query("select AlarmAck from Clemvoruserrighttable where User_Right=1").first().toInt(0) ==
               1;
    }));
}

TEST_F(HungUserPages, LoginDialog) {
    std::unique_ptr<users::CUserLogin> d;
    namespace ids = users::ids::CUserLogin;
    auto ok = [&] { return child<QPushButton>(d.get(), widgets::ids::kOk); };
    stallThenAnswer(
        "CUserLogin",
        [&] {
            d = std::make_unique<users::CUserLogin>();
            d->prepare();
            return d.get();
        },
        [&] { return d->busy(); }, [&]() -> const widgets::BusyMark& { return d->busyMark(); },
        [&] {
            return std::vector<QWidget*>{ok(), d->userList(), d->passwordEdit()};
        },
        [&] {
            ASSERT_EQ(d->userList()->count(), 3);
            EXPECT_EQ(d->userList()->currentText(), "bob");
            EXPECT_TRUE(ok()->isEnabled());
        });

    // A wrong password checked while the server does not answer: the dialog
    // stays live, a second click starts no second check, and once the server
    // answers the refusal counts once.
    users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
    server_->stall();
    int first = server_->accepted();
    d->passwordEdit()->setText("x");
    ok()->click();
    ok()->click();
    emit ok()->clicked();  // even one that reaches the slot
    EXPECT_TRUE(d->busy());
    expectLiveWhileHeld(d.get(), first);
    EXPECT_EQ(d->busyMark().note()->text().toStdString(), widgets::kReadingText);
    EXPECT_FALSE(ok()->isEnabled());
    EXPECT_TRUE(child<QPushButton>(d.get(), widgets::ids::kCancel)->isEnabled());
    screenshot(d.get(), "CUserLogin-checking");
    EXPECT_EQ(server_->accepted(), first + 1) << "one check, one session";
    server_->resume();
    ASSERT_TRUE(waitFor([&] { return !d->busy(); }));
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{users::kWrongPasswordText});
    EXPECT_EQ(auditTrail(), std::vector<std::string>{"bob|登录失败"});
    EXPECT_EQ(d->passwordEdit()->selectedText(), "x");
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(ok()->isEnabled());

    // The right password, and Cancel while the server does not answer: the
    // dialog closes at once and nobody is logged in, neither now nor once
    // the server answers.
    server_->stall();
    first = server_->accepted();
    d->passwordEdit()->setText("b");
    ok()->click();
    expectLiveWhileHeld(d.get(), first);
    child<QPushButton>(d.get(), widgets::ids::kCancel)->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    server_->resume();
    ASSERT_TRUE(waitFor([&] { return !d->busy(); }));
    EXPECT_EQ(users::currentLogin()->name, "root");
    EXPECT_EQ(auditTrail(), std::vector<std::string>{"bob|登录失败"}) << "no login rows";

    // Once more, the server answering: the login and its rows.
    d->prepare();
    d->show();
    ASSERT_TRUE(waitFor([&] { return !d->busy(); }));
    d->passwordEdit()->setText("b");
    ok()->click();
    ASSERT_TRUE(waitFor([&] { return !d->busy(); }));
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(users::currentLogin()->name, "bob");
    EXPECT_EQ(auditTrail(), (std::vector<std::string>{"bob|登录失败", "root|注销", "bob|登录"}));
}

TEST_F(HungUserPages, WebServiceLineSave) {
    std::vector<int> posted;
    network::views::m_CDialogAddGPRS d(core_->lineTable(), [&](platform::Message m) {
        posted.push_back(m.id);
        return true;
    });
    namespace ids = network::views::ids::m_CDialogAddGPRS;
    typeLineAndLogIn(d);
    ASSERT_EQ(posted, std::vector<int>{network::MSG_WEB_LOGIN});

    // The service accepted the login; the line is stored while the server
    // does not answer.
    server_->stall();
    const int first = server_->accepted();
    d.onWebReply(platform::Message(network::MSG_WEB_LOGIN_REPLY, 12, 0));
    EXPECT_TRUE(d.busy());
    expectLiveWhileHeld(&d, first);
    EXPECT_TRUE(d.busyMark().shown());
    EXPECT_EQ(d.busyMark().note()->text().toStdString(), widgets::kWritingText);
    EXPECT_FALSE(d.okButton()->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(&d, ids::kAddress)->isEnabled());
    EXPECT_TRUE(child<QPushButton>(&d, widgets::ids::kCancel)->isEnabled()) << "it can be closed";
    d.okButton()->click();
    EXPECT_EQ(posted.size(), 1u) << "no second login while storing";
    screenshot(&d, "m_CDialogAddGPRS-saving");
    EXPECT_TRUE(boxes_.texts().empty());
    server_->resume();
    ASSERT_TRUE(waitFor([&] { return !d.busy(); }));
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{network::kAddedText});
    EXPECT_EQ(d.result(), QDialog::Accepted);
    std::optional<network::WebLineSettings> line = network::readWebServiceLine(db_);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->userId, 12);
    EXPECT_EQ(line->address, "10.0.0.7");
}

TEST_F(HungUserPages, WebServiceLineSaveFailureKeepsTheDialog) {
    network::views::m_CDialogAddGPRS d(core_->lineTable(), [](platform::Message) { return true; });
    namespace ids = network::views::ids::m_CDialogAddGPRS;
    typeLineAndLogIn(d);
    ASSERT_TRUE(db_.exec("drop table Clemvorlinetable"));
    d.onWebReply(platform::Message(network::MSG_WEB_LOGIN_REPLY, 12, 0));
    ASSERT_TRUE(waitFor([&] { return !d.busy(); }));
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{network::kLineTableUnusableText});
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.okButton()->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(&d, ids::kAddress)->isEnabled());
    EXPECT_EQ(child<QLineEdit>(&d, ids::kAddress)->text(), "10.0.0.7") << "the input as typed";
}

}  // namespace

// ---- The alarm list and the alarm settings page against a server that
// does not answer: both read and write in the background.

#include "acquisition/messages.h"
#include "alarms/alarm_controller.h"
#include "alarms/alarm_sound.h"
#include "alarms/views/CAddSolution.h"
#include "alarms/views/CAlarmAck.h"
#include "alarms/views/CSystemAlarm.h"
#include "store/records.h"
#include "widgets/ok_cancel_buttons.h"

#include <QComboBox>

namespace {

// Plays nothing; says whether it was left open.
class SilentSound final : public alarms::AlarmSound {
public:
    bool open(const std::string&) override { return open_ = true; }
    bool isOpen() const override { return open_; }
    void play() override {}
    void close() override { open_ = false; }

private:
    bool open_ = false;
};

void staysLive(QWidget* w, const std::function<bool()>& waiting) {
    std::string seen;
    EXPECT_TRUE(liveWhile(w, waiting, seen)) << seen;
}

TEST_F(HungServer, AlarmListAndItsAcknowledgement) {
    namespace ack = alarms::ids::CAlarmAck;
    devices();
    ASSERT_TRUE(store::records::createRecordTable(db_, 1002));
    ASSERT_TRUE(
        db_.exec("insert into Clemvordatatable_1002 values "
                 "('2027-01-02 09:00:00',35.0,60.0,0,0,'2',0,'','');"))
        << db_.lastError();
    core_->lineTable().write([](acquisition::LineTableData& t) {
        t.lines[0].devices[1].status = acquisition::DeviceStatus::Alarm;
        t.lines[0].devices[1].alarmRaised = 1;
    });
    SilentSound sound;
    alarms::AlarmController controller(core_->lineTable(), sound, {});
    std::vector<int> posted;
    alarms::AckServices services{core_->lineTable(), core_->state(),
                                 [&](int id) {
                                     posted.push_back(id);
                                     return true;
                                 },
                                 controller};
    std::string note;
    std::unique_ptr<alarms::CAlarmAck> d;
    stallThenAnswer(
        "CAlarmAck",
        [&] {
            d = std::make_unique<alarms::CAlarmAck>(services, 1, 2, note);
            return d.get();
        },
        [&] { return d->busy(); }, [&]() -> const widgets::BusyMark& { return d->busyMark(); },
        [&] { return std::vector<QWidget*>{child<QPushButton>(d.get(), ack::kAckButton)}; },
        [&] {
            ASSERT_EQ(d->list()->rowCount(), 1);
            EXPECT_EQ(d->list()->item(0, 4)->text(), "通道一上限超标  ");
            EXPECT_TRUE(child<QPushButton>(d.get(), ack::kAckButton)->isEnabled());
            EXPECT_TRUE(boxes_.texts().empty());
        });

    // The acknowledgement while the server does not answer: the dialog
    // repaints, says it is writing, and waits for the outcome; the sound a
    // new alarm started meanwhile stops only once it is stored.
    server_->stall();
    sound.open("alarm.wav");
    test_support::whenModal([](QWidget* s) {
        child<QLineEdit>(s, alarms::ids::CAddSolution::kNote)->setText("门已关好");
        child<QPushButton>(s, widgets::ids::kOk)->click();
    });
    const int storing = server_->accepted();
    d->acknowledgeCommand();
    ASSERT_TRUE(waitFor([&] { return server_->accepted() > storing; }, std::chrono::seconds(30)));
    staysLive(d.get(), [&] { return server_->held(storing); });
    EXPECT_TRUE(d->busy());
    EXPECT_EQ(d->busyMark().note()->text().toStdString(), widgets::kWritingText);
    EXPECT_FALSE(child<QPushButton>(d.get(), ack::kAckButton)->isEnabled());
    EXPECT_FALSE(child<QPushButton>(d.get(), ack::kCancelButton)->isEnabled());
    d->reject();  // Esc or the close box
    EXPECT_TRUE(d->isVisible()) << "the outcome is still to be shown";
    EXPECT_TRUE(sound.isOpen());
    EXPECT_TRUE(boxes_.texts().empty()) << "nothing reported before the database answered";
    EXPECT_FALSE(d->acknowledged());
    screenshot(d.get(), "CAlarmAck-acknowledging");
    server_->resume();
    ASSERT_TRUE(waitFor([&] { return !d->busy(); }));
    EXPECT_TRUE(d->acknowledged());
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{alarms::kAcknowledgedText});
    EXPECT_FALSE(sound.isOpen());
    EXPECT_EQ(posted, std::vector<int>{acquisition::MSG_ALARM_OUTPUT_OFF});
    store::Result r = db_.query("select checksign,user_name,checkevent from Clemvordatatable_1002;");
    EXPECT_EQ(r.first().toInt(0), 1);
    EXPECT_EQ(r.first().text(1), "root");
    EXPECT_EQ(r.first().text(2), "门已关好");
    EXPECT_EQ(core_->lineTable().device({0, 1}).status, acquisition::DeviceStatus::Normal);

    // Opened while the server does not answer, the list can be closed.
    server_->stall();
    const int before = server_->accepted();
    auto second = std::make_unique<alarms::CAlarmAck>(services, 1, 2, note);
    second->show();
    ASSERT_TRUE(waitFor([&] { return server_->accepted() > before; }, std::chrono::seconds(30)));
    EXPECT_TRUE(second->busy());
    child<QPushButton>(second.get(), ack::kCancelButton)->click();
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(second->result(), QDialog::Rejected);
    second.reset();  // nothing waits for the read
    server_->resume();
}

TEST_F(HungServer, AlarmSettingsPage) {
    namespace ids = alarms::ids::CSystemAlarm;
    devices();
    ASSERT_TRUE(db_.exec("update Clemvorlinetable set GSMEnable=1,GSMInter=15 where lineid=1;"));
    for (int p = 1; p <= 10; ++p)
        ASSERT_TRUE(
            db_.execBound("insert into Clemvorphonenumtable (PhoneNum,PhoneID,LineID) values (?,?,1);",
                          {p == 1 ? std::string("13800000001") : std::string(), p})
                .has_value());
    SilentSound sound;
    alarms::AlarmController controller(core_->lineTable(), sound, {});
    std::unique_ptr<alarms::CSystemAlarm> page;
    stallThenAnswer(
        "CSystemAlarm",
        [&] {
            page = std::make_unique<alarms::CSystemAlarm>(station::core::alarmPageContext(*core_), controller,
                                                          [] {});
            page->resize(560, 470);
            return page.get();
        },
        [&] { return page->busy(); }, [&]() -> const widgets::BusyMark& { return page->busyMark(); },
        [&] {
            return std::vector<QWidget*>{child<QPushButton>(page.get(), ids::kSmsButton),
                                         child<QPushButton>(page.get(), ids::kAddPhoneButton),
                                         child<QPushButton>(page.get(), ids::kRenameButton),
                                         child<QCheckBox>(page.get(), ids::kSmsOn)};
        },
        [&] {
            EXPECT_TRUE(child<QCheckBox>(page.get(), ids::kSmsOn)->isChecked());
            EXPECT_EQ(child<QLineEdit>(page.get(), ids::kSmsInterval)->text(), "15");
            EXPECT_EQ(child<QLineEdit>(page.get(), ids::kLineName)->text(), "一号线");
            EXPECT_EQ(child<QTableWidget>(page.get(), ids::kPhones)->item(0, 1)->text(), "13800000001");
            for (int id : {ids::kSmsButton, ids::kAddPhoneButton, ids::kRenameButton})
                EXPECT_TRUE(child<QPushButton>(page.get(), id)->isEnabled()) << id;
            EXPECT_TRUE(boxes_.texts().empty());
        });

    // A rename and the SMS switch while the server does not answer: both
    // wait in order, the page live, and both are stored once it answers.
    server_->stall();
    const int renaming = server_->accepted();
    child<QLineEdit>(page.get(), ids::kLineName)->setText("冷库线");
    child<QPushButton>(page.get(), ids::kRenameButton)->click();
    child<QCheckBox>(page.get(), ids::kSmsOn)->click();  // off
    ASSERT_TRUE(waitFor([&] { return server_->accepted() > renaming; }, std::chrono::seconds(30)));
    staysLive(page.get(), [&] { return server_->held(renaming); });
    EXPECT_TRUE(page->busy());
    EXPECT_EQ(page->busyMark().note()->text().toStdString(), widgets::kWritingText);
    EXPECT_FALSE(child<QPushButton>(page.get(), ids::kRenameButton)->isEnabled());
    EXPECT_FALSE(child<QComboBox>(page.get(), ids::kLines)->isEnabled());
    EXPECT_TRUE(boxes_.texts().empty());
    screenshot(page.get(), "CSystemAlarm-writing");
    server_->resume();
    ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{alarms::kRenamedText});
    EXPECT_EQ(db_.query("select lineName from Clemvorlinetable where lineid=1;").first().text(0), "冷库线");
    EXPECT_EQ(core_->lineTable().read([](const acquisition::LineTableData& t) { return t.line(0).lineName; }),
              "冷库线");
    EXPECT_EQ(db_.query("select GMS from Clemvoralarmdevicetable;").first().toInt(0), 0);
    EXPECT_TRUE(child<QPushButton>(page.get(), ids::kRenameButton)->isEnabled());

    // Choosing a line while the server does not answer, then closing the
    // page: nothing waits for the read.
    server_->stall();
    const int before = server_->accepted();
    page->selectLine(0);
    ASSERT_TRUE(waitFor([&] { return server_->accepted() > before; }, std::chrono::seconds(30)));
    EXPECT_TRUE(page->busy());
    page->close();
    EXPECT_FALSE(page->isVisible());
    page.reset();
    server_->resume();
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
        window_ = std::make_unique<station::window::CVarnelProRDlg>(*station_, platform::settingsFilePath());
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
        std::string seen;
        EXPECT_TRUE(liveWhile(
            window_.get(), [&] { return server_->held(n); }, seen))
            << seen << " while the window's connection waited";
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
