// The maintenance dialogs offscreen against the fixture's server: the
// lost-data dialog on the fake clock, the system data page (download in
// batches, rights, staging switch, backup and restore with its console,
// printing to a PDF file) and the system settings dialog.
#include "support/environment.h"
#include "support/page_station.h"
#include "support/station_rows.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "maintenance/backup_file.h"
#include "maintenance/views/CAddCode.h"
#include "maintenance/views/CLoadLostRecord.h"
#include "maintenance/views/CSystemData.h"
#include "maintenance/views/CSystemSetting.h"
#include "maintenance/views/realtime_report.h"
#include "maintenance/views/tool_console.h"

#include "admin/login_state.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "station/core/page_contexts.h"
#include "station/core/station_core.h"
#include "store/schema.h"
#include "store/tables.h"
#include "widgets/ok_cancel_buttons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace maintenance;
namespace code_ids = maintenance::ids::CAddCode;
namespace lost_ids = maintenance::ids::CLoadLostRecord;
namespace data_ids = maintenance::ids::CSystemData;
namespace setting_ids = maintenance::ids::CSystemSetting;
using test_support::child;
using test_support::commandOutput;
using test_support::qtApp;
using test_support::waitFor;

// An existing folder is kept with its content, which is why the tests remove their target file
// before they use it.
std::string work(const std::string& name) {
    std::string dir = test_support::workPath(name);
    std::filesystem::create_directories(dir);
    return dir;
}

// The page's reads and writes run in the background: waits for their end.
template <class Page>
bool settled(const Page& page) {
    // The result is that of waitFor, so a page that stays busy past the time limit gives false and
    // fails the caller's ASSERT. The data page is waited for through loading() instead.
    return waitFor([&] { return !page.busy(); });
}

void shoot(QWidget* w, const std::string& name) {
    w->show();
    // Layout and painting happen in the event loop, so it has to run before the picture is taken.
    // Timers that are due fire here too.
    QApplication::processEvents();
    EXPECT_TRUE(test_support::saveShot(*w, "shots/" + name + ".png"));
}

std::string maintenance_read(const std::string& path) {
    // A file that cannot be opened reads as an empty text. Binary mode keeps the bytes as they are
    // for comparisons.
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The clock is a fake one that stands at 2026-12-20 10:00, so times can be compared for equality.
// The line table in memory and the tables in the database are filled separately, which lets a test
// have devices that are stored but not loaded.
class Maintenance : public test_support::PageStation {
protected:
    void SetUp() override {
        // The clock is set before the station is built, so the time is fixed for whatever the
        // station reads on starting.
        clock_.setLocal({2026, 12, 20, 10, 0, 0});
        platform::setClock(&clock_);
        PageStation::SetUp();
    }
    void TearDown() override {
        // The reverse of SetUp: the station goes down while the fake clock is still there. The
        // global pointer is reset afterwards, because clock_ ends with this object.
        PageStation::TearDown();
        platform::setClock(nullptr);
    }
    // Line 1 with `loaded` of the devices 1..count in the line table.
    void devices(int count, int loaded) {
        // The database gets `count` devices, while the table in memory below gets only the first
        // `loaded` of them. The rest are what the data page shows as not loaded.
        test_support::insertLine(db_, {.lineId = 1});
        for (int n = 1; n <= count; ++n)
            test_support::insertDevice(
                db_, {.lineId = 1, .number = n, .deviceid = n - 1, .name = "冷库" + std::to_string(n)});
        core_->lineTable().write([&](acquisition::LineTableData& t) {
            t.lineCount = 1;
            t.lines[0].lineId = 1;
            t.lines[0].lineName = "一号线";
            t.lines[0].deviceCount = loaded;
            for (int n = 1; n <= loaded; ++n) {
                // Device numbers start at 1 and the slots at 0, so device n sits in slot n - 1.
                acquisition::DeviceSlot& d = t.lines[0].devices[static_cast<std::size_t>(n - 1)];
                d.number = static_cast<std::uint16_t>(n);
                d.deviceName = "冷库" + std::to_string(n);
                // The value tells the devices apart: 20.1 for device 1, 20.6 for device 6.
                d.value1 = 20.0f + static_cast<float>(n) / 10;
                // Device 2 gets 1000 in place of a reading; the printed report shows it as N/A.
                d.value2 = n == 2 ? 1000.0f : 55.5f;
                d.status = acquisition::DeviceStatus::Normal;
                d.enable1 = 1;
                d.lower1 = -10.0f;
                d.upper1 = 30.0f;
                // The minute of the last reading is the device's number, so each printed time can
                // be traced to its device: 10:05 is device 5.
                d.lastReadTime = platform::fromLocalTime({2026, 12, 1, 10, n % 60, 0});
            }
        });
    }
    // Column 4 of the list holds the download status; rows count from 0.
    std::string status(CSystemData& page, int row) { return page.list()->item(row, 4)->text().toStdString(); }
    // What the main window hands its maintenance pages.
    maintenance::MaintenanceContext maintenanceContext() { return station::core::maintenanceContext(*core_); }

    platform::FakeClock clock_;
};

TEST_F(Maintenance, LostDataDialogCountsDownAndStartsByItself) {
    acquisition::AcquisitionState& state = core_->state();
    std::vector<std::pair<std::time_t, std::time_t>> started;
    const std::time_t oldest = clock_.now() - 3 * 3600;
    // The callback stands in for the acquisition: it notes the range and raises the running flag,
    // which progressTick() watches to find the end.
    CLoadLostRecord d(state, oldest, [&](std::time_t s, std::time_t e) {
        started.emplace_back(s, e);
        state.historyRunning.store(1);
        return true;
    });
    EXPECT_EQ(d.windowTitle(), "检测到部分数据未上传，将在 10 秒后自动补传");
    shoot(&d, "CLoadLostRecord");
    // The ticks are called by hand instead of by a timer. Ten of them take the caption from 9 down
    // to 0, and the download starts with the eleventh.
    for (int left = 9; left >= 0; --left) {
        d.countdownTick();
        EXPECT_EQ(d.caption()->text().toStdString(), countdownCaption(left));
    }
    EXPECT_TRUE(started.empty()) << "nothing before the tick after 0";
    d.countdownTick();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, oldest);
    // The range ends at the moment of the start. The fake clock does not move, so the times match
    // exactly.
    EXPECT_EQ(started[0].second, clock_.now());
    EXPECT_EQ(d.windowTitle(), "数据补传中......");
    EXPECT_FALSE(child<QPushButton>(&d, lost_ids::kStartButton)->isEnabled());
    EXPECT_EQ(child<QPushButton>(&d, lost_ids::kStartButton)->text(), "下载中");
    // A late tick of the countdown must not start a second download.
    d.countdownTick();
    EXPECT_EQ(started.size(), 1u) << "the countdown has no effect any more";

    d.progressTick();  // the first tick changes nothing
    EXPECT_EQ(d.windowTitle(), "数据补传中......");
    // The dots grow from one to six, vanish for one tick and begin again; eight ticks show the
    // whole round and its repeat.
    const char* dots[] = {".", "..", "...", "....", ".....", "......", "", "."};
    for (const char* expected : dots) {
        d.progressTick();
        EXPECT_EQ(d.windowTitle().toStdString(), std::string("数据补传中") + expected);
    }
    shoot(&d, "CLoadLostRecord_running");
    // Clearing the flag is how the acquisition reports that it has finished; the next tick notices
    // it.
    state.historyRunning.store(0);
    d.progressTick();
    EXPECT_EQ(d.windowTitle(), "补传完成！");
    EXPECT_EQ(child<QPushButton>(&d, lost_ids::kStartButton)->text(), "确认补传");
    // The button gets its old text back but stays disabled, as this dialog's range has been
    // fetched.
    EXPECT_FALSE(child<QPushButton>(&d, lost_ids::kStartButton)->isEnabled());
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"补传完成"});
}

