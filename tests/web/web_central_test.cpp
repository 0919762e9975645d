// "TORLAX --central"'s server on an ephemeral loopback port over the
// private MariaDB: two site_NAME databases filled by SQL as replication
// would fill them, the accounts in the server's own station database.
#include "child_process.h"
#include "http_client.h"

#include "support/environment.h"
#include "support/users.h"

#include "store/tables.h"
#include "web/web_central.h"
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using web_test::exitCode;
using web_test::fileText;
using web_test::http;
using web_test::HttpReply;
using web_test::spawn;

// The creation statement of `table` in database `db`.
std::string inDatabase(std::string statement, const std::string& table, const std::string& db) {
    // Only the first occurrence is qualified, so "Clemvordatatable_1001" becomes
    // "site_wct_alpha.Clemvordatatable_1001". A statement that doesn't contain the name makes
    // replace throw std::out_of_range, so it never runs against the wrong database.
    statement.replace(statement.find(table), table.size(), db + "." + table);
    return statement;
}

// Identifiers can't be bound as parameters, so the database and table names are joined into the
// text and only the values are bound. A name with a hyphen must therefore arrive already in
// backquotes.
void addDevice(const std::string& db, int line, int number, const std::string& name, int probe, int interval,
               int erased = 0) {
    test_support::sql("insert into " + db + "." + store::kDeviceTable +
                          " (DeviceEraseSign,LineID,DeviceNumber,DeviceName,DeviceProbeType,RecordInter) "
                          "values(?,?,?,?,?,?)",
                      {erased, line, number, name, probe, interval});
}

void addRecord(const std::string& db, int table, const std::string& time, double v1, double v2,
               const std::string& alarm = "0", int checked = 0) {
    test_support::sql("insert into " + db + ".Clemvordatatable_" + std::to_string(table) +
                          " (RecordDataTime,CHL1,CHL2,AlarmSign,checksign) values(?,?,?,?,?)",
                      {time, v1, v2, alarm, checked});
}

