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
        test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = "2014-09-17 10:00:00"});
        std::filesystem::remove(station::core::settingsFilePath());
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
    std::unique_ptr<StationCore> core_;
};

TEST_F(Core, StartGivesOlderRecordTablesTheAlarmIndexInTheBackground) {
    // A record table as older versions made it, with readings in it.
    ASSERT_TRUE(db_.exec("create table Clemvordatatable_1005 (RecordDataTime datetime not null primary key, CHL1 "
                         "float, CHL2 float, CHL3 float, CHL4 float, AlarmSign VARCHAR(8), checksign int(1), "
                         "user_name char(16), checkevent char(120))"));
    ASSERT_TRUE(db_.exec("insert into Clemvordatatable_1005 values ('2014-09-17 10:00:00',60,0,0,0,'2',0,'','')"));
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

TEST_F(Core, StartPostsOpenPortsLineSettingsDeviceSettingsInitialReadInOrder) {
    LogCapture log;
    StationCore& core = makeCore(false);
    core.start();
    EXPECT_TRUE(core.running());
    EXPECT_TRUE(core.busAvailable());
    drain(core);
    int opened = log.find("COM3 opened");
    int lineSettings = log.find("line settings read");
    int deviceSettings = log.find("logger settings read");
    ASSERT_GE(opened, 0);
    EXPECT_LT(opened, lineSettings);
    EXPECT_LT(lineSettings, deviceSettings);
    // 1176 came last: the device was read after the two settings messages.
    auto calls = bus_->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "open 3");
    EXPECT_EQ(calls[1], "read 3 1 0");
    EXPECT_EQ(core.lineTable().device({0, 0}).status, acquisition::DeviceStatus::Normal);
    EXPECT_EQ(core.scanPeriod(), 10000);
}

TEST_F(Core, ScanTickPostsOnlyWhileIdle) {
    StationCore& core = makeCore(false);
    core.start();
    drain(core);
    bus_->clearCalls();
    core.state().busyCode = acquisition::kBusySearching;
    core.scanTick();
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
    EXPECT_EQ(core.scanPeriod(), 120000);

    ASSERT_TRUE(db_.exec("update Clemvordevicetable set DeviceEraseSign=1"));
    core.state().lineTableChanged = true;
    core.reloadTick();
    EXPECT_FALSE(core.scanTimerActive()) << "no devices: the scan timer stays stopped";
}

TEST_F(Core, ShutdownClosesThePortsAndEndsTheThread) {
    StationCore& core = makeCore(false);
    core.start();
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
    platform::BoxButton show(const platform::BoxRequest&) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return closed_; });
        return platform::BoxButton::Cancel;
    }
    void closeForShutdown() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    bool waitForAWaitingBox() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return waiting_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool closed_ = false;
};

TEST_F(Core, ShutdownDoesNotWaitForABoxTheAcquisitionThreadAsksFor) {
    UiBoundBoxes boxes;
    platform::setMessageBoxes(&boxes);
    StationCore& core = makeCore(false);
    core.start();
    core.post(acquisition::MSG_TEST);  // its handler shows a box
    ASSERT_TRUE(boxes.waitForAWaitingBox());
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !done.load(); ++i) std::this_thread::sleep_for(100ms);
        if (!done.load()) {
            std::fputs("the exit path hangs on a box of the acquisition thread\n", stderr);
            std::_Exit(1);
        }
    });
    core.shutdown();
    done = true;
    watchdog.join();
    EXPECT_FALSE(core.running());
    platform::setMessageBoxes(&boxes_);
}

TEST_F(Core, BusOperationsOfTheDialogsWaitForTheRunningHandler) {
    StationCore& core = makeCore(false);
    core.start();
    drain(core);
    core.busLocks().a.acquire();  // stands for a handler under busLockA
    std::atomic<bool> ran{false};
    std::thread dialog([&] { core.runBusOperation([&] { ran = true; }); });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ran.load());
    core.busLocks().a.release();
    dialog.join();
    EXPECT_TRUE(ran.load());
}

TEST_F(Core, AlarmDelayTakenFromTheSettingsAtEachReload) {
    StationCore& core = makeCore(false);
    platform::ProfileFile file(station::core::settingsFilePath());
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

}  // namespace