TEST_F(Maintenance, LostDataDialogRefusesWhileADownloadRuns) {
    acquisition::AcquisitionState& state = core_->state();
    int starts = 0;
    // The comma counts the call and then gives true, so a start that slipped through would show in
    // `starts`.
    CLoadLostRecord d(state, clock_.now() - 600, [&](std::time_t, std::time_t) { return ++starts, true; });
    // Here the download was started elsewhere: the dialog has to look at the shared flag, not just
    // at what it did itself.
    state.historyRunning.store(1);
    d.startDownload();
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"数据补传正在进行中，请稍候"});
    // The refusal leaves the button enabled, so the operator can try again later.
    EXPECT_TRUE(child<QPushButton>(&d, lost_ids::kStartButton)->isEnabled());
}

TEST_F(Maintenance, DataPageDownloadsInBatchesAndMarksUnloadedDevices) {
    devices(300, 299);  // device 300 has no slot
    test_support::insertDevice(db_, {.lineId = 19, .number = 1, .deviceid = 0, .name = "网络"});
    test_support::insertDevice(db_, {.lineId = 5, .number = 9, .deviceid = 0, .name = "无线路"});
    CSystemData page(maintenanceContext(), "某公司");
    // The list is filled in the background, so nothing can be read from it before loading has
    // ended.
    ASSERT_TRUE(waitFor([&] { return !page.loading(); }));
    QTableWidget* list = page.list();
    ASSERT_EQ(list->rowCount(), 301) << "the web-service device is not listed";
    EXPECT_EQ(list->item(0, 0)->text(), "1");
    EXPECT_EQ(list->item(300, 0)->text(), "301");
    EXPECT_EQ(list->item(0, 3)->text(), "一号线");
    EXPECT_EQ(list->item(300, 3)->text(), "未知");
    EXPECT_FALSE(page.toolDirectory().empty());
    page.resize(900, 640);
    shoot(&page, "CSystemData");

    // 全选/反选 inverts every row.
    list->item(0, 0)->setCheckState(Qt::Checked);
    // With row 0 ticked and the others not, inverting leaves exactly row 0 without a tick. Ticking
    // it again below selects all 301 rows.
    page.invertTicks();
    EXPECT_EQ(list->item(0, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(1, 0)->checkState(), Qt::Checked);
    list->item(0, 0)->setCheckState(Qt::Checked);

    acquisition::AcquisitionState& state = core_->state();
    page.startDownload();
    EXPECT_EQ(state.historyRunning.load(), 1);
    EXPECT_EQ(status(page, 299), "未加载");
    EXPECT_EQ(status(page, 300), "未加载");
    // The thread at work on the first batch of 255.
    state.historyProgress[0].store(acquisition::kHistoryDone);
    state.historyProgress[1].store(acquisition::kHistoryDownloading);
    // The tick copies the progress entries into the list; for the first batch, entry i belongs to
    // row i.
    page.downloadTick();
    EXPECT_EQ(status(page, 0), "下载完成！");
    EXPECT_EQ(status(page, 1), "下载中.");
    EXPECT_EQ(page.startButton()->text(), "下载中");
    boxes_.clear();
    page.startDownload();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"数据补传正在进行中，请稍候"});

    // Marking the progress alone does not end a batch; the flag has to drop as well, and the next
    // tick then sends out what is left.
    for (int i = 0; i < 255; ++i)
        state.historyProgress[static_cast<std::size_t>(i)].store(acquisition::kHistoryDone);
    state.historyRunning.store(0);
    page.downloadTick();  // the first batch ends, the second goes out
    EXPECT_EQ(status(page, 254), "下载完成！");
    // The second batch has been handed over, but none of its devices has begun.
    EXPECT_EQ(status(page, 255), "");
    EXPECT_EQ(state.historyRunning.load(), 1);
    // The progress entries are used again from 0, so a value left from the first batch would show
    // new devices as finished.
    EXPECT_EQ(state.historyProgress[0].load(), 0) << "the second batch starts from 0";
    // Of the 299 loaded devices 255 went first, which leaves 44. Entry 0 now stands for row 255,
    // and entry 43 for row 298.
    for (int i = 0; i < 44; ++i)
        state.historyProgress[static_cast<std::size_t>(i)].store(acquisition::kHistoryDone);
    state.historyRunning.store(0);
    page.downloadTick();
    EXPECT_EQ(status(page, 255), "下载完成！");
    EXPECT_EQ(status(page, 298), "下载完成！");
    // The devices without a slot keep their mark after the last batch.
    EXPECT_EQ(status(page, 299), "未加载");
    EXPECT_EQ(page.startButton()->text(), "确定");
    EXPECT_EQ(state.historyRunning.load(), 0);
    shoot(&page, "CSystemData_done");
}