// The databases and accounts are made once for the whole suite, while each test gets its own
// server and clock. A row changed by one test therefore stays changed for those that run after it,
// so a test that needs other data should add its own site and drop it at the end, as the gamma
// test does.
class CentralTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // libcurl wants its global set-up done once, before other threads run, so it comes ahead
        // of the first server and the first request.
        curl_global_init(CURL_GLOBAL_ALL);
        test_support::freshUserDatabase();
        test_support::userTables();
        // The last argument picks the rights row of the same number below: viewer gets row 1,
        // nobody row 0, which grants nothing.
        test_support::addUserRow("viewer", "Vw-pass-1", 1);
        test_support::addUserRow("nobody", "Nb-pass-1", 0);
        test_support::addRightsRow(1, "00010001");  // may view data
        test_support::addRightsRow(0, "00000000");
        // The third database carries the site_ prefix but has a hyphen, which no valid site name
        // may contain; SQL accepts such a name only in backquotes. Dropping first lets a run start
        // over what an earlier one left behind.
        for (const char* db : {"site_wct_alpha", "site_wct_beta", "`site_wct-x`"}) {
            test_support::sql(std::string("drop database if exists ") + db);
            test_support::sql(std::string("create database ") + db);
        }
        const std::string a = "site_wct_alpha", b = "site_wct_beta";
        // The hyphenated database gets a device table as well, so when it is missing from the
        // answers the reason is its name and not a missing table.
        for (const std::string& db : {a, b, std::string("`site_wct-x`")})
            test_support::sql(inDatabase(store::schema::createDeviceTable(), store::kDeviceTable, db));
        // The last two arguments are the probe type and the record interval in minutes. The
        // interval decides how old a newest record may grow before a device stops answering or a
        // site is stale.
        addDevice(a, 1, 1, "冷库", 0, 1);
        addDevice(a, 1, 2, "药品", 1, 5);   // has stored nothing: no table
        addDevice(a, 1, 3, "旧", 0, 1, 1);  // erased
        test_support::sql(inDatabase(store::schema::createRecordTable(1001), "Clemvordatatable_1001", a));
        // Ten minutes of rows, 10:00 to 10:09, with channel 1 rising from 20.0 to 24.5. Row 3
        // (21.5) is an alarm already acknowledged, row 5 (22.5) one still open, and the newest row
        // has no alarm. The expected bodies, counts and statistics below all follow from these
        // figures.
        for (int i = 0; i < 10; ++i) {
            char t[32];
            std::snprintf(t, sizeof t, "2026-03-01 10:%02d:00", i);
            addRecord(a, 1001, t, 20.0 + i * 0.5, 50.0, i == 5 ? "1" : i == 3 ? "2" : "0", i == 3 ? 1 : 0);
        }
        // The two intervals differ on purpose: with the clock at 10:10, a record 20 minutes old is
        // late for a device that records each minute but not for one that records every 30
        // minutes.
        addDevice(b, 2, 1, "库房", 0, 1);
        addDevice(b, 2, 2, "走廊", 0, 30);
        for (int n : {2001, 2002})
            test_support::sql(
                inDatabase(store::schema::createRecordTable(n), "Clemvordatatable_" + std::to_string(n), b));
        // Both records carry an alarm, but this one is 70 minutes old on a one-minute interval, so
        // its device counts as not answering; the next is 20 minutes old on a 30-minute interval
        // and still counts as an alarm.
        addRecord(b, 2001, "2026-03-01 09:00:00", 5.0, 40.0, "1");
        addRecord(b, 2002, "2026-03-01 09:50:00", 6.0, 41.0, "3");
    }

    void SetUp() override {
        // Every age in the tests is measured from this fixed moment: alpha's newest record is 60
        // seconds old and beta's 1200. The server gets the clock's address, so a test can move
        // time while the server runs.
        clock_.setLocal({2026, 3, 1, 10, 10, 0});
        web::WebSettings settings;
        settings.enabled = true;
        // Port 0 lets the system pick a free port, so several servers can run side by side; the
        // real number is read back from port() once the server has started.
        settings.port = 0;
        settings.bind = "127.0.0.1";
        web::WebServer::Options options;
        options.clock = &clock_;
        options.central = true;
        server_ = web::WebServer::start(settings, {table_, state_, {}, {}, {}}, options);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a
        // null server_.
        ASSERT_TRUE(server_);
        base_ = "http://127.0.0.1:" + std::to_string(server_->port());
    }

    // The address comes from base_ at each call, so a test that assigns base_ sends this method
    // and signIn to another server.
    HttpReply request(const std::string& method, const std::string& path,
                      std::vector<std::string> headers = {}, const std::string& body = {}) {
        return http({method, base_ + path, body, std::move(headers), false});
    }

    // The headers of a signed-in client: its cookie and change token.
    std::vector<std::string> signIn(const std::string& user, const std::string& password) {
        // The JSON is put together without escaping, so a user or password with a quote or
        // backslash would break the body.
        HttpReply r = request("POST", "/api/v1/login", {"Content-Type: application/json"},
                              "{\"user\":\"" + user + "\",\"password\":\"" + password + "\"}");
        EXPECT_EQ(r.status, 200) << r.body;
        // Only the name=value part before the first semicolon goes back in a Cookie header; the
        // attributes after it are meant for a browser.
        std::string c = r.header("set-cookie");
        // The marker is 8 characters long, so the token starts at + 8 and takes the next 64. If it
        // is missing the header is sent empty, and the status check above has reported a failed
        // login already.
        auto at = r.body.find("\"csrf\":\"");
        return {"Cookie: " + c.substr(0, c.find(';')),
                "X-CSRF-Token: " + (at == std::string::npos ? "" : r.body.substr(at + 8, 64))};
    }

    // Members are destroyed in reverse order, so server_ goes before the clock it points to. Keep
    // the clock, table and state declared above it.
    platform::FakeClock clock_;
    acquisition::LineTable table_;
    acquisition::AcquisitionState state_;
    std::unique_ptr<web::WebServer> server_;
    std::string base_;
};

