// The demo's way: the simulated host of tools/hostsim/demo-line1.conf on a
// pty, its line and loggers registered by demoseed, the station core over
// the real libloggerbus.so and the main window over it, opening on the
// loggers' tiles. Leaves a picture of the window in the test's work
// directory (main-window.png) for people to look at.
#include "support/database.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "demo_seed.h"
#include "hostsim.h"

#include "station/status/CCurrentStatus.h"
#include "station/status/tile_button.h"
#include "station/window/CVarnelProRDlg.h"
#include "station/window/window_ids.h"

#include "station/core/station_core.h"

#include "acquisition/device_code.h"
#include "admin/login_state.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/tables.h"

#include <QPixmap>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace station::window;
using namespace test_support;
using acquisition::deviceCode;
using acquisition::lineCode;

// Both tests share process-wide state: the store account, the message box handler and the current
// login. SetUp installs them for each test and TearDown takes them back, so a test can seed and
// open a window without leaning on the one before it.
class Demo : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        test_support::freshDatabase(db_);
        store::setAccount(test_support::testAccount());
        // Only the address of boxes_ is handed over, so TearDown has to reset it to null before
        // the fixture's members are destroyed.
        platform::setMessageBoxes(&boxes_);
        users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
        // Settings left by an earlier run must not shape the window that the second test opens
        // from this same path. A file that does not exist is no error here.
        std::filesystem::remove(platform::settingsFilePath());
        config_ = env("TORLAX_SOURCE_DIR") + "/tools/hostsim/demo-line1.conf";
    }
    void TearDown() override {
        platform::setMessageBoxes(nullptr);
        users::clearCurrentLogin();
        store::clearAccount();
    }

    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    std::string config_;
};

// Reads the configuration, seeds once and compares the stored rows with what was read, then seeds
// again to show that nothing is added.
TEST_F(Demo, SeedingRegistersTheSimulatedLineOnceWithTheHostsListOrder) {
    demoseed::SimulatedLine line;
    std::string error;
    ASSERT_TRUE(demoseed::readSimulatedLine(config_, line, error)) << error;
    EXPECT_EQ(line.port, 1);
    EXPECT_EQ(line.hostAddress, 1);
    // Has to be an ASSERT, because the row loop below indexes loggers 0 to 4.
    ASSERT_EQ(line.loggers.size(), 5u);

    demoseed::SeedResult r = demoseed::seed(db_, {line}, std::time(nullptr));
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.alreadySeeded);
    EXPECT_EQ(r.lines, 1);
    EXPECT_EQ(r.devices, 5);

    // Ordering by id lets row i be compared with logger i of the configuration.
    store::Result devices = db_.query("select * from Clemvordevicetable where LineID=1 order by id");
    ASSERT_EQ(devices.rowCount(), 5u);
    namespace c = store::device_col;
    for (std::size_t i = 0; i < 5; ++i) {
        const store::Row& d = devices.rows[i];
        // deviceid is the zero-based place in the list, while DeviceNumber is carried over from
        // the configuration: the first logger gets deviceid 0 whatever its number.
        EXPECT_EQ(d.toInt(c::deviceid), static_cast<int>(i));
        EXPECT_EQ(d.toInt(c::DeviceNumber), line.loggers[i].number);
        EXPECT_EQ(d.text(c::DeviceName), line.loggers[i].name);
        EXPECT_EQ(d.toInt(c::DeviceEraseSign), 0);
        EXPECT_EQ(d.toInt(c::RoomID), 0);
        EXPECT_EQ(d.toInt(c::SqlRecord), 0);
        EXPECT_EQ(d.text(c::CHL1Type), "温度");
        EXPECT_EQ(d.text(c::CHL2Unit), "%");
    }
    EXPECT_EQ(devices.rows[0].text(c::DeviceName), "冷库一号");
    EXPECT_DOUBLE_EQ(devices.rows[0].toDouble(c::CHL1Upper), 8.0);
    EXPECT_DOUBLE_EQ(devices.rows[1].toDouble(c::CHL1Lower), -25.0);
    EXPECT_EQ(devices.rows[1].toInt(c::DeviceProbeType), 1);
    store::Result lines = db_.query("select * from Clemvorlinetable");
    ASSERT_EQ(lines.rowCount(), 1u);
    EXPECT_EQ(lines.first().toInt(store::line_col::SerialPortNum), 1);
    EXPECT_EQ(lines.first().toInt(store::line_col::wired), 0) << "no display panel on the line's port";

    // Passing the line twice also covers a duplicate within one call. The counts stay at 1 line
    // and 5 devices.
    demoseed::SeedResult again = demoseed::seed(db_, {line, line}, std::time(nullptr));
    EXPECT_TRUE(again.alreadySeeded);
    EXPECT_EQ(db_.query("select id from Clemvorlinetable").rowCount(), 1u);
    EXPECT_EQ(db_.query("select id from Clemvordevicetable").rowCount(), 5u);

    std::string bad;
    demoseed::SimulatedLine none;
    EXPECT_FALSE(demoseed::readSimulatedLine(config_ + ".missing", none, bad));
    EXPECT_FALSE(bad.empty());
}