TEST_F(Maintenance, DataPageRangeRules) {
    devices(2, 2);
    CSystemData page(maintenanceContext(), "");
    ASSERT_TRUE(waitFor([&] { return !page.loading(); }));
    // One device is ticked, so that a refusal can only be about the range.
    page.list()->item(0, 0)->setCheckState(Qt::Checked);
    auto* startDate = child<QDateEdit>(&page, data_ids::kStartDate);
    auto* endDate = child<QDateEdit>(&page, data_ids::kEndDate);
    auto* startTime = child<QTimeEdit>(&page, data_ids::kStartTime);
    auto* endTime = child<QTimeEdit>(&page, data_ids::kEndTime);
    // The page proposes a range that ends at the clock's time: 10:00 less eight hours is 02:00.
    EXPECT_EQ(startTime->time(), QTime(2, 0, 0)) << "eight hours back";
    EXPECT_EQ(endTime->time(), QTime(10, 0, 0));
    struct Case {
        int days;
        QTime start;
        const char* refusal;
    } cases[] = {{8, QTime(10, 0, 0), "补传时间间隔不能超过一周"},
                 {0, QTime(10, 0, 0), "查询开始时间必须早于结束时间"},
                 {7, QTime(10, 0, 0).addSecs(-23 * 3600), nullptr}};
    for (const Case& c : cases) {
        boxes_.clear();
        // An accepted case leaves the flag raised, and the next one would then be refused as
        // already running.
        core_->state().historyRunning.store(0);
        // A start time later than the end time moves the start date one more day back. In the last
        // case 10:00 less 23 hours wraps to 11:00, so the start is eight dates back at 11:00. That
        // is 7 days and 23 hours, which still counts as seven days and is accepted, while eight
        // full days are not.
        startDate->setDate(endDate->date().addDays(-c.days - (c.start > endTime->time() ? 1 : 0)));
        startTime->setTime(c.start);
        page.startDownload();
        if (c.refusal) {
            EXPECT_EQ(boxes_.texts(), std::vector<std::string>{c.refusal}) << c.days;
            EXPECT_EQ(core_->state().historyRunning.load(), 0);
        } else {
            EXPECT_TRUE(boxes_.texts().empty());
            EXPECT_EQ(core_->state().historyRunning.load(), 1);
            // The tick runs while the flag is still raised, as it would in the middle of a
            // download.
            page.downloadTick();
        }
    }
}

