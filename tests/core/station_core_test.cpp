// The station core's start-up and exit sequences, timers and window
// messages, on a scripted bus against the private MariaDB.
#include "support/fake_bus.h"
#include "support/log_capture.h"
#include "support/qt_app.h"
#include "support/station_rows.h"
#include "support/wait.h"

#include "acquisition/messages.h"
#include "station/core/station_core.h"
#include "station/core/station_settings.h"

#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/schema.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using station::core::StationCore;

using test_support::LogCapture;

class Core : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::coreApp();
        ASSERT_NO_FATAL_FAILURE(test_support::freshStation(db_, boxes_));
        test_support::insertLine(db_, {.lineId = 1, .port = 3});
        test_support::insertDevice(
            db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = "2014-09-17 10:00:00"});
        std::filesystem::remove(platform::settingsFilePath());
        bus_ = std::make_unique<test_support::FakeBus>();
        bus_->allowPort(3);
        test_support::FakeBus::Logger l;
        l.value1 = 60.0f;  // above the upper limit of 50
        l.recordTime = "";
        bus_->setLogger(3, 0, 5, l);
    }
    void TearDown() override {
        core_.reset();
        platform::setMessageBoxes(nullptr);
        store::clearAccount();
    }

    StationCore& makeCore(bool timers) {
        StationCore::Options o;
        test_support::FakeBus* bus = bus_.get();
        o.makeBus = [bus] { return std::make_unique<test_support::ForwardingBus>(*bus); };
        o.runTimers = timers;
        core_ = std::make_unique<StationCore>(std::move(o));
        return *core_;
    }

    // Waits until every message posted so far has been handled.
    void drain(StationCore& core) {
        boxes_.clear();
        core.post(acquisition::MSG_TEST);
        ASSERT_TRUE(test_support::waitFor([&] { return !boxes_.texts().empty(); }));
    }

    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    std::unique_ptr<test_support::FakeBus> bus_;
    // Declared last and so destroyed first: the core's bus wrapper refers to *bus_, and its thread
    // may use boxes_.
    std::unique_ptr<StationCore> core_;
};

TEST_F(Core, StartGivesOlderRecordTablesTheAlarmIndexInTheBackground) {
    // A record table as older versions made it, with readings in it.
    ASSERT_TRUE(
        db_.exec("create table Clemvordatatable_1005 (RecordDataTime datetime not null primary key, CHL1 "
                 "float, CHL2 float, CHL3 float, CHL4 float, AlarmSign VARCHAR(8), checksign int(1), "
                 "user_name char(16), checkevent char(120))"));
    ASSERT_TRUE(
        db_.exec("insert into Clemvordatatable_1005 values ('2014-09-17 10:00:00',60,0,0,0,'2',0,'','')"));
    LogCapture log;
    StationCore& core = makeCore(false);
    core.start();
    ASSERT_TRUE(test_support::waitFor([&] { return core.recordIndexUpgrade().finished(); }, 30s));
    EXPECT_EQ(core.recordIndexUpgrade().tablesDone(), 1);
    EXPECT_FALSE(db_.query(std::string("show index from Clemvordatatable_1005 where Key_name='") +
                           store::schema::kRecordAlarmIndex + "'")
                     .empty());
    EXPECT_GE(log.find("record tables: alarm index added to 1 tables"), 0);
    EXPECT_EQ(db_.query("select count(*) from Clemvordatatable_1005").first().toInt(0), 1);
    core.shutdown();
}

TEST_F(Core, StartReadsValuesFirstAndLoggerSettingsInTheBackgroundAfterAPass) {
    // A logger whose settings were never read (SqlRecord 0).
    ASSERT_TRUE(db_.exec("update Clemvordevicetable set SqlRecord=0"));
    LogCapture log;
    StationCore& core = makeCore(false);
    core.start();
    EXPECT_TRUE(core.running());
    EXPECT_TRUE(core.busAvailable());
    drain(core);
    int opened = log.find("COM3 opened");
    int lineSettings = log.find("line settings read");
    ASSERT_GE(opened, 0);
    EXPECT_LT(opened, lineSettings);
    // 1176 came right after the line settings: the current value is shown
    // before any logger's settings are read.
    auto calls = bus_->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "open 3");
    EXPECT_EQ(calls[1], "read 3 1 0");
    EXPECT_EQ(core.lineTable().device({0, 0}).status, acquisition::DeviceStatus::Normal);
    EXPECT_FLOAT_EQ(core.lineTable().device({0, 0}).value1, 60.0f);
    EXPECT_LT(log.find("logger settings read"), 0) << "not before the first pass";
    EXPECT_EQ(core.scanPeriod(), 10000);

    // The first pass reads the values, then tries the settings in the time
    // left (the scripted host refuses GetAlarm: tried, not read).
    bus_->clearCalls();
    core.scanTick();
    drain(core);
    calls = bus_->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "read 3 1 0") << "the pass";
    const int settings = log.find("logger settings read: 0 of 1 loggers not read before (in the background");
    EXPECT_GT(settings, log.find("state: 获取设备设置参数")) << "after the pass, shown as the settings read";
    EXPECT_GE(log.find("state: 获取设备设置参数"), 0);
    EXPECT_EQ(core.lineTable().device({0, 0}).settingsRead, 0);
    // Tried once in this round: the next pass leaves it to the next round.
    core.scanTick();
    drain(core);
    int tries = 0;
    for (const std::string& l : log.lines()) tries += l.rfind("logger settings read", 0) == 0 ? 1 : 0;
    EXPECT_EQ(tries, 1);
    // A reload starts a new round.
    core.state().lineTableChanged = true;
    core.reloadTick();
    core.scanTick();
    drain(core);
    tries = 0;
    for (const std::string& l : log.lines()) tries += l.rfind("logger settings read", 0) == 0 ? 1 : 0;
    EXPECT_EQ(tries, 2);
}

