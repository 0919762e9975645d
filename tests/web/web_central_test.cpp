// "TORLAX --central"'s server on an ephemeral loopback port over the
// private MariaDB: two site_NAME databases filled by SQL as replication
// would fill them, the accounts in the server's own station database.
#include "http_client.h"

#include "support/environment.h"
#include "support/users.h"

#include "store/tables.h"
#include "web/web_central.h"
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using web_test::http;
using web_test::HttpReply;

// The creation statement of `table` in database `db`.
std::string inDatabase(std::string statement, const std::string& table, const std::string& db) {
    statement.replace(statement.find(table), table.size(), db + "." + table);
    return statement;
}

void addDevice(const std::string& db, int line, int number, const std::string& name, int probe, int interval,
               int erased = 0) {
    test_support::sql("insert into " + db + "." + store::kDeviceTable +
                        " (DeviceEraseSign,LineID,DeviceNumber,DeviceName,DeviceProbeType,RecordInter) values(?,?,?,?,?,?)",
                    {erased, line, number, name, probe, interval});
}

void addRecord(const std::string& db, int table, const std::string& time, double v1, double v2,
               const std::string& alarm = "0", int checked = 0) {
    test_support::sql("insert into " + db + ".Clemvordatatable_" + std::to_string(table) +
                        " (RecordDataTime,CHL1,CHL2,AlarmSign,checksign) values(?,?,?,?,?)",
                    {time, v1, v2, alarm, checked});
}

// Starts `args` with `input` on its standard input and its standard error
// into the file `errors`; the process id, or -1. posix_spawn, not QProcess:
// ThreadSanitizer takes Qt's vfork for a fork.
pid_t spawn(const std::vector<std::string>& args, const std::string& input, const std::string& errors) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (pid > 0 && !input.empty()) {
        ssize_t n = write(fds[1], input.data(), input.size());
        (void)n;
    }
    close(fds[1]);
    return pid;
}

int exitCode(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CentralTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_ALL);
        test_support::freshUserDatabase();
        test_support::userTables();
        test_support::addUserRow("viewer", "Vw-pass-1", 1);
        test_support::addUserRow("nobody", "Nb-pass-1", 0);
        test_support::addRightsRow(1, "00010001");  // may view data
        test_support::addRightsRow(0, "00000000");
        for (const char* db : {"site_wct_alpha", "site_wct_beta", "`site_wct-x`"}) {
            test_support::sql(std::string("drop database if exists ") + db);
            test_support::sql(std::string("create database ") + db);
        }
        const std::string a = "site_wct_alpha", b = "site_wct_beta";
        for (const std::string& db : {a, b, std::string("`site_wct-x`")})
            test_support::sql(inDatabase(store::schema::createDeviceTable(), store::kDeviceTable, db));
        addDevice(a, 1, 1, "冷库", 0, 1);
        addDevice(a, 1, 2, "药品", 1, 5);  // has stored nothing: no table
        addDevice(a, 1, 3, "旧", 0, 1, 1);  // erased
        test_support::sql(inDatabase(store::schema::createRecordTable(1001), "Clemvordatatable_1001", a));
        for (int i = 0; i < 10; ++i) {
            char t[32];
            std::snprintf(t, sizeof t, "2026-03-01 10:%02d:00", i);
            addRecord(a, 1001, t, 20.0 + i * 0.5, 50.0, i == 5 ? "1" : i == 3 ? "2" : "0", i == 3 ? 1 : 0);
        }
        addDevice(b, 2, 1, "库房", 0, 1);
        addDevice(b, 2, 2, "走廊", 0, 30);
        for (int n : {2001, 2002})
            test_support::sql(inDatabase(store::schema::createRecordTable(n), "Clemvordatatable_" + std::to_string(n), b));
        addRecord(b, 2001, "2026-03-01 09:00:00", 5.0, 40.0, "1");
        addRecord(b, 2002, "2026-03-01 09:50:00", 6.0, 41.0, "3");
    }

    void SetUp() override {
        clock_.setLocal({2026, 3, 1, 10, 10, 0});
        web::WebSettings settings;
        settings.enabled = true;
        settings.port = 0;
        settings.bind = "127.0.0.1";
        web::WebServer::Options options;
        options.clock = &clock_;
        options.central = true;
        server_ = web::WebServer::start(settings, {table_, state_, {}, {}, {}}, options);
        ASSERT_TRUE(server_);
        base_ = "http://127.0.0.1:" + std::to_string(server_->port());
    }

    HttpReply request(const std::string& method, const std::string& path, std::vector<std::string> headers = {},
                      const std::string& body = {}) {
        return http({method, base_ + path, body, std::move(headers), false});
    }

    // The headers of a signed-in client: its cookie and change token.
    std::vector<std::string> signIn(const std::string& user, const std::string& password) {
        HttpReply r = request("POST", "/api/v1/login", {"Content-Type: application/json"},
                              "{\"user\":\"" + user + "\",\"password\":\"" + password + "\"}");
        EXPECT_EQ(r.status, 200) << r.body;
        std::string c = r.header("set-cookie");
        auto at = r.body.find("\"csrf\":\"");
        return {"Cookie: " + c.substr(0, c.find(';')),
                "X-CSRF-Token: " + (at == std::string::npos ? "" : r.body.substr(at + 8, 64))};
    }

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
    EXPECT_NE(r.body.find("{\"site\":\"wct_alpha\",\"devices\":2,\"alarms\":1,\"newest\":\"2026-03-01 10:09:00\","
                          "\"lag_seconds\":null,\"stale\":false}"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("{\"site\":\"wct_beta\",\"devices\":2,\"alarms\":2,\"newest\":\"2026-03-01 09:50:00\","
                          "\"lag_seconds\":null,\"stale\":true}"),
              std::string::npos)
        << r.body;
    EXPECT_LT(r.body.find("wct_alpha"), r.body.find("wct_beta"));
    EXPECT_EQ(r.body.find("wct-x"), std::string::npos) << "a database whose name no site can have is not a site";

    // Two intervals later alpha is stale too.
    clock_.setLocal({2026, 3, 1, 10, 11, 1});
    r = request("GET", "/api/v1/sites", signIn("viewer", "Vw-pass-1"));
    EXPECT_NE(r.body.find("\"site\":\"wct_alpha\",\"devices\":2,\"alarms\":1,\"newest\":\"2026-03-01 10:09:00\","
                          "\"lag_seconds\":null,\"stale\":true}"),
              std::string::npos)
        << r.body;
}