TEST_F(Maintenance, DataPageRightsAndStagingSwitch) {
    users::Rights rights = users::Rights::all();
    // All rights but one, so a control found disabled is tied to this right and to no other.
    rights.set(users::Right::DatabaseManage, false);
    // The login is set before the page is built, and a second page is built after it changes
    // further down.
    users::setCurrentLogin({"bob", 1, 3, "", rights});
    CSystemData page(maintenanceContext(), "");
    ASSERT_TRUE(waitFor([&] { return !page.loading(); }));
    for (int id : {data_ids::kStartButton, data_ids::kBackupButton, data_ids::kRestoreButton})
        EXPECT_FALSE(child<QPushButton>(&page, id)->isEnabled()) << id;
    EXPECT_FALSE(child<QCheckBox>(&page, data_ids::kInvert)->isEnabled());
    // The staging switch changes the configuration: it needs the right too.
    EXPECT_FALSE(child<QCheckBox>(&page, data_ids::kStaging)->isEnabled());
    EXPECT_EQ(child<QCheckBox>(&page, data_ids::kStaging)->toolTip().toStdString(), "需要“数据库管理”权限");
    EXPECT_TRUE(child<QPushButton>(&page, data_ids::kPrintButton)->isEnabled())
        << "printing changes nothing stored";
    shoot(&page, "CSystemData_without_right");

    users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
    // A new page is made for the new login; the first one keeps the state it was built with.
    CSystemData allowed(maintenanceContext(), "");
    ASSERT_TRUE(waitFor([&] { return !allowed.loading(); }));
    platform::ProfileFile settings(platform::settingsFilePath());
    child<QCheckBox>(&allowed, data_ids::kStaging)->click();
    // The default of -1 tells a missing entry from a stored 0. The switch has to reach both the
    // settings file and the running state.
    EXPECT_EQ(settings.readInt("config", "XQV", -1), 1);
    EXPECT_EQ(core_->state().stagingEnabled.load(), 1);
    child<QCheckBox>(&allowed, data_ids::kStaging)->click();
    EXPECT_EQ(settings.readInt("config", "XQV", -1), 0);
    EXPECT_EQ(core_->state().stagingEnabled.load(), 0);
}

TEST_F(Maintenance, DataPageBackupShowsTheToolInItsConsoleAndRestoreAsksFirst) {
    devices(2, 2);
    CSystemData page(maintenanceContext(), "");
    ASSERT_TRUE(waitFor([&] { return !page.loading(); }));
    const std::string file = work("page") + "/page.morva";
    // A file from an earlier run would let the isBackupFile() check below pass without a backup.
    std::filesystem::remove(file);
    // The hook takes the place of the file dialog, which nobody could answer here.
    page.chooseBackupFile = [&] { return file; };
    page.backup();
    ASSERT_NE(page.console(), nullptr);
    // A QPointer turns null if the console is deleted, so the test cannot go on with a dangling
    // pointer.
    QPointer<ToolConsole> console = page.console();
    // The real tool runs here, so the limit is generous; the wait ends as soon as the tool does.
    ASSERT_TRUE(waitFor([&] { return !console->running(); }, std::chrono::seconds(60)));
    EXPECT_NE(console->output().indexOf("Retrieving table structure"), -1) << console->output().toStdString();
    EXPECT_TRUE(isBackupFile(file));
    // The notice has a timer of its own and may come later than the end of the tool, so it is
    // waited for separately.
    ASSERT_TRUE(waitFor([&] { return !boxes_.texts().empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(boxes_.texts()[0], backupRunningText(file));
    console->resize(700, 400);
    shoot(console, "ToolConsole_backup");
    {
        store::Session s;
        ASSERT_TRUE(s.open());
        // The backup runs under the name of whoever is logged in, which is root in this fixture.
        EXPECT_EQ(
            s.query("select count(*) from ClemvorAuditLog where Action='备份数据库' and UserName='root'")
                .first()
                .toInt(0),
            1);
    }
    console->close();

    // Cancel in the confirmation changes nothing.
    const std::string before = maintenance_read(file);
    boxes_.clear();
    // The answer is queued before restore() is called, because the box takes it while that call is
    // running.
    boxes_.script({platform::BoxButton::Cancel});
    page.chooseRestoreFile = [&] { return file; };
    page.restore();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"现有数据将被备份替换，确定要恢复备份？"});
    EXPECT_EQ(boxes_.shown()[0].caption, "警告！");
    EXPECT_EQ(maintenance_read(file), before);

    // A Chinese folder is refused before any file is written.
    boxes_.clear();
    // The folder is not created first, so the check on the file shows that the refusal did not
    // create anything there either.
    page.chooseBackupFile = [&] { return work("page") + "/备份/x.morva"; };
    page.backup();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"备份数据失败，请选择英文目录"});
    EXPECT_FALSE(std::filesystem::exists(work("page") + "/备份/x.morva"));
}