TEST_F(Core, ScanTickPostsOnlyWhileIdle) {
    StationCore& core = makeCore(false);
    core.start();
    drain(core);
    // Drops the calls made during start-up, so that whatever is listed afterwards comes from the
    // scan ticks.
    bus_->clearCalls();
    core.state().busyCode = acquisition::kBusySearching;
    core.scanTick();
    // Draining gives a wrongly posted scan pass the chance to run. Only after that does an empty
    // call list prove that the tick posted nothing.
    drain(core);
    EXPECT_TRUE(bus_->calls().empty());
    core.state().busyCode = acquisition::kBusyIdle;
    core.scanTick();
    drain(core);
    ASSERT_FALSE(bus_->calls().empty());
    EXPECT_EQ(bus_->calls().front(), "read 3 1 0");
}

TEST_F(Core, ScanTimerDrivesPassesAndAlarmNoticesReachTheWindowThread) {
    std::vector<int> notices;
    std::thread::id noticeThread;
    StationCore& core = makeCore(true);
    core.setWindowMessageHandler([&](const platform::Message& m) {
        notices.push_back(m.id);
        noticeThread = std::this_thread::get_id();
    });
    core.start();
    core.setScanPeriod(50);
    ASSERT_TRUE(test_support::waitFor([&] { return notices.size() >= 2; }));
    EXPECT_EQ(notices[0], acquisition::MSG_ALARM_SOUND_PLAY);
    EXPECT_EQ(noticeThread, std::this_thread::get_id()) << "delivered on the core's own thread";
    EXPECT_EQ(core.lineTable().device({0, 0}).status, acquisition::DeviceStatus::Alarm);
}

TEST_F(Core, ReloadTickReloadsOnRequestAndSetsTheScanPeriod) {
    int reloads = 0;
    StationCore& core = makeCore(false);
    core.setReloadHandler([&] { ++reloads; });
    core.start();
    EXPECT_EQ(reloads, 1);
    core.reloadTick();
    EXPECT_EQ(reloads, 1) << "no request, no reload";

    for (int n = 6; n < 6 + 34; ++n)
        test_support::insertDevice(db_, {.lineId = 1, .number = n, .deviceid = n - 5});
    core.state().lineTableChanged = true;
    core.reloadTick();
    EXPECT_EQ(reloads, 2);
    EXPECT_FALSE(core.state().lineTableChanged.load());
    EXPECT_EQ(core.lineTable().read([](const auto& t) { return t.totalDeviceCount; }), 35);
    EXPECT_TRUE(core.scanTimerActive());
    EXPECT_EQ(core.scanPeriod(), 60000)
        << "((35 + 10) / 10) x 30 s, cut to the loggers' 1-minute record interval";
    EXPECT_EQ(core.state().scanPeriodMs.load(), 60000) << "the passes know the period they have";

    ASSERT_TRUE(db_.exec("update Clemvordevicetable set RecordInter=5"));
    ASSERT_TRUE(db_.exec("update Clemvorlinetable set RecordAlarm=5"));
    core.state().lineTableChanged = true;
    core.reloadTick();
    EXPECT_EQ(core.scanPeriod(), 120000) << "every interval is 5 minutes: the period for 35 devices";

    ASSERT_TRUE(db_.exec("update Clemvordevicetable set DeviceEraseSign=1"));
    core.state().lineTableChanged = true;
    core.reloadTick();
    EXPECT_FALSE(core.scanTimerActive()) << "no devices: the scan timer stays stopped";
}