TEST_F(Demo, TheTreeListsTheSimulatedDevicesAndTheirLoggersAnswerTheInitialRead) {
    hostsim::HostConfig config;
    std::string error;
    ASSERT_TRUE(hostsim::loadConfigFile(config_, config, &error)) << error;
    config.prefillHours = 0;
    // Declared before the core and the window, so it is destroyed after both and the port's far
    // end outlives its users.
    hostsim::Host host(config, platform::portDirectory(), 1);
    ASSERT_TRUE(host.ok()) << host.error();

    demoseed::SimulatedLine line;
    ASSERT_TRUE(demoseed::readSimulatedLine(config_, line, error)) << error;
    // The rows must exist before the core and window are built, since the tree and tiles checked
    // below come from them.
    ASSERT_EQ(demoseed::seed(db_, {line}, std::time(nullptr)).devices, 5);

    station::core::StationCore::Options options;
    // With the timers off, the test calls stateTick and clockTick itself further down.
    options.runTimers = false;
    station::core::StationCore core(std::move(options));
    CVarnelProRDlg window(core, platform::settingsFilePath());
    window.resize(1280, 800);
    window.openWindow();
    ASSERT_TRUE(core.busAvailable()) << "libloggerbus.so beside the test";

    for (int n = 1; n <= 5; ++n) EXPECT_NE(window.itemForCode(deviceCode(lineCode(1), n)), nullptr) << n;
    // The initial read (1176) reaches the answering loggers through the host.
    auto answered = [&] {
        // The count is made inside the read callback and returned by value, so no reference to the
        // table escapes. With five devices and two still Stopped it gives 3.
        return core.lineTable().read([](const acquisition::LineTableData& t) {
            int n = 0;
            for (int i = 0; i < t.lines[0].deviceCount; ++i)
                if (t.lines[0].devices[static_cast<std::size_t>(i)].status !=
                    acquisition::DeviceStatus::Stopped)
                    ++n;
            return n;
        });
    };
    EXPECT_TRUE(waitFor([&] { return answered() == 5; })) << answered() << " of 5 answered";
    // The click on the line waits until the core reports no work in progress.
    ASSERT_TRUE(waitFor([&] { return core.state().busyCode.load() == 0; }));
    window.leftClick(window.itemForCode(lineCode(1)));
    EXPECT_EQ(window.pageDevices().size(), 5u);
    // The window opens on the tiles of the simulated loggers, live.
    station::status::CCurrentStatus* page = window.statusPage();
    ASSERT_EQ(page->tileCount(), 5);
    // Looks at the tiles' own input, not the core's table, so it needs its own wait: one Stopped
    // tile keeps it false.
    auto tilesLive = [&] {
        for (int i = 0; i < 5; ++i)
            if (page->tile(i)->input().status == acquisition::DeviceStatus::Stopped) return false;
        return true;
    };
    EXPECT_TRUE(waitFor(tilesLive, std::chrono::seconds(10)));
    EXPECT_EQ(page->tile(0)->input().name, "冷库一号");
    for (int i = 0; i < 3; ++i) window.stateTick();
    window.clockTick();
    // Handles pending events, such as repaints, before the window is grabbed.
    QApplication::processEvents();

    QPixmap shot = window.grab();
    EXPECT_GT(shot.width(), 600);
    EXPECT_TRUE(saveShot(window, "main-window.png"));

    // The answer is queued first because runCommand may ask for it before returning.
    boxes_.script({platform::BoxButton::Ok});
    window.runCommand(ids::kCmdExit);
    // The exit command must have stopped the core by the time it returns, as nothing waits here.
    EXPECT_FALSE(core.running());
}

}  // namespace