TEST_F(Maintenance, ConsoleSaysWhyABackupFailedAndLeavingWaitsForTheTool) {
    CSystemData page(maintenanceContext(), "");
    ASSERT_TRUE(waitFor([&] { return !page.loading(); }));
    // The path itself is plain ASCII, so it passes the check for English folders and fails later,
    // inside the console.
    page.chooseBackupFile = [&] { return work("page-fail") + "/no/such/folder/x.morva"; };
    page.backup();
    ASSERT_NE(page.console(), nullptr);
    QPointer<ToolConsole> failedConsole = page.console();
    ASSERT_TRUE(waitFor([&] { return !failedConsole->running(); }, std::chrono::seconds(60)));
    const std::string text = failedConsole->output().toStdString();
    // The console shows its mark for a failure first and then the same sentence that failureText()
    // gives.
    EXPECT_NE(text.find("[失败]\n备份失败：文件夹不存在"), std::string::npos) << text;
    failedConsole->resize(700, 300);
    shoot(failedConsole, "ToolConsole_backup_failed");
    failedConsole->close();

    // A tool that takes a while: leaving returns only after its end, and
    // the note says why the station waits.
    const std::string tools = work("slow-tool") + "/";
    {
        // The temporary stream closes the file at the end of the statement, so the script is
        // complete before it is made executable and started. Its two lines are the head and the
        // end that a whole dump must have.
        std::ofstream(tools + "mariadb-dump")
            << "#!/bin/sh\nsleep 2\necho '-- MariaDB dump'\necho '-- Dump completed'\n";
        std::filesystem::permissions(tools + "mariadb-dump", std::filesystem::perms::owner_all);
    }
    const std::string file = work("slow-tool") + "/slow.morva";
    std::filesystem::remove(file);
    // The console is built directly, without a page, so that it can be given the slow tool's
    // folder.
    auto* console = new ToolConsole(ToolConsole::Kind::Backup,
                                    BackupJob{test_support::testAccount(), tools, file, "root"}, {}, {});
    console->show();
    // A backup counts as running from here on, which is what waitForRunning() looks at below.
    EXPECT_TRUE(ToolConsole::anyRunning());
    std::string note;
    // waitForRunning() does not return until the tool ends, so a timer is the way to look at its
    // note. 300 ms falls well within the script's two seconds of sleep.
    QTimer::singleShot(300, [&] {
        // Without a modal window the note stays empty, and the comparison below fails.
        if (QWidget* w = QApplication::activeModalWidget()) {
            note = w->findChild<QLabel*>()->text().toStdString();
            test_support::saveShot(*w, "shots/ToolConsole_wait_on_exit.png");
        }
    });
    ToolConsole::waitForRunning(nullptr);
    EXPECT_FALSE(ToolConsole::anyRunning());
    EXPECT_FALSE(console->running());
    EXPECT_TRUE(isBackupFile(file)) << "the tool's work was done before leaving";
    EXPECT_EQ(note, kWaitForToolText);
    console->close();
    QApplication::processEvents();
}