TEST_F(Core, ShutdownClosesThePortsAndEndsTheThread) {
    StationCore& core = makeCore(false);
    core.start();
    // Makes sure the port was really opened before the shutdown, so that "close 3" has something
    // to close.
    drain(core);
    core.shutdown();
    EXPECT_FALSE(core.running());
    EXPECT_EQ(bus_->calls().back(), "close 3");
    EXPECT_FALSE(core.post(acquisition::MSG_SCAN_PASS)) << "nothing reaches a thread that has ended";
    core.shutdown();  // a second time does nothing
}

// Boxes that, like the desktop's, need the user-interface thread: a worker's
// box waits until that thread answers, which it never does while it joins
// the worker, unless the exit path releases the waits first.
class UiBoundBoxes final : public platform::MessageBoxes {
public:
    using MessageBoxes::show;
    // Registers the caller as waiting and blocks it until closeForShutdown. The count is raised
    // under the mutex and announced before the wait, so the test learns that the thread is about
    // to block; the wait releases the mutex.
    platform::BoxButton show(const platform::BoxRequest&) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return closed_; });
        return platform::BoxButton::Cancel;
    }
    // closed_ is never reset, so a box asked for after this call returns Cancel at once instead of
    // blocking the exit again.
    void closeForShutdown() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // Returns false if no thread has asked for a box within 20 seconds, which keeps a broken start
    // from hanging the test.
    bool waitForAWaitingBox() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return waiting_ > 0; });
    }

private:
    // Guards waiting_ and closed_. One condition variable serves both directions, the test waiting
    // for a box and the box waiting for the release, hence notify_all.
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool closed_ = false;
};

TEST_F(Core, ShutdownDoesNotWaitForABoxTheAcquisitionThreadAsksFor) {
    // Outlives its use by the core only because shutdown() is called below, before this local
    // object goes out of scope.
    UiBoundBoxes boxes;
    platform::setMessageBoxes(&boxes);
    StationCore& core = makeCore(false);
    core.start();
    core.post(acquisition::MSG_TEST);  // its handler shows a box
    ASSERT_TRUE(boxes.waitForAWaitingBox());
    std::atomic<bool> done{false};
    // If shutdown() blocks in a join, no assertion can fire any more. After 300 waits of 100 ms,
    // about 30 seconds, this thread ends the whole process with a message; _Exit skips destructors
    // that could block as well.
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !done.load(); ++i) std::this_thread::sleep_for(100ms);
        if (!done.load()) {
            std::fputs("the exit path hangs on a box of the acquisition thread\n", stderr);
            std::_Exit(1);
        }
    });
    core.shutdown();
    // Has to be set before the join, otherwise the watchdog would run out its time and kill a test
    // that passed.
    done = true;
    watchdog.join();
    EXPECT_FALSE(core.running());
    // boxes dies with this scope, so the global pointer returns to the fixture's boxes, which stay
    // valid through TearDown.
    platform::setMessageBoxes(&boxes_);
}

TEST_F(Core, BusOperationsOfTheDialogsWaitForTheRunningHandler) {
    StationCore& core = makeCore(false);
    core.start();
    drain(core);
    core.busLocks().a.acquire();  // stands for a handler under busLockA
    std::atomic<bool> ran{false};
    // runBusOperation needs the lock held by the test, so it must run on a second thread; called
    // here it would wait for itself.
    std::thread dialog([&] { core.runBusOperation([&] { ran = true; }); });
    // Long enough for the dialog thread to reach the lock. ran must still be false then, and
    // becomes true only after the release.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ran.load());
    core.busLocks().a.release();
    dialog.join();
    EXPECT_TRUE(ran.load());
}

TEST_F(Core, AlarmDelayTakenFromTheSettingsAtEachReload) {
    StationCore& core = makeCore(false);
    platform::ProfileFile file(platform::settingsFilePath());
    ASSERT_TRUE(file.writeInt("config", "AlarmDelay", 7));
    core.start();
    EXPECT_EQ(core.state().alarmDelay.load(), 7u);
    EXPECT_EQ(core.alarmSettings().alarmDelay, 7u);
    EXPECT_EQ(core.systemInfo().systemName, "系统");
    ASSERT_TRUE(file.writeInt("config", "AlarmDelay", 0));
    core.state().lineTableChanged = true;
    core.reloadTick();
    EXPECT_EQ(core.state().alarmDelay.load(), 0u);
}

