// The tiles against the real acquisition thread: the simulated host of
// tools/hostsim/demo-line1.conf on a pty, its loggers registered by
// demoseed, the station core over libloggerbus.so and the main window over
// it. A changed reading reaches its tile through the scan pass,
// lastUpdatedDevice and timer 3; so do an alarm and a logger that stops
// answering. Leaves the picture tiles-live.png.
#include "support/database.h"
#include "support/environment.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "status/status_test_support.h"

#include "demo_seed.h"
#include "hostsim.h"

#include "station/status/CCurrentStatus.h"
#include "station/status/tile_button.h"
#include "station/window/CVarnelProRDlg.h"
#include "station/window/window_ids.h"

#include "station/core/station_core.h"

#include "admin/login_state.h"
#include "platform/message_box.h"
#include "platform/paths.h"

#include <QTimer>

#include <filesystem>

namespace {

using acquisition::DeviceStatus;
using test_support::waitFor;

TEST(LiveTiles, ReadingsAlarmsAndSilenceReachTheirTiles) {
    test_support::qtApp();
    store::Session db;
    test_support::freshDatabase(db);
    store::setAccount(test_support::testAccount());
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
    std::filesystem::remove(platform::settingsFilePath());

    const std::string conf = test_support::env("TORLAX_SOURCE_DIR") + "/tools/hostsim/demo-line1.conf";
    hostsim::HostConfig config;
    std::string error;
    ASSERT_TRUE(hostsim::loadConfigFile(conf, config, &error)) << error;
    config.prefillHours = 0;
    hostsim::Host host(config, platform::portDirectory(), 1);
    ASSERT_TRUE(host.ok()) << host.error();
    demoseed::SimulatedLine line;
    ASSERT_TRUE(demoseed::readSimulatedLine(conf, line, error)) << error;
    ASSERT_EQ(demoseed::seed(db, {line}, std::time(nullptr)).devices, 5);
    host.setValues(1, 4.0, 50.0);

    station::core::StationCore::Options options;
    options.runTimers = false;
    station::core::StationCore core(std::move(options));
    station::window::CVarnelProRDlg window(core, platform::settingsFilePath());
    window.resize(1100, 720);
    window.openWindow();
    ASSERT_TRUE(core.busAvailable());
    station::status::CCurrentStatus* page = window.statusPage();
    ASSERT_EQ(page->tileCount(), 5);
    ASSERT_TRUE(page->redrawTimer()->isActive()) << "timer 3 runs from the opening";

    auto tile = [&](int i) { return page->tile(i)->input(); };
    // The initial read (1176) brings the first values.
    EXPECT_TRUE(waitFor([&] { return tile(0).status == DeviceStatus::Normal && tile(0).value1 == 4.0f; }))
        << tile(0).value1;
    ASSERT_TRUE(waitFor([&] { return core.state().busyCode.load() == 0; }));

    // A changed reading: the next scan pass, then timer 3.
    host.setValues(1, 6.5, 45.6);
    host.setValues(3, 31.5, 52.0);  // above its upper limit of 20.0
    host.setAnswering(5, false);
    auto scanUntil = [&](const std::function<bool()>& done) {
        return waitFor(
            [&] {
                if (done()) return true;
                if (core.state().busyCode.load() == 0) core.scanTick();
                return false;
            },
            std::chrono::seconds(60));
    };
    EXPECT_TRUE(scanUntil([&] { return tile(0).value1 == 6.5f && tile(0).value2 == 45.6f; }))
        << tile(0).value1 << " " << tile(0).value2;
    EXPECT_TRUE(scanUntil([&] { return tile(2).status == DeviceStatus::Alarm; })) << int(tile(2).status);
    EXPECT_FLOAT_EQ(tile(2).value1, 31.5f);
    EXPECT_TRUE(scanUntil([&] { return tile(4).status == DeviceStatus::NoAnswer; })) << int(tile(4).status);
    EXPECT_EQ(tile(1).probeType, 1);

    window.stateTick();
    window.clockTick();
    QApplication::processEvents();
    EXPECT_TRUE(test_support::saveShot(window, "tiles-live.png"));

    boxes.script({platform::BoxButton::Ok});
    window.runCommand(station::window::ids::kCmdExit);
    EXPECT_FALSE(core.running());
    platform::setMessageBoxes(nullptr);
    users::clearCurrentLogin();
    store::clearAccount();
}

}  // namespace