TEST_F(CentralTest, SiteDevicesAndRecordsComeFromTheSiteDatabase) {
    const std::string devices = "/sites/wct_alpha/api/v1/devices";
    EXPECT_EQ(request("GET", devices).status, 401);
    auto viewer = signIn("viewer", "Vw-pass-1");
    HttpReply r = request("GET", devices, viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "[{\"line\":1,\"device\":1,\"name\":\"冷库\",\"state\":\"normal\",\"values\":[24.5,50.0],"
                      "\"time\":\"2026-03-01 10:09:00\"},"
                      "{\"line\":1,\"device\":2,\"name\":\"药品\",\"state\":\"no_answer\",\"values\":[null,null],"
                      "\"time\":\"\"}]");
    r = request("GET", "/sites/wct_beta/api/v1/devices", viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("\"name\":\"库房\",\"state\":\"no_answer\",\"values\":[5.0,40.0]"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"name\":\"走廊\",\"state\":\"alarm\",\"values\":[6.0,41.0]"), std::string::npos) << r.body;

    const std::string records = "/sites/wct_alpha/api/v1/devices/1:1/records?from=2026-03-01%2010:02:00&to=2026-03-01%2010:04:00";
    r = request("GET", records, viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{\"points\":[[\"2026-03-01 10:02:00\",21.0,50.0],[\"2026-03-01 10:03:00\",21.5,50.0],"
                      "[\"2026-03-01 10:04:00\",22.0,50.0]]}");
    EXPECT_EQ(request("GET", records, signIn("nobody", "Nb-pass-1")).status, 403);
    EXPECT_EQ(request("GET", "/sites/wct_alpha/api/v1/devices/1:3/records?from=2026-03-01%2010:00:00&to=2026-03-01%2011:00:00",
                      viewer).status,
              404)
        << "an erased device";
    EXPECT_EQ(request("GET", "/sites/wct_beta/api/v1/devices/1:1/records?from=2026-03-01%2010:00:00&to=2026-03-01%2011:00:00",
                      viewer).status,
              404)
        << "another site's device";
    EXPECT_EQ(request("GET", "/sites/wct_alpha/api/v1/devices/1:1/records?from=x&to=y", viewer).status, 400);
    // The central server has no devices of its own.
    EXPECT_EQ(request("GET", "/api/v1/devices", viewer).status, 404);
}

TEST_F(CentralTest, NothingIsWrittenThroughTheCentralView) {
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
    for (const Case& c : cases) {
        HttpReply r = request(c.method, c.path, viewer, "{\"note\":\"x\"}");
        EXPECT_EQ(r.status, 405) << c.method << " " << c.path << ": " << r.body;
        EXPECT_EQ(request(c.method, c.path, {}, "{\"note\":\"x\"}").status, 401)
            << c.method << " " << c.path << " without a session";
    }
    store::Result left = test_support::query("select count(*) from site_wct_alpha.Clemvordatatable_1001 where checksign=0 and AlarmSign='1'");
    EXPECT_EQ(left.first().text(0), "1") << "the alarm is still unacknowledged";
}

TEST_F(CentralTest, OddSiteNamesAreRefused) {
    auto viewer = signIn("viewer", "Vw-pass-1");
    for (const std::string& name : {std::string("wct%27alpha"), std::string("wct_alpha%60"), std::string("WCT_ALPHA"),
                                    std::string("wct-x"), std::string("wct%2Dx"), std::string("nosuch"),
                                    std::string("1wct"), std::string(33, 'a'), std::string("wct_alpha%00"),
                                    std::string("%20wct_alpha"), std::string("")}) {
        HttpReply r = request("GET", "/sites/" + name + "/api/v1/devices", viewer);
        EXPECT_EQ(r.status, 404) << name << ": " << r.body;
    }
    EXPECT_EQ(request("GET", "/sites/wct_alpha/api/v1/alarms", viewer).status, 404);
    EXPECT_EQ(request("GET", "/sites/wct_alpha", viewer).status, 404);
    EXPECT_EQ(request("GET", "/metrics").status, 404) << "no station of its own to report on";
}

// The real program: data.kfg from --store-credentials, [Web] on an
// ephemeral port, the sites answered, SIGTERM ends it with 0; and with the
// web view off it says so and ends with 1.
TEST_F(CentralTest, TorlaxCentralServesTheSitesUntilStopped) {
    const std::string torlax = test_support::env("TORLAX_BIN_DIR") + "/TORLAX";
    const std::string home = test_support::env("TORLAX_HOME"), errors = home + "/central.err";
    std::filesystem::create_directories(home);
    ASSERT_EQ(exitCode(spawn({torlax, "--store-credentials"},
                             test_support::env("TORLAX_TEST_DB_USER") + "\n" + test_support::env("TORLAX_TEST_DB_PASSWORD") + "\n",
                             errors)),
              0)
        << fileText(errors);
    {
        std::ofstream ini(home + "/ClemvorR.INI");
        ini << "[Web]\r\nEnabled=0\r\nPort=0\r\nBind=127.0.0.1\r\n";
    }
    EXPECT_EQ(exitCode(spawn({torlax, "--central"}, "", errors)), 1);
    EXPECT_NE(fileText(errors).find("Enabled=1"), std::string::npos) << fileText(errors);
    {
        std::ofstream ini(home + "/ClemvorR.INI");
        ini << "[Web]\r\nEnabled=1\r\nPort=0\r\nBind=127.0.0.1\r\n";
    }
    pid_t pid = spawn({torlax, "--central"}, "", errors);
    ASSERT_GT(pid, 0);
    const std::string mark = "central: serving the sites at http://127.0.0.1:";
    std::string log;
    for (int i = 0; i < 600 && log.find(mark) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = fileText(errors);
    }
    auto at = log.find(mark);
    if (at == std::string::npos) kill(pid, SIGKILL);
    ASSERT_NE(at, std::string::npos) << log;
    base_ = "http://127.0.0.1:" + std::to_string(std::atoi(log.c_str() + at + mark.size()));
    HttpReply r = request("GET", "/api/v1/sites", signIn("viewer", "Vw-pass-1"));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("{\"site\":\"wct_alpha\",\"devices\":2,\"alarms\":1,"), std::string::npos) << r.body;
    kill(pid, SIGTERM);
    EXPECT_EQ(exitCode(pid), 0) << fileText(errors);
}

TEST(CentralNames, SiteNameRule) {
    for (const char* ok : {"a", "site1", "north_2", "abcdefghijklmnopqrstuvwxyz012345"}) EXPECT_TRUE(web::validSiteName(ok)) << ok;
    for (const char* bad : {"", "1a", "_a", "A", "a-b", "a b", "a'b", "a`b", "a.b", "a/b", "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_FALSE(web::validSiteName(bad)) << bad;
}

}  // namespace