// Section Bus of ClemvorR.INI: the two pauses of the scan pass, their
// defaults, and a clear log line for a value that is not a pause.
TEST_F(Core, BusPausesAreReadFromTheSettingsFileWithTheirDefaults) {
    struct Case {
        const char* text;  // the [Bus] section; empty: no section
        int readMs, recordMs;
        const char* logged;  // a part of the log line, or nullptr for none
    };
    const Case cases[] = {
        {"", 100, 10, nullptr},
        {"[Bus]\nReadPauseMs=0\nRecordPauseMs=0\n", 0, 0, nullptr},
        {"[Bus]\nReadPauseMs=25\n", 25, 10, nullptr},
        {"[Bus]\nRecordPauseMs= 3 \n", 100, 3, nullptr},
        {"[Bus]\nReadPauseMs=-5\n", 100, 10, "ReadPauseMs=-5 is not a pause of 0 to 10000 ms; 100 is used"},
        {"[Bus]\nReadPauseMs=fast\nRecordPauseMs=20000\n", 100, 10, "RecordPauseMs=20000 is not a pause"},
        {"[Bus]\nRecordPauseMs=5ms\n", 100, 10, "RecordPauseMs=5ms is not a pause"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::filesystem::remove(platform::settingsFilePath());
        if (*c.text) {
            ASSERT_FALSE(platform::writeWholeFile(platform::settingsFilePath(), c.text));
        }
        LogCapture log;
        const station::core::BusPauses p = station::core::readBusPauses();
        EXPECT_EQ(p.readMs, c.readMs);
        EXPECT_EQ(p.recordMs, c.recordMs);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines().back());
        } else {
            EXPECT_FALSE(log.contains("is not a pause"));
        }
    }
}

// The pauses the file sets are the ones the pass makes: a pass over one
// logger with a record due lasts at least both together.
TEST_F(Core, APassMakesThePausesOfTheSettingsFile) {
    ASSERT_FALSE(platform::writeWholeFile(platform::settingsFilePath(),
                                          "[Bus]\nReadPauseMs=600\nRecordPauseMs=900\n"));
    char minute[32];
    const std::time_t before = std::time(nullptr) - 60;
    std::strftime(minute, sizeof minute, "%Y-%m-%d %H:%M", std::localtime(&before));
    bus_->changeLogger(3, 0, [&](test_support::FakeBus::Logger& l) {
        l.value1 = 20.0f;
        l.recordTime = minute;
    });
    StationCore& core = makeCore(false);
    core.start();
    drain(core);
    EXPECT_EQ(core.state().readPauseMs.load(), 600);
    EXPECT_EQ(core.state().recordPauseMs.load(), 900);
    core.scanTick();
    drain(core);
    const auto& f = core.state().lastPass;
    ASSERT_EQ(f.recordsStored.load(), 1);
    EXPECT_GE(f.passUs.load(), 1500 * 1000) << "600 ms after the read and 900 ms after the record";
}

// Timer 5 after a reload: the period for the device count, never longer
// than the shortest record interval of the devices on the bus lines.
TEST(ScanPeriod, NeverLongerThanTheShortestRecordInterval) {
    struct Case {
        int devices;         // on line slot 0
        int normal, alarm;   // the line's intervals, minutes
        int loggerInterval;  // each logger's own; 0 unknown
        int webDevices;      // on the web-service line, 1-minute intervals
        int expectedMs;
    };
    const Case cases[] = {
        {1, 5, 2, 5, 0, 30000},      // (11 / 10) x 30 s is shorter
        {35, 5, 5, 5, 0, 120000},    // (45 / 10) x 30 s, within 5 minutes
        {35, 5, 2, 5, 0, 120000},    // the alarm interval, 2 minutes, is as long
        {35, 5, 1, 5, 0, 60000},     // a 1-minute alarm interval
        {999, 5, 5, 0, 0, 300000},   // 50 minutes for 999 devices: cut to 5
        {999, 5, 5, 3, 0, 180000},   // a logger's own 3 minutes
        {999, 0, 0, 0, 0, 3000000},  // no interval known: the count's period
        {35, 5, 5, 5, 500, 300000},  // the web-service line's 1 minute does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.devices << " devices, " << c.normal << "/" << c.alarm
                                          << " min, logger " << c.loggerInterval);
        auto table = std::make_unique<acquisition::LineTableData>();
        table->lineCount = 2;
        auto& l = table->lines[0];
        l.lineId = 1;
        l.deviceCount = c.devices;
        l.recordNormal = c.normal;
        l.recordAlarm = c.alarm;
        for (int j = 0; j < c.devices; ++j)
            l.devices[static_cast<std::size_t>(j)].recordInterval = c.loggerInterval;
        auto& web = table->lines[1];
        web.lineId = acquisition::kWebServiceLineId;
        web.deviceCount = c.webDevices;
        web.recordNormal = web.recordAlarm = 1;
        table->totalDeviceCount = c.devices + c.webDevices;
        if (c.webDevices == 0) table->lineCount = 1;
        EXPECT_EQ(station::core::scanPeriodFor(*table), c.expectedMs);
    }
}

}  // namespace