TEST_F(CentralTest, SitesListCountsDevicesAlarmsNewestAndStaleness) {
    EXPECT_EQ(request("GET", "/api/v1/sites").status, 401);
    HttpReply r = request("GET", "/api/v1/sites", signIn("viewer", "Vw-pass-1"));
    ASSERT_EQ(r.status, 200) << r.body;
    // Alpha: two devices in use (the erased one not counted), one
    // unacknowledged alarm record (the acknowledged one not), newest a
    // minute old. Beta: both devices' alarm records, newest 20 minutes old
    // while its most frequent device records each minute.
    EXPECT_NE(
        r.body.find("{\"site\":\"wct_alpha\",\"devices\":2,\"alarms\":1,\"newest\":\"2026-03-01 10:09:00\","
                    "\"lag_seconds\":null,\"stale\":false}"),
        std::string::npos)
        << r.body;
    EXPECT_NE(
        r.body.find("{\"site\":\"wct_beta\",\"devices\":2,\"alarms\":2,\"newest\":\"2026-03-01 09:50:00\","
                    "\"lag_seconds\":null,\"stale\":true}"),
        std::string::npos)
        << r.body;
    // Sites come in name order. A missing name would give npos here, which is why the two checks
    // above must find both sites first.
    EXPECT_LT(r.body.find("wct_alpha"), r.body.find("wct_beta"));
    EXPECT_EQ(r.body.find("wct-x"), std::string::npos)
        << "a database whose name no site can have is not a site";

    // Two intervals later alpha is stale too.
    clock_.setLocal({2026, 3, 1, 10, 11, 1});
    // No row has changed, only the clock: the newest record is now 121 seconds old, one second
    // past two one-minute intervals, where at 10:10:00 it was 60 seconds old.
    r = request("GET", "/api/v1/sites", signIn("viewer", "Vw-pass-1"));
    EXPECT_NE(
        r.body.find("\"site\":\"wct_alpha\",\"devices\":2,\"alarms\":1,\"newest\":\"2026-03-01 10:09:00\","
                    "\"lag_seconds\":null,\"stale\":true}"),
        std::string::npos)
        << r.body;
}