// The console opens in front of the dialog the page sits in, owned by it;
// when that dialog closes while the tool runs, the main window under it
// takes the console over, so it neither goes behind nor goes down.
TEST_F(Maintenance, TheToolConsoleIsOwnedByThePagesWindowThenByTheMainWindow) {
    devices(1, 1);
    // Declared before the dialog that has it as parent, so the dialog is destroyed first and takes
    // itself off the parent's list.
    QWidget mainWindow;
    mainWindow.show();
    QDialog host(&mainWindow);
    // The page belongs to the dialog, as it does in the station; the dialog deletes it.
    auto* page = new CSystemData(maintenanceContext(), "", &host);
    ASSERT_TRUE(waitFor([&] { return !page->loading(); }));
    host.show();
    const std::string file = work("owner") + "/owner.morva";
    std::filesystem::remove(file);
    page->chooseBackupFile = [&] { return file; };
    page->backup();
    QPointer<ToolConsole> console = page->console();
    ASSERT_NE(console, nullptr);
    // The console has a parent and is still a window of its own: the parent decides what it stays
    // in front of and what would delete it.
    EXPECT_EQ(console->parentWidget(), &host);
    EXPECT_TRUE(console->isWindow());
    EXPECT_TRUE(console->isVisible());
    // The dialog closes with the tool still at work, which is the moment when the console has to
    // change hands.
    host.done(QDialog::Rejected);
    // The pointer would be null here if the console had been deleted along with its old owner.
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->parentWidget(), &mainWindow);
    EXPECT_TRUE(console->isWindow());
    EXPECT_TRUE(console->isVisible()) << "still in front for the operator";
    // The tool has to end before this function does, because the windows on the stack are
    // destroyed with it.
    ASSERT_TRUE(waitFor([&] { return !console->running(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(isBackupFile(file));
    // The running notice comes on its timer; it must not land in the next test.
    EXPECT_TRUE(waitFor([&] { return !boxes_.texts().empty(); }, std::chrono::seconds(5)));
    console->close();
}

TEST_F(Maintenance, PrintedReportOfTwentySixDevicesHasTwoPages) {
    // A page takes 25 devices, so the 26th is the smallest number that needs a second one.
    devices(26, 26);
    // Channel 2 is labelled by the probe: a second temperature on device 3,
    // nothing on the one-temperature device 4, humidity elsewhere.
    core_->lineTable().write([](acquisition::LineTableData& t) {
        // The indexes are one below the device numbers: slot 2 is device 3, slot 3 is device 4 and
        // slot 5 is device 6.
        t.lines[0].devices[2].probeType = 2;
        t.lines[0].devices[3].probeType = 1;
        t.lines[0].devices[5].lastReadTime = 0;  // not read yet
    });
    CSystemData page(maintenanceContext(), "某某冷链公司");
    ASSERT_TRUE(waitFor([&] { return !page.loading(); }));
    // The name field is still empty, so this call must stop at the warning, before a printer is
    // chosen.
    page.print();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{maintenance::kNoPrinterNameText})
        << "no name, no print";
    EXPECT_EQ(boxes_.shown()[0].icon, platform::BoxIcon::Warning);

    const std::string pdf = work("print") + "/report.pdf";
    std::filesystem::remove(pdf);
    // The hook replaces the printer dialog and hands over ownership. A printer that writes a PDF
    // lets the result be read back as text.
    page.choosePrinter = [&]() -> std::unique_ptr<QPagedPaintDevice> {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(QString::fromStdString(pdf));
        p->setPageSize(QPageSize(QPageSize::A4));
        return p;
    };
    child<QLineEdit>(&page, data_ids::kPrinter)->setText("张三");
    page.print();
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // pdfinfo pads its labels to a fixed column, hence the blanks before the 2.
    EXPECT_NE(commandOutput("pdfinfo '" + pdf + "'").find("Pages:           2"), std::string::npos);
    // The -layout option keeps the cells of a table row on one line of text, which the search for
    // a single device's row below relies on.
    const std::string first = commandOutput("pdftotext -layout -f 1 -l 1 '" + pdf + "' -");
    const std::string second = commandOutput("pdftotext -layout -f 2 -l 2 '" + pdf + "' -");
    EXPECT_NE(first.find("实时数据报表"), std::string::npos) << first;
    EXPECT_NE(first.find("打印者: 张三"), std::string::npos) << first;
    EXPECT_NE(first.find("单位: 某某冷链公司"), std::string::npos);
    EXPECT_NE(first.find("冷库25"), std::string::npos);
    EXPECT_NE(first.find("N/A"), std::string::npos) << "device 2's missing channel 2";
    EXPECT_NE(first.find("-10.0～30.0"), std::string::npos) << first;
    // The same number appears with two units: degrees for device 3 and its second temperature,
    // percent for the devices with humidity.
    EXPECT_NE(first.find("55.5℃"), std::string::npos) << first;
    EXPECT_NE(first.find("55.5%"), std::string::npos) << first;
    EXPECT_EQ(first.find("湿度(%)"), std::string::npos) << "no humidity title over a second temperature";
    EXPECT_NE(first.find("通道二"), std::string::npos);
    // Each device's own acquisition time; nothing but that for one not read yet.
    EXPECT_NE(first.find("2026-12-01 10:01:00"), std::string::npos) << first;
    EXPECT_NE(first.find("2026-12-01 10:05:00"), std::string::npos) << first;
    const std::size_t unread = first.find("冷库6 ");
    ASSERT_NE(unread, std::string::npos) << first;
    // Cuts out the line of device 6 alone, as values of other devices would otherwise answer the
    // two checks below.
    const std::string unreadRow = first.substr(unread, first.find('\n', unread) - unread);
    EXPECT_NE(unreadRow.find("未读取"), std::string::npos) << unreadRow;
    // 20.6 is the value in device 6's slot. Without a time of reading it must not be printed as if
    // it had been measured.
    EXPECT_EQ(unreadRow.find("20.6"), std::string::npos) << unreadRow;
    EXPECT_NE(first.find("1/2"), std::string::npos);
    EXPECT_EQ(first.find("冷库26"), std::string::npos);
    EXPECT_NE(second.find("冷库26"), std::string::npos) << second;
    EXPECT_NE(second.find("2/2"), std::string::npos);
    EXPECT_EQ(second.find("冷库25"), std::string::npos);
    // Draws the pages as pictures to be looked at; nothing is checked on them.
    commandOutput("pdftoppm -png -r 50 '" + pdf + "' '" + work("shots") + "/report'");
}

TEST_F(Maintenance, SystemSettingsStoreTheServerFieldsAndRefuseAPortThatIsNoNumber) {
    std::string root = "TORLAX";
    // The callback gets the new name after a save; `root` plays the part of the tree's top entry.
    CSystemSetting d("TORLAX", [&](const std::string& n) { root = n; });
    ASSERT_TRUE(settled(d));
    auto* server = child<QCheckBox>(&d, setting_ids::kServer);
    auto* address = child<QLineEdit>(&d, setting_ids::kAddress);
    auto* port = child<QLineEdit>(&d, setting_ids::kPort);
    EXPECT_EQ(child<QLineEdit>(&d, setting_ids::kName)->text(), "TORLAX");
    // The stored state may be either, so the box is first brought to checked. The next click is
    // then certain to turn the server off.
    if (!server->isChecked()) server->click();
    EXPECT_TRUE(address->isEnabled());
    server->click();
    EXPECT_FALSE(address->isEnabled());
    EXPECT_FALSE(port->isEnabled());
    // setText works on a disabled field too, so the address and port can be filled in while the
    // server is off.
    address->setText("10.0.0.7");
    port->setText("50x");
    child<QLineEdit>(&d, setting_ids::kName)->setText("一号冷库站");
    shoot(&d, "CSystemSetting");
    d.confirm();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"请输入一个整数。"});
    // One bad field stops the whole save: the new name, valid in itself, is not taken over either.
    EXPECT_EQ(root, "TORLAX") << "nothing stored";
    store::Row row = db_.query("select * from Clemvorsystrmtable").first();
    EXPECT_NE(row.text(store::system_col::ServerIP), "10.0.0.7");

    boxes_.clear();
    port->setText("6001");
    d.confirm();
    // The row is written in the background, so the message and the callback come only after this
    // wait.
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"系统设置成功"});
    EXPECT_EQ(root, "一号冷库站");
    row = db_.query("select * from Clemvorsystrmtable").first();
    EXPECT_EQ(row.text(store::system_col::SystemName), "一号冷库站");
    EXPECT_EQ(row.toInt(store::system_col::ServerOpen), 0);
    // The address and port are stored although the server is switched off, so they are there when
    // it is switched on again.
    EXPECT_EQ(row.text(store::system_col::ServerIP), "10.0.0.7");
    EXPECT_EQ(row.toInt(store::system_col::ServerPort), 6001);

    // The second dialog gets another name and no callback; what it shows of the server fields is
    // read back from the database.
    CSystemSetting again("x", {});
    ASSERT_TRUE(settled(again));
    EXPECT_FALSE(child<QCheckBox>(&again, setting_ids::kServer)->isChecked());
    EXPECT_EQ(child<QLineEdit>(&again, setting_ids::kAddress)->text(), "10.0.0.7");
    EXPECT_EQ(child<QLineEdit>(&again, setting_ids::kPort)->text(), "6001");
}

