// The demo's network services: demoseed registers the web-service line of
// tools/websim/demo.conf with its two devices and switches the cloud link
// on; the same configuration file makes websim serve those devices, so the
// station's first poll finds them.
#include "support/database.h"
#include "support/environment.h"

#include "network/CGPRSThread.h"
#include "network/CJson.h"
#include "network/cloud_settings.h"
#include "network/gprs_line.h"
#include "network/web_requests.h"
#include "network_seed.h"
#include "platform/paths.h"
#include "store/schema.h"
#include "store/tables.h"
#include "websim/websim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Seeds an empty database twice and reads the result back through the station's own functions. The
// same configuration file then goes into a websim instance, which must answer the requests the
// station would send for the seeded devices.
TEST(DemoSeed, TheWebServiceLineAndTheCloudLinkOfTheDemo) {
    store::Session db;
    test_support::freshDatabase(db);
    ASSERT_TRUE(store::schema::runAll(db, store::schema::configurationLoadStatements()));
    std::filesystem::create_directories(platform::stationDirectory());
    const std::string conf = test_support::env("TORLAX_SOURCE_DIR") + "/tools/websim/demo.conf";
    std::string error;
    ASSERT_TRUE(demoseed::seedNetwork(db, {18080, conf, 10086}, error)) << error;
    // The repeated run must leave line and devices single: the count below expects 2 devices, not
    // 4.
    ASSERT_TRUE(demoseed::seedNetwork(db, {18080, conf, 10086}, error))
        << "a second run adds nothing: " << error;

    auto cloud = network::readCloudSettings(db);
    ASSERT_TRUE(cloud);
    EXPECT_EQ(*cloud, (network::CloudSettings{"127.0.0.1", 10086, 1}));
    auto line = network::readWebServiceLine(db);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->port, 18080);
    EXPECT_EQ(line->code, "DEMO01");
    EXPECT_EQ(line->password, "demo-gprs");
    // The web-service line has line id 19, and its devices are found by it.
    store::Result devices =
        db.query("select * from Clemvordevicetable where LineID=19 order by DeviceNumber;");
    ASSERT_EQ(devices.rowCount(), 2u);
    EXPECT_EQ(devices.rows[0].toInt(store::device_col::DeviceNumber), 201);
    // For a web-service device this column holds the equipment id. 9001 is the id asked for in the
    // detail queries below.
    EXPECT_EQ(devices.rows[0].toInt(store::device_col::SMSPhone3Enable), 9001);
    EXPECT_EQ(devices.rows[1].text(store::device_col::DeviceName), "GPRS冷库二");

    // websim with the same file answers the station's detail for each device.
    websim::Service web;
    std::ifstream in(conf);
    // Feeds the file to websim one command a line. rfind with position 0 tests the beginning of
    // the reply alone, so a reply fails here if it starts with "error".
    for (std::string l; std::getline(in, l);)
        EXPECT_EQ(websim::runCommand(web, l).rfind("error", 0), std::string::npos) << l;
    // The instance is asked on its own port(), not on the 18080 stored in the line.
    ASSERT_TRUE(web.start());
    for (long id : {9001L, 9002L}) {
        network::HttpAnswer a = network::httpGet("127.0.0.1", web.port(), network::detailQuery("DEMO01", id));
        ASSERT_TRUE(a.ok) << a.error;
        network::DetailAnswer d = network::scanDetailAnswer(a.firstLine);
        // Both channels must be present in the answer for each device.
        EXPECT_TRUE(d[0].present && d[1].present) << id;
    }
    network::HttpAnswer a =
        network::httpGet("127.0.0.1", web.port(), network::loginQuery("DEMO01", "demo", "demo-gprs"));
    EXPECT_EQ(network::scanLoginAnswer(a.firstLine).userId, 7);
}

}  // namespace
