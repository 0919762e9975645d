// The web view in a real browser: the station core over the real bus
// library and a simulated host with the demo's five loggers, its web view
// enabled in ClemvorR.INI, and Debian's headless chromium driven by
// browser_check.py at 375 and 1920 px, which also watches a value changed
// at the host reach the open tiles page. The screenshots stay in the build
// tree (screenshots/web/).
#include "support/environment.h"
#include "support/qt_app.h"
#include "support/users.h"
#include "support/wait.h"

#include "demo_seed.h"
#include "hostsim.h"

#include "platform/paths.h"
#include "platform/profile_file.h"
#include "station/core/station_core.h"
#include "store/audit.h"
#include "store/tables.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {

using test_support::env;
using test_support::waitFor;

TEST(WebBrowser, SignsInAndSeesEveryTileAtPhoneAndDesktopWidths) {
    test_support::coreApp();

    test_support::freshUserDatabase();
    test_support::userTables();
    test_support::addUserRow("root", "Rt-web-pass-9", 2);

    const std::string config = env("TORLAX_SOURCE_DIR") + "/tools/hostsim/demo-line1.conf";
    hostsim::HostConfig hc;
    std::string error;
    ASSERT_TRUE(hostsim::loadConfigFile(config, hc, &error)) << error;
    hc.prefillHours = 2;  // a history for the chart
    hostsim::Host host(hc, platform::portDirectory(), 1);
    ASSERT_TRUE(host.ok()) << host.error();
    demoseed::SimulatedLine line;
    ASSERT_TRUE(demoseed::readSimulatedLine(config, line, error)) << error;
    store::Session db;
    ASSERT_TRUE(db.open(test_support::testAccount()));
    ASSERT_EQ(demoseed::seed(db, {line}, std::time(nullptr)).devices, 5);

    // The first logger's last day as the station stored it before, for its chart.
    test_support::sql(store::schema::createRecordTable(1001));
    for (int m = 0; m < 24 * 60; m += 10)
        test_support::sql(
            "insert into Clemvordatatable_1001 (RecordDataTime,CHL1,CHL2) values "
            "(now() - interval ? minute, ?, ?)",
            {m, 4.0 + 3.0 * std::sin(m / 90.0), 60.0 + 10.0 * std::cos(m / 200.0)});

    // The account in the station's file, as an installed station keeps it (the downloads' export reads it).
    QProcess store;
    store.start(QString::fromStdString(env("TORLAX_BIN_DIR") + "/TORLAX"), {"--store-credentials"});
    ASSERT_TRUE(store.waitForStarted());
    store.write(
        QByteArray::fromStdString(env("TORLAX_TEST_DB_USER") + "\n" + env("TORLAX_TEST_DB_PASSWORD") + "\n"));
    store.closeWriteChannel();
    ASSERT_TRUE(store.waitForFinished(60000));
    ASSERT_EQ(store.exitCode(), 0) << store.readAllStandardError().toStdString();

    // An alarm record not yet acknowledged, flagged in the device's row as the alarm step leaves it.
    test_support::sql(
        "insert into Clemvordatatable_1001 (RecordDataTime,CHL1,CHL2,AlarmSign,checksign) values "
        "(now() - interval 5 second, 9.5, 60, '2', 0)");
    test_support::sql(std::string("update ") + store::kDeviceTable +
                      " set AlarmGetSign=1 where LineID=1 and DeviceNumber=1");

    const std::string ini = platform::settingsFilePath();
    std::filesystem::remove(ini);
    platform::ProfileFile settings(ini);
    ASSERT_TRUE(settings.writeInt("Web", "Enabled", 1));
    ASSERT_TRUE(settings.writeInt("Web", "Port", 0));  // the test's own ephemeral port
    ASSERT_TRUE(settings.writeString("Web", "Bind", "127.0.0.1"));

    station::core::StationCore core;
    core.start();
    ASSERT_NE(core.webView(), nullptr) << "Enabled=1 starts the web view with the core";
    ASSERT_TRUE(core.busAvailable());
    auto answering = [&] {
        return core.lineTable().read([](const acquisition::LineTableData& t) {
            int n = 0;
            for (int i = 0; i < t.lines[0].deviceCount; ++i)
                if (t.lines[0].devices[static_cast<std::size_t>(i)].status !=
                    acquisition::DeviceStatus::Stopped)
                    ++n;
            return n;
        });
    };
    ASSERT_TRUE(waitFor([&] { return answering() == 5; }, std::chrono::seconds(60))) << answering();
    // A finished scan pass has put the loggers' readings on the tiles.
    ASSERT_TRUE(waitFor([&] { return core.state().lastPass.passes.load() > 0; }, std::chrono::seconds(90)));

    const std::string shots = env("TORLAX_BIN_DIR") + "/../screenshots/web";
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    // Debian's python, where python3-selenium lives (not one a PATH may put first).
    browser.start("/usr/bin/python3",
                  {QString::fromStdString(env("TORLAX_SOURCE_DIR") + "/tests/web/browser_check.py"),
                   QString("http://127.0.0.1:%1").arg(core.webView()->port()), "root", "Rt-web-pass-9", "5",
                   QString::fromStdString(shots), "--watch=疫苗冷藏柜=6.6/7.1", "375", "1920"});
    ASSERT_TRUE(browser.waitForStarted(10000));
    // The core keeps scanning (its timers need this thread's event loop) while the browser works;
    // once the page shows the tiles, the vaccine fridge's values change at the host (within its limits).
    std::string output;
    bool changed = false;
    EXPECT_TRUE(waitFor(
        [&] {
            output += browser.readAll().toStdString();
            if (!changed && output.find("watching 疫苗冷藏柜") != std::string::npos) {
                changed = true;
                EXPECT_EQ(hostsim::executeControl(host, "set 4 6.6 7.1"), "OK\n");
            }
            return browser.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(240)));
    output += browser.readAll().toStdString();
    EXPECT_EQ(browser.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(browser.exitCode(), 0) << output;
    EXPECT_NE(output.find("width 375: tiles 冷库一号"), std::string::npos) << output;
    EXPECT_NE(output.find("browser check passed"), std::string::npos) << output;
    EXPECT_TRUE(changed) << output;
    EXPECT_NE(output.find("疫苗冷藏柜 shows 6.6/7.1 without a reload"), std::string::npos) << output;
    std::cout << output;
    EXPECT_NE(output.find("acknowledged with a note"), std::string::npos) << output;
    store::Result ack = test_support::query(
        "select checksign,user_name,checkevent from Clemvordatatable_1001 where AlarmSign='2'");
    EXPECT_EQ(ack.first().toInt(0), 1);
    EXPECT_EQ(ack.first().text(1), "root");
    EXPECT_EQ(ack.first().text(2), "网页确认：已通知库管");
    store::Result audit = test_support::query(
        std::string("select UserName,Object,NewValue from ") + store::kAuditTable + " where Action=?",
        {store::audit::kAlarmAck});
    ASSERT_EQ(audit.rows.size(), 1u);
    EXPECT_EQ(audit.rows[0].text(1), "网页视图 设备 1:1 冷库一号");
    for (const char* shot :
         {"alarms-375.png", "tiles-375.png", "tiles-1920.png", "device-375.png", "device-1920.png"})
        EXPECT_TRUE(std::filesystem::exists(shots + "/" + shot)) << shot;

    core.shutdown();
    EXPECT_EQ(core.webView(), nullptr) << "the web view stops with the core";
}

}  // namespace