// A save that does not reach the row says what failed, keeps the dialog
// open with the input as typed and leaves the tree's root as it was.
TEST_F(Maintenance, SystemSettingsReportAFailedSave) {
    // Kept so that the path can be put back. Changing the variable affects connections opened
    // later, while db_ is already connected and goes on working.
    const std::string socket = test_support::env("MYSQL_UNIX_PORT");
    const struct {
        const char* what;
        // The first breaks the save and the second repairs it, so the same dialog can be tried
        // twice.
        std::function<void()> breakIt, mendIt;
        const char* text;
    } cases[] = {
        {"no server", [] { ::setenv("MYSQL_UNIX_PORT", (work("gone") + "/no-server.sock").c_str(), 1); },
         [&] { ::setenv("MYSQL_UNIX_PORT", socket.c_str(), 1); }, "系统设置未保存：数据库打开失败"},
        {"no system row table",
         [&] { ASSERT_TRUE(db_.exec("rename table Clemvorsystrmtable to kept_systrm")); },
         [&] { ASSERT_TRUE(db_.exec("rename table kept_systrm to Clemvorsystrmtable")); },
         "系统设置未保存：写入数据库失败"},
    };
    // Only the dialog's own messages (an earlier test's backup notice may
    // still come up on its timer).
    auto said = [&] {
        std::vector<platform::BoxRequest> own;
        for (const auto& b : boxes_.shown())
            if (b.text.rfind("系统设置", 0) == 0) own.push_back(b);
        return own;
    };
    auto texts = [&] {
        std::vector<std::string> t;
        for (const auto& b : said()) t.push_back(b.text);
        return t;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = "TORLAX";
        CSystemSetting d("TORLAX", [&](const std::string& n) { root = n; });
        // The dialog is shown so that isVisible() can tell whether it stayed open.
        d.show();
        ASSERT_TRUE(settled(d));
        child<QLineEdit>(&d, setting_ids::kName)->setText("二号冷库站");
        boxes_.clear();
        // Broken after the dialog has loaded, so the save fails and not the reading before it.
        c.breakIt();
        d.confirm();
        ASSERT_TRUE(settled(d));
        // Mended before the messages are checked, because a failing ASSERT would return and leave
        // the damage to the tests that follow. The query further down also needs the table under
        // its own name.
        c.mendIt();
        ASSERT_EQ(texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(said()[0].icon, platform::BoxIcon::Warning);
        EXPECT_TRUE(d.isVisible()) << "the dialog stays for another try";
        EXPECT_EQ(child<QLineEdit>(&d, setting_ids::kName)->text(), "二号冷库站");
        EXPECT_TRUE(child<QPushButton>(&d, widgets::ids::kOk)->isEnabled());
        EXPECT_EQ(root, "TORLAX");
        // The stored row is looked at as well: a message about a failure would be wrong if the
        // name had got through.
        EXPECT_NE(db_.query("select SystemName from Clemvorsystrmtable").first().text(0), "二号冷库站");
        // Mended, the same OK stores it.
        boxes_.clear();
        d.confirm();
        ASSERT_TRUE(settled(d));
        EXPECT_EQ(texts(), std::vector<std::string>{"系统设置成功"});
        EXPECT_EQ(root, "二号冷库站");
        EXPECT_EQ(db_.query("select SystemName from Clemvorsystrmtable").first().text(0), "二号冷库站");
        // The next case must find another name in the row, or its check that nothing was stored
        // would fail.
        ASSERT_TRUE(db_.exec("update Clemvorsystrmtable set SystemName='TORLAX'"));
    }
}

TEST(SystemSettingsPort, OnlyWholeNumbers) {
    EXPECT_EQ(parsePort("5000"), 5000);
    // Blanks around the number are accepted, though text after the digits is not.
    EXPECT_EQ(parsePort(" 80 "), 80);
    // The last value does not fit into an int; it has to be refused, not cut down to some other
    // port.
    for (const char* bad : {"", "abc", "50x", "5.5", "99999999999"}) EXPECT_FALSE(parsePort(bad)) << bad;
}

}  // namespace

