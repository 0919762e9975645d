// "TORLAX --headless" against the two simulators: it connects the cloud
// link, uploads after the interval, answers a query, and polls and stores
// the GPRS devices, each with its log line.
#include "support/headless_station.h"
#include "support/hostsim_configs.h"
#include "support/station_rows.h"

#include "cloudsim/cloudsim.h"
#include "network/cloud_settings.h"
#include "network/gprs_line.h"
#include "network/station_frames.h"
#include "platform/paths.h"
#include "websim/websim.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using Headless = test_support::HeadlessFixture;

// The station runs as a separate process, so the test sees it from outside: through its log, the
// shared database and the frames and requests that reach the two simulators. The long waits are
// needed because the process runs on its real timers, which cannot be ticked from here.
TEST_F(Headless, CloudLinkAndWebServiceLineRunWithoutAWindow) {
    const hostsim::HostConfig c = test_support::hostConfig({test_support::logger(5, 21.5)});
    // Port 3 must match the port of the line row below.
    hostsim::Host host(c, platform::portDirectory(), 3);
    ASSERT_TRUE(host.ok()) << host.error();
    ASSERT_TRUE(host.insertRecord(5, std::time(nullptr), 21.5, 60.0));
    test_support::insertLine(db_, {.lineId = 1, .port = 3, .recordNormal = 1, .recordAlarm = 1});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .lower1 = -40});

    cloudsim::Server cloud;
    ASSERT_TRUE(cloud.start());
    ASSERT_TRUE(network::readCloudSettings(db_));
    ASSERT_TRUE(network::saveCloudSettings(db_, {"127.0.0.1", cloud.port(), 1}));

    websim::Service web;
    web.addAccount({"A01", "zhang", "pw", 12});
    web.addDevice({.equipmentId = 501, .code = "GP-1", .value1 = 18.5, .value2 = 45.0});
    ASSERT_TRUE(web.start());
    std::filesystem::create_directories(platform::stationDirectory());
    ASSERT_TRUE(
        network::insertWebServiceLine(db_, {true, "127.0.0.1", web.port(), "A01", "zhang", "pw", 12}));
    // Device number 21 is the station's, 501 is the equipment id on the web service. The id must
    // match the device added to websim above.
    ASSERT_TRUE(network::insertWebDevice(db_, {"GPRS1", "GP-1", 21, 501}));

    // Spawned last, when the rows exist and the simulators listen, so that the process finds its
    // lines and peers at start.
    spawn();
    ASSERT_TRUE(waitLog("cloud link: connected to 127.0.0.1:" + std::to_string(cloud.port()), 30s)) << log();
    // One device on the line: polled 11 s after start, stored 5 s later.
    ASSERT_TRUE(waitLog("web service: device 21 fresh", 60s)) << log();
    EXPECT_EQ(db_.query("select CHL1 from Clemvordatatable_19021;").first().toDouble(0), 18.5);
    // Decoded, the parameter reads {"code":"A01","equipmentid":"501"}: the account's code and the
    // equipment id.
    EXPECT_EQ(
        web.requests().at(0).line,
        "GET "
        "/vtas/mobilePhoneHandle?TP=detail&eg=%7B%22code%22%3A%22A01%22%2C%22equipmentid%22%3A%22501%22%7D "
        "HTTP/1.1");

    // The upload comes one minute after the cloud start.
    ASSERT_TRUE(cloud.waitFor([&] { return cloud.uploads() >= 1; }, 120s)) << log();
    auto frames = cloud.received();
    auto upload = network::decodeUpload(frames.at(0).frame);
    ASSERT_TRUE(upload);
    // The GPRS device has been polled by now, yet the upload is expected to hold the host's device
    // 5 alone.
    ASSERT_EQ(upload->items.size(), 1u);
    EXPECT_EQ(upload->items[0].device, 5);
    EXPECT_EQ(upload->items[0].value1, 215);
    EXPECT_TRUE(waitLog("cloud link: upload of 1 items", 10s)) << log();

    // A query of the stored record.
    cloud.clearReceived();
    // Years count from 1980, so the range runs from 1980 to 2100 and takes in the record whenever
    // the test runs. This test sets no station id and uses the one the server object holds.
    ASSERT_TRUE(
        cloud.send(network::allDevicesQueryFrame(cloud.stationId(), {0, 1, 1, 0, 0}, {120, 1, 1, 0, 0})));
    ASSERT_TRUE(cloud.waitFor([&] { return !cloud.received().empty(); }, 30s)) << log();
    auto answer = network::decodeAnswer(cloud.received().at(0).frame);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->complete);
    ASSERT_GE(answer->records.size(), 1u);
    EXPECT_EQ(answer->records[0].value1, 215);
    EXPECT_TRUE(logHas("station link: data query for all devices")) << log();

    cloud.closeConnection();
    EXPECT_TRUE(waitLog("cloud link: disconnected", 30s)) << log();
    ::kill(pid_, SIGTERM);
    // The process must end by itself with code 0 after SIGTERM, even though its cloud link has
    // just been closed.
    EXPECT_EQ(waitExit(), 0) << log();
}

}  // namespace