TEST_F(CentralTest, SitesOverviewFollowsRowsThatArriveWhileItIsWatched) {
    const std::string g = "site_wct_gamma";
    // The server is already running when this database is made, so the test also shows that a new
    // site is found without a restart. The drop clears what an interrupted run may have left.
    test_support::sql("drop database if exists " + g);
    test_support::sql("create database " + g);
    test_support::sql(inDatabase(store::schema::createDeviceTable(), store::kDeviceTable, g));
    addDevice(g, 3, 1, "冷柜", 0, 1);
    test_support::sql(inDatabase(store::schema::createRecordTable(3001), "Clemvordatatable_3001", g));
    addRecord(g, 3001, "2026-03-01 10:00:00", 4.0, 50.0);
    auto viewer = signIn("viewer", "Vw-pass-1");
    HttpReply r = request("GET", "/api/v1/sites", viewer);
    // The text searched for stops after the newest time, so the lag and staleness that follow are
    // left out of this check.
    EXPECT_NE(
        r.body.find("{\"site\":\"wct_gamma\",\"devices\":1,\"alarms\":0,\"newest\":\"2026-03-01 10:00:00\""),
        std::string::npos)
        << r.body;

    // Rows that replication brings later show within seconds: an alarm
    // record, and then the site's database gone.
    addRecord(g, 3001, "2026-03-01 10:05:00", 9.0, 50.0, "1");
    // Polls in real time, up to 300 tries with 100 ms between them, about 30 seconds, because the
    // overview may lag behind the rows. The fake clock doesn't move meanwhile. The lambda writes
    // to the outer r, so a failure prints the last body received.
    auto waitForBody = [&](auto done) {
        for (int i = 0; i < 300; ++i) {
            r = request("GET", "/api/v1/sites", viewer);
            if (done(r.body)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    EXPECT_TRUE(waitForBody([](const std::string& body) {
        return body.find(
                   "{\"site\":\"wct_gamma\",\"devices\":1,\"alarms\":1,\"newest\":\"2026-03-01 10:05:00\"") !=
               std::string::npos;
    })) << r.body;
    test_support::sql("drop database " + g);
    // Alpha must still be listed, otherwise an error answer or an empty list would pass for gamma
    // having gone.
    EXPECT_TRUE(waitForBody([](const std::string& body) {
        return body.find("wct_gamma") == std::string::npos && body.find("wct_alpha") != std::string::npos;
    })) << r.body;
}

TEST_F(CentralTest, SiteDevicesAndRecordsComeFromTheSiteDatabase) {
    const std::string devices = "/sites/wct_alpha/api/v1/devices";
    EXPECT_EQ(request("GET", devices).status, 401);
    auto viewer = signIn("viewer", "Vw-pass-1");
    HttpReply r = request("GET", devices, viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    // The whole body is compared, which also proves that the erased device 3 is left out. Device 1
    // shows its last row, 20.0 + 9 * 0.5 = 24.5, and is normal although earlier rows hold alarms:
    // the newest record decides. Device 2 has no record table and gives nulls and an empty time
    // instead of an error.
    EXPECT_EQ(r.body,
              "[{\"line\":1,\"device\":1,\"name\":\"冷库\",\"state\":\"normal\",\"values\":[24.5,50.0],"
              "\"time\":\"2026-03-01 10:09:00\",\"probe\":0},"
              "{\"line\":1,\"device\":2,\"name\":\"药品\",\"state\":\"no_answer\",\"values\":[null,null],"
              "\"time\":\"\",\"probe\":1}]");
    r = request("GET", "/sites/wct_beta/api/v1/devices", viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    // Silence outranks an alarm: the last record has one, but it is 70 minutes old on a one-minute
    // interval, so the state is no_answer while the old values are still shown.
    EXPECT_NE(r.body.find("\"name\":\"库房\",\"state\":\"no_answer\",\"values\":[5.0,40.0]"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("\"name\":\"走廊\",\"state\":\"alarm\",\"values\":[6.0,41.0]"), std::string::npos)
        << r.body;

    const std::string records =
        "/sites/wct_alpha/api/v1/devices/1:1/records?from=2026-03-01%2010:02:00&to=2026-03-01%2010:04:00";
    // Both ends of the range are included, so 10:02 to 10:04 gives three points. The acknowledged
    // alarm row at 10:03 is data like the others.
    r = request("GET", records, viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body,
              "{\"points\":[[\"2026-03-01 10:02:00\",21.0,50.0],[\"2026-03-01 10:03:00\",21.5,50.0],"
              "[\"2026-03-01 10:04:00\",22.0,50.0]]}");
    // This account signs in but has no right to view data, hence 403; 401 is for a request with no
    // session.
    EXPECT_EQ(request("GET", records, signIn("nobody", "Nb-pass-1")).status, 403);
    EXPECT_EQ(
        request(
            "GET",
            "/sites/wct_alpha/api/v1/devices/1:3/records?from=2026-03-01%2010:00:00&to=2026-03-01%2011:00:00",
            viewer)
            .status,
        404)
        << "an erased device";
    // Device 1:1 exists in alpha but not in beta, so an answer other than 404 would mean the wrong
    // site's database was read.
    EXPECT_EQ(
        request(
            "GET",
            "/sites/wct_beta/api/v1/devices/1:1/records?from=2026-03-01%2010:00:00&to=2026-03-01%2011:00:00",
            viewer)
            .status,
        404)
        << "another site's device";
    EXPECT_EQ(request("GET", "/sites/wct_alpha/api/v1/devices/1:1/records?from=x&to=y", viewer).status, 400);
    // The central server has no devices of its own.
    EXPECT_EQ(request("GET", "/api/v1/devices", viewer).status, 404);
}

TEST_F(CentralTest, NothingIsWrittenThroughTheCentralView) {
    // The writes below carry a valid cookie and change token, so a 405 comes from the method
    // itself and not from a missing sign-in.
    auto viewer = signIn("viewer", "Vw-pass-1");
    HttpReply session = request("GET", "/api/v1/session", viewer);
    EXPECT_NE(session.body.find("\"ack\":false"), std::string::npos) << session.body;
    struct Case {
        const char* method;
        const char* path;
    } cases[] = {
        {"POST", "/sites/wct_alpha/api/v1/devices/1:1/ack"},
        {"POST", "/sites/wct_alpha/api/v1/devices"},
        {"DELETE", "/sites/wct_alpha/api/v1/devices/1:1/records"},
        {"PUT", "/api/v1/sites"},
        {"POST", "/api/v1/devices/1:1/ack"},
    };
    // Each case is sent twice. The 401 without a session shows that sign-in is checked before the
    // method, so an outsider can't tell which paths exist from the answers.
    for (const Case& c : cases) {
        HttpReply r = request(c.method, c.path, viewer, "{\"note\":\"x\"}");
        EXPECT_EQ(r.status, 405) << c.method << " " << c.path << ": " << r.body;
        EXPECT_EQ(request(c.method, c.path, {}, "{\"note\":\"x\"}").status, 401)
            << c.method << " " << c.path << " without a session";
    }
    // Read straight from the site's table: row 5 is the only one with AlarmSign 1, so a count of 1
    // shows that it was neither acknowledged nor deleted.
    store::Result left = test_support::query(
        "select count(*) from site_wct_alpha.Clemvordatatable_1001 where checksign=0 and AlarmSign='1'");
    EXPECT_EQ(left.first().text(0), "1") << "the alarm is still unacknowledged";
}

TEST_F(CentralTest, OddSiteNamesAreRefused) {
    auto viewer = signIn("viewer", "Vw-pass-1");
    // The names cover encoded quotes, a backquote, a space and a NUL, upper case, a leading digit,
    // one character over the 32 allowed, and none at all. "wct-x" has a real database and is
    // refused for its form, while "nosuch" is well formed but has no database.
    for (const std::string& name :
         {std::string("wct%27alpha"), std::string("wct_alpha%60"), std::string("WCT_ALPHA"),
          std::string("wct-x"), std::string("wct%2Dx"), std::string("nosuch"), std::string("1wct"),
          std::string(33, 'a'), std::string("wct_alpha%00"), std::string("%20wct_alpha"), std::string("")}) {
        HttpReply r = request("GET", "/sites/" + name + "/api/v1/devices", viewer);
        EXPECT_EQ(r.status, 404) << name << ": " << r.body;
    }
    EXPECT_EQ(request("GET", "/sites/wct_alpha/api/v1/nosuch", viewer).status, 404);
    EXPECT_EQ(request("GET",
                      "/sites/wct_alpha/api/v1/devices/1:1/"
                      "export.csv?from=2026-03-01%2010:00:00&to=2026-03-01%2011:00:00",
                      viewer)
                  .status,
              404)
        << "no download: the export reads the station's own database";
    EXPECT_EQ(request("GET", "/sites/wct_alpha", viewer).status, 404);
    // Sent without a session: a page address with a bad name gives 404, not 401, since the pages
    // themselves need no sign-in.
    EXPECT_EQ(request("GET", "/sites/WCT_ALPHA/").status, 404);
    EXPECT_EQ(request("GET", "/sites/wct%27alpha/").status, 404);
}

// The station's page at "/" of the central server and at "/sites/NAME/",
// each told what it shows and where its site's answers are; the station's
// own server sends the page as it is.
TEST_F(CentralTest, PagesLearnTheirSiteAndApiBase) {
    HttpReply overview = request("GET", "/");
    ASSERT_EQ(overview.status, 200);
    // The attributes are put in between "<html" and "lang=", so the page's own root tag must keep
    // that form for the server to mark it.
    EXPECT_NE(overview.body.find("<html data-central=\"overview\" lang="), std::string::npos)
        << overview.body.substr(0, 200);
    EXPECT_EQ(overview.body.find("data-api-base"), std::string::npos);
    HttpReply site = request("GET", "/sites/wct_alpha/");
    ASSERT_EQ(site.status, 200);
    EXPECT_EQ(site.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(
        site.body.find(
            "<html data-central=\"site\" data-site=\"wct_alpha\" data-api-base=\"/sites/wct_alpha\" lang="),
        std::string::npos)
        << site.body.substr(0, 200);
    // The script path must be absolute: below "/sites/wct_alpha/" a relative one would be looked
    // up under the site's address.
    EXPECT_NE(site.body.find("src=\"/app.js\""), std::string::npos);
    // Unlike the API paths, a page refuses a wrong method with 405 even without a session.
    EXPECT_EQ(request("POST", "/sites/wct_alpha/").status, 405);

    web::WebSettings settings;
    settings.enabled = true;
    settings.port = 0;
    settings.bind = "127.0.0.1";
    // Started without Options, so it runs as an ordinary station beside the central server, on its
    // own port, over the same table_ and state_.
    auto station = web::WebServer::start(settings, {table_, state_, {}, {}, {}});
    ASSERT_TRUE(station);
    HttpReply own = http({"GET", "http://127.0.0.1:" + std::to_string(station->port()) + "/", "", {}, false});
    ASSERT_EQ(own.status, 200);
    EXPECT_NE(own.body.find("<html lang=\"zh-CN\">"), std::string::npos) << "the station's page unchanged";
    EXPECT_EQ(own.body.find("data-central"), std::string::npos);
    EXPECT_EQ(http({"GET",
                    "http://127.0.0.1:" + std::to_string(station->port()) + "/sites/wct_alpha/",
                    "",
                    {},
                    false})
                  .status,
              404)
        << "a station has no sites";
}

// What a site's tiles, alarm list and chart read, from the site's rows.
TEST_F(CentralTest, SiteAlarmsDeviceAndStatisticsComeFromTheSiteDatabase) {
    auto viewer = signIn("viewer", "Vw-pass-1");
    EXPECT_EQ(request("GET", "/sites/wct_alpha/api/v1/alarms").status, 401);
    HttpReply r = request("GET", "/sites/wct_alpha/api/v1/alarms", viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    // The unacknowledged alarm record only, not the acknowledged one.
    EXPECT_EQ(r.body,
              "[{\"line\":1,\"device\":1,\"name\":\"冷库\",\"time\":\"2026-03-01 10:05:00\","
              "\"values\":[\"22.5\",\"50.0\"],\"event\":\"通道一下限超标  \"}]");
    // The list goes by records, not device state: 库房 appears here although the device list calls
    // it no_answer.
    r = request("GET", "/sites/wct_beta/api/v1/alarms", viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("\"name\":\"库房\",\"time\":\"2026-03-01 09:00:00\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"name\":\"走廊\",\"time\":\"2026-03-01 09:50:00\""), std::string::npos) << r.body;

    // Written straight into the site's row, as replication would, to give the device known limits
    // and enable flags. The change outlives this test, as the databases are shared by the suite.
    test_support::sql(
        "update site_wct_alpha." + std::string(store::kDeviceTable) +
        " set CHL1Lower=2,CHL1Upper=8,CHL1Enable=1,CHL2Enable=0 where LineID=1 and DeviceNumber=1");
    r = request("GET", "/sites/wct_alpha/api/v1/devices/1:1", viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("{\"line\":1,\"device\":1,\"name\":\"冷库\",\"limits\":[[2.0,8.0],"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("\"enabled\":[true,false],\"probe\":0}"), std::string::npos) << r.body;
    EXPECT_EQ(request("GET", "/sites/wct_alpha/api/v1/devices/1:3", viewer).status, 404) << "erased";
    EXPECT_EQ(request("GET", "/sites/wct_beta/api/v1/devices/1:1", viewer).status, 404)
        << "another site's device";

    const std::string range = "?from=2026-03-01%2010:00:00&to=2026-03-01%2010:09:00";
    r = request("GET", "/sites/wct_alpha/api/v1/devices/1:1/statistics" + range, viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    // The range includes both ends, so all ten rows count, with 20.0 from the first and 24.5 from
    // the last.
    EXPECT_NE(r.body.find("\"rows\":10,"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"max\":24.5,\"min\":20.0,"), std::string::npos) << r.body;
    EXPECT_EQ(request("GET", "/sites/wct_alpha/api/v1/devices/1:1/statistics" + range,
                      signIn("nobody", "Nb-pass-1"))
                  .status,
              403);
    EXPECT_EQ(request("GET", "/sites/wct_alpha/api/v1/devices/1:1/statistics?from=x", viewer).status, 400);
}

// /metrics of the central server: every site's devices with a site label,
// in a text promtool accepts, protected as the station's.
TEST_F(CentralTest, MetricsCarryTheSiteOfEverySeries) {
    // No session and no token: with metricsToken unset the metrics are open to any client.
    HttpReply r = request("GET", "/metrics");
    ASSERT_EQ(r.status, 200) << r.body;
    // Each expected line ends in a newline so that the whole value must match; without it, an age
    // of 60 would also be found in 600. The ages are those to 10:10:00: one minute for alpha, 20
    // minutes for beta.
    for (const char* line : {
             "torlax_reading{site=\"wct_alpha\",line=\"1\",device=\"1\",name=\"冷库\",channel=\"1\"} 24.5\n",
             "torlax_reading{site=\"wct_alpha\",line=\"1\",device=\"1\",name=\"冷库\",channel=\"2\"} 50.0\n",
             "torlax_device_alarm{site=\"wct_beta\",line=\"2\",device=\"2\"} 1\n",
             "torlax_device_alarm{site=\"wct_alpha\",line=\"1\",device=\"1\"} 0\n",
             "torlax_device_answering{site=\"wct_alpha\",line=\"1\",device=\"1\"} 1\n",
             "torlax_device_answering{site=\"wct_alpha\",line=\"1\",device=\"2\"} 0\n",
             "torlax_record_age_seconds{site=\"wct_alpha\",line=\"1\",device=\"1\"} 60\n",
             "torlax_record_age_seconds{site=\"wct_beta\",line=\"2\",device=\"2\"} 1200\n",
             "torlax_site_stale{site=\"wct_alpha\"} 0\n",
             "torlax_site_stale{site=\"wct_beta\"} 1\n",
             "torlax_database_up 1\n",
         })
        EXPECT_NE(r.body.find(line), std::string::npos) << line << r.body;
    EXPECT_EQ(r.body.find("device=\"3\""), std::string::npos) << "the erased device";
    // Device 2 still has its answering series, at 0, but a reading is left out entirely rather
    // than given as a made-up number.
    EXPECT_EQ(r.body.find("torlax_reading{site=\"wct_alpha\",line=\"1\",device=\"2\""), std::string::npos)
        << "no record, no reading";
    // The opening brace limits the search to samples, so a help or type line for the same metric
    // wouldn't fail the test.
    EXPECT_EQ(r.body.find("torlax_site_replication_lag_seconds{"), std::string::npos)
        << "no connection, no lag";
    EXPECT_EQ(r.body.find("wct-x"), std::string::npos);

    const std::string errors = test_support::env("TORLAX_HOME") + "/promtool.err";
    std::filesystem::create_directories(test_support::env("TORLAX_HOME"));
    // The metrics go to promtool on its standard input, and its complaints to the file shown on
    // failure. The test needs promtool at this path.
    EXPECT_EQ(exitCode(spawn({"/usr/bin/promtool", "check", "metrics"}, r.body, errors)), 0)
        << fileText(errors) << r.body;

    // With a token, the token and nothing else.
    web::WebSettings settings;
    settings.enabled = true;
    settings.port = 0;
    settings.bind = "127.0.0.1";
    settings.metricsToken = "central-Token-1";
    web::WebServer::Options options;
    options.clock = &clock_;
    options.central = true;
    auto guarded = web::WebServer::start(settings, {table_, state_, {}, {}, {}}, options);
    ASSERT_TRUE(guarded);
    const std::string url = "http://127.0.0.1:" + std::to_string(guarded->port()) + "/metrics";
    EXPECT_EQ(http({"GET", url, "", {}, false}).status, 401);
    EXPECT_EQ(http({"GET", url, "", {"Authorization: Bearer wrong"}, false}).status, 401);
    HttpReply ok = http({"GET", url, "", {"Authorization: Bearer central-Token-1"}, false});
    EXPECT_EQ(ok.status, 200);
    EXPECT_NE(ok.body.find("torlax_site_stale{site=\"wct_beta\"} 1\n"), std::string::npos) << ok.body;
    // The right token is sent, so the 405 can only be about the method.
    EXPECT_EQ(http({"POST", url, "", {"Authorization: Bearer central-Token-1"}, false}).status, 405);
}

// The real program: data.kfg from --store-credentials, [Web] on an
// ephemeral port, the sites answered, SIGTERM ends it with 0; and with the
// web view off it says so and ends with 1.
TEST_F(CentralTest, TorlaxCentralServesTheSitesUntilStopped) {
    const std::string torlax = test_support::env("TORLAX_BIN_DIR") + "/TORLAX";
    const std::string home = test_support::env("TORLAX_HOME"), errors = home + "/central.err";
    std::filesystem::create_directories(home);
    // The credentials go in on standard input, user and password on a line each, and must be
    // stored before the program is started with --central, which opens the database with them.
    ASSERT_EQ(exitCode(spawn({torlax, "--store-credentials"},
                             test_support::env("TORLAX_TEST_DB_USER") + "\n" +
                                 test_support::env("TORLAX_TEST_DB_PASSWORD") + "\n",
                             errors)),
              0)
        << fileText(errors);
    {
        // The inner block closes the file, and so flushes it, before the program is started to
        // read it. The later block opens it anew, which replaces the whole content.
        std::ofstream ini(home + "/ClemvorR.INI");
        ini << "[Web]\r\nEnabled=0\r\nPort=0\r\nBind=127.0.0.1\r\n";
    }
    EXPECT_EQ(exitCode(spawn({torlax, "--central"}, "", errors)), 1);
    EXPECT_NE(fileText(errors).find("Enabled=1"), std::string::npos) << fileText(errors);
    {
        std::ofstream ini(home + "/ClemvorR.INI");
        ini << "[Web]\r\nEnabled=1\r\nPort=0\r\nBind=127.0.0.1\r\n";
    }
    // The program keeps running here, so its pid is kept for the signals below instead of being
    // waited for at once as above.
    pid_t pid = spawn({torlax, "--central"}, "", errors);
    ASSERT_GT(pid, 0);
    const std::string mark = "central: serving the sites at http://127.0.0.1:";
    std::string log;
    // Waits up to 600 * 50 ms, 30 seconds, for the line that names the port, since port 0 leaves
    // the number unknown until the program is listening.
    for (int i = 0; i < 600 && log.find(mark) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = fileText(errors);
    }
    auto at = log.find(mark);
    // The kill comes before the assertion because ASSERT leaves the test at once and the program
    // would go on running.
    if (at == std::string::npos) kill(pid, SIGKILL);
    ASSERT_NE(at, std::string::npos) << log;
    // atoi reads the digits that follow the mark and stops at the first other character. From here
    // on request and signIn talk to the program, not to the server that SetUp started.
    base_ = "http://127.0.0.1:" + std::to_string(std::atoi(log.c_str() + at + mark.size()));
    HttpReply r = request("GET", "/api/v1/sites", signIn("viewer", "Vw-pass-1"));
    EXPECT_EQ(r.status, 200) << r.body;
    // The match ends before the newest time and staleness: the separate program isn't given the
    // fake clock, so its idea of stale depends on the day the test runs.
    EXPECT_NE(r.body.find("{\"site\":\"wct_alpha\",\"devices\":2,\"alarms\":1,"), std::string::npos)
        << r.body;
    kill(pid, SIGTERM);
    EXPECT_EQ(exitCode(pid), 0) << fileText(errors);
}

TEST(CentralNames, SiteNameRule) {
    // A name is a lower-case letter followed by lower-case letters, digits or underscores, 32
    // characters at most: the last sample here has exactly 32, the last refused one 33.
    for (const char* ok : {"a", "site1", "north_2", "abcdefghijklmnopqrstuvwxyz012345"})
        EXPECT_TRUE(web::validSiteName(ok)) << ok;
    // Quotes, backquotes, dots, slashes and spaces carry meaning in SQL or in a path, and the name
    // is used in both: in the database name after "site_" and in the address after "/sites/".
    for (const char* bad :
         {"", "1a", "_a", "A", "a-b", "a b", "a'b", "a`b", "a.b", "a/b", "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_FALSE(web::validSiteName(bad)) << bad;
}

}  // namespace