namespace {

using namespace maintenance;

// Adds nothing to the fixture; it gives the port test a suite name of its own.
class MonitorPort : public Maintenance {};

TEST_F(MonitorPort, PortListMonitorPortInEveryLineAndMachineCodes) {
    // The port directory holds COM2 and COM7 (plain files stand in for the
    // device links).
    const std::string ports = test_support::env("TORLAX_PORT_DIR");
    // Emptied first, because the dialog offers what it finds in this folder and files from before
    // would be listed too.
    std::filesystem::remove_all(ports);
    std::filesystem::create_directories(ports);
    {
        // The second argument tries a port and says whether it opens. Here it refuses everything.
        CAddCode none(maintenanceContext(), [](int) { return false; });
        ASSERT_TRUE(settled(none));
        auto* combo = child<QComboBox>(&none, code_ids::kPorts);
        // With no port found, the list shows one entry that says so. It stands for port 0, as the
        // message below shows.
        ASSERT_EQ(combo->count(), 1);
        EXPECT_EQ(combo->itemText(0), "无串口");
        none.setPort();
        EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"COM串口0不存在或无法打开"});
    }
    for (const char* p : {"COM2", "COM7"}) std::ofstream(ports + "/" + p) << "";
    devices(3, 3);
    test_support::insertLine(db_, {.lineId = 2, .name = "二号线", .port = 4});
    std::vector<int> tested;
    // Notes each port that is tried and lets only COM7 open.
    CAddCode d(maintenanceContext(), [&](int port) { return tested.push_back(port), port == 7; });
    ASSERT_TRUE(settled(d));
    auto* combo = child<QComboBox>(&d, code_ids::kPorts);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "COM2");
    EXPECT_EQ(combo->itemText(1), "COM7");
    EXPECT_EQ(child<QComboBox>(&d, code_ids::kDevices)->count(), 3);
    ASSERT_EQ(d.list()->rowCount(), 3);
    shoot(&d, "CAddCode");

    boxes_.clear();
    combo->setCurrentIndex(0);
    d.setPort();
    // A port that does not open is refused by its own number, and the lines stay as they were.
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"COM串口2不存在或无法打开"});
    combo->setCurrentIndex(1);
    boxes_.clear();
    d.setPort();
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"监控串口COM7开启成功！"});
    // Each attempt tried the chosen port once, and the trial came before the port was stored.
    EXPECT_EQ(tested, (std::vector<int>{2, 7}));
    store::Result wired = db_.query("select wired from Clemvorlinetable");
    ASSERT_EQ(wired.rowCount(), 2u);
    for (const store::Row& r : wired.rows) EXPECT_EQ(r.toInt(0), 7);
    // The table in memory has to follow the database, or the running station would go on with the
    // old port.
    EXPECT_EQ(core_->lineTable().read([](const acquisition::LineTableData& t) { return t.lines[0].wired; }),
              7);

    // Machine codes: ten characters exactly, unique.
    auto* code = child<QLineEdit>(&d, code_ids::kCode);
    // Index 1 is the second device: row 1 of the list, and Deviceid 2 in the code table.
    child<QComboBox>(&d, code_ids::kDevices)->setCurrentIndex(1);
    // Five and eleven characters, one text too short and one just a single character too long.
    for (const char* bad : {"12345", "12345678901"}) {
        boxes_.clear();
        code->setText(bad);
        d.storeCode();
        EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"机器码必须为10位！"}) << bad;
    }
    boxes_.clear();
    code->setText("AB12345678");
    d.storeCode();
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"机器码修改成功"});
    EXPECT_EQ(d.list()->item(1, 1)->text(), "AB12345678");
    EXPECT_EQ(db_.query("select Machinecode from ClemvorMachinecodetable where Deviceid=2").first().text(0),
              "AB12345678");
    boxes_.clear();
    child<QComboBox>(&d, code_ids::kDevices)->setCurrentIndex(0);
    // The field still holds the code just stored for the second device, so giving it to the first
    // one has to be refused.
    d.storeCode();
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"机器码:AB12345678 已经存在，请核对后重新输入"});
    // A new code for the same logger replaces its row.
    child<QComboBox>(&d, code_ids::kDevices)->setCurrentIndex(1);
    code->setText("ZZ00000001");
    d.storeCode();
    ASSERT_TRUE(settled(d));
    // Still one row: the new code took the place of the old one, which was not kept beside it.
    EXPECT_EQ(db_.query("select count(*) from ClemvorMachinecodetable where Deviceid=2").first().toInt(0), 1);
    shoot(&d, "CAddCode_codes");
    // A fresh dialog shows what was really stored, independent of what the first one still has on
    // screen.
    CAddCode again(maintenanceContext(), [](int) { return true; });
    ASSERT_TRUE(settled(again));
    EXPECT_EQ(child<QComboBox>(&again, code_ids::kPorts)->currentText(), "COM7")
        << "the current monitor port is selected";
    EXPECT_EQ(again.list()->item(1, 1)->text(), "ZZ00000001");
}

}  // namespace
