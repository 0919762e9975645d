// The web view's server on an ephemeral loopback port, over a line table of
// two devices and the private MariaDB: sign-in, sessions, change tokens,
// headers, the JSON answers and /metrics.
#include "http_client.h"

#include "support/environment.h"
#include "support/users.h"

#include "platform/profile_file.h"
#include "station/core/monitoring.h"
#include "store/audit.h"
#include "web/web_server.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

// Runs a program to its end with `input` on its standard input; its exit
// code, or -1. posix_spawn, not QProcess: ThreadSanitizer takes Qt's vfork
// for a fork and then refuses every thread the server starts afterwards.
int run(const std::vector<std::string>& args, const std::string& input = {}) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads the pipe as its standard input. The file actions run in the child between
    // spawn and exec, so the parent's own descriptors are not touched.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // Without this the child would hold a write end of its own standard input and would never see
    // its end, even after the parent has closed the other one.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // argv wants writable char pointers, so they point into this copy. It must stay unchanged and
    // alive until the spawn call has returned.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The p variant looks the program up in PATH, which is how plain "openssl" is found. It
    // returns an error number instead of setting errno, and a nonzero one means there is no child
    // to wait for.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc == 0 && !input.empty()) {
        ssize_t n = write(fds[1], input.data(), input.size());
        (void)n;
    }
    // This close gives the child its end of input. It has to come before waitpid: a child that
    // reads to the end would otherwise wait for the parent while the parent waits for it.
    close(fds[1]);
    if (rc != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit code and counts as -1, the same as one that could not
    // be started.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

using web_test::http;
using web_test::HttpReply;
using web_test::HttpRequest;

// Fixture of all the tests below. The database is filled once for the suite, while the clock, the
// line table and the server are new for each test. Rows a test writes therefore stay for later
// ones, and tests that count or change rows first delete what may be left. A test calls start()
// before get(), post() or signIn(), since base_ is empty until then.
class WebServerTest : public ::testing::Test {
protected:
    // Runs once before the first test. The order matters: the empty database, then the user
    // tables, then the rows in them. The three accounts differ in their level, 1, 0 and 2, and the
    // rights rows are given per level, not per user.
    static void SetUpTestSuite() {
        // libcurl wants its global set-up done before other threads use it, so it comes before the
        // first server is started.
        curl_global_init(CURL_GLOBAL_ALL);
        test_support::freshUserDatabase();
        test_support::userTables();
        test_support::addUserRow("viewer", "Vw-pass-1", 1);
        test_support::addUserRow("nobody", "Nb-pass-1", 0);
        test_support::addUserRow("root", "Rt-pass-1", 2);  // every right
        test_support::addRightsRow(1, "00010001");         // may view data
        test_support::addRightsRow(0, "00000000");
        // The records of device 1:1 are read back from table 1001, and the acknowledgement test
        // uses 1003 for device 1:3. No table is made here for device 1:2, which the records test
        // relies on.
        test_support::sql(store::schema::createRecordTable(1001));
        test_support::sql(store::schema::createDeviceTable());
        test_support::sql(std::string("insert into ") + store::kDeviceTable +
                          " (DeviceEraseSign,LineID,DeviceNumber,DeviceName,DeviceProbeType,CHL1Lower,"
                          "CHL1Upper,CHL1Enable) "
                          "values(0,1,1,'冷库一号',0,2,8,1)");
        // Ten rows a minute apart, 10:00 to 10:09. Channel 1 climbs by 0.5 from 20.0 to 24.5,
        // except row 5, which holds 40.0 instead of 22.5. Channel 2 is 50.0 except for 10.0 in row
        // 7. The peak and the dip are single rows away from the ends, so thinning that merely
        // skipped rows could lose them. The expected statistics are worked out from these values
        // too.
        for (int i = 0; i < 10; ++i) {
            char t[32];
            std::snprintf(t, sizeof t, "2026-03-01 10:%02d:00", i);
            test_support::sql("insert into Clemvordatatable_1001 (RecordDataTime,CHL1,CHL2) values(?,?,?)",
                              {t, i == 5 ? 40.0 : 20.0 + i * 0.5, i == 7 ? 10.0 : 50.0});
        }
    }

    // Gives each test the same live table: one open line with a normal device and one in alarm.
    // The device list and the metrics are compared with these literal values, so a change here
    // means changing those texts as well.
    void SetUp() override {
        table_.write([](acquisition::LineTableData& t) {
            t.lineCount = 1;
            auto& line = t.lines[0];
            line.lineId = 1;
            line.portOpen = 1;
            line.deviceCount = 2;
            auto& a = line.devices[0];
            a.number = 1;
            a.deviceLineId = 1;
            a.deviceName = "冷库一号";
            a.value1 = 21.5f;
            a.value2 = 55.0f;
            a.status = acquisition::DeviceStatus::Normal;
            a.batteryState = acquisition::BatteryState::Medium;
            a.settingsRead = 1;
            // This text comes back as "time" in the device list. The second device gets none and
            // answers an empty string.
            std::strcpy(a.recordTimeText.data(), "2026-03-01 10:09:00");
            a.lower1 = 2, a.upper1 = 8, a.enable1 = 1;
            auto& b = line.devices[1];
            b.number = 2;
            b.deviceLineId = 1;
            // The quote inside the name is there to check the escaping: the JSON answer must carry
            // it with a backslash.
            b.deviceName = "药品\"库";
            b.value1 = 1000.0f;  // no valid reading
            b.value2 = 30.0f;
            b.probeType = 1;  // temperature only: no second value
            b.status = acquisition::DeviceStatus::Alarm;
        });
        // Read 30 s ago; the other an hour and a half ago, with a line that
        // records every 5 minutes and a scan timer of 60 s: stale after 10 minutes.
        table_.write([this](acquisition::LineTableData& t) {
            t.lines[0].recordNormal = 5;
            // Taken from the fake clock, not the real one, so the age of a reading is exact and
            // moves only when a test advances the clock.
            t.lines[0].devices[0].lastReadTime = clock_.now() - 30;
            t.lines[0].devices[1].lastReadTime = clock_.now() - 90 * 60;
        });
        // Any recognisable number would do; the metrics tests look for this one as the total of
        // stored records.
        state_.lastPass.recordsStoredTotal.store(42);
    }

    // What the core hands the server; the messages it posts are kept.
    web::WebSources sources() {
        // The callbacks hold this fixture's address and can be called from the server's threads
        // while the test runs, hence the lock around both lists. cloudUp_ is read at the time of
        // the call and has no lock, so tests set it before they start the server.
        return {table_, state_, [this] { return cloudUp_; },
                [this](int id) {
                    std::lock_guard lock(postedMutex_);
                    postedToThread_.push_back(id);
                    return true;
                },
                [this](int id) {
                    std::lock_guard lock(postedMutex_);
                    postedToWindow_.push_back(id);
                },
                // The desk's rule, as the core hands it over (a 60 s scan timer).
                [](int recordMinutes, std::int64_t lastRead, std::time_t now) {
                    return station::core::webReadingLook(recordMinutes, 60000, lastRead, now);
                }};
    }

    // Starts the server for a test and works out the base address. The settings are a copy, so the
    // caller's object does not get the changes made here. ASSERT_TRUE leaves this function only,
    // not the test that called it.
    void start(web::WebSettings settings = {}) {
        settings.enabled = true;
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The real
        // number is known only after the start, from server_->port().
        settings.port = 0;
        if (settings.bind == "0.0.0.0") settings.bind = "127.0.0.1";
        web::WebServer::Options options;
        // With the fake clock in the options, idle sessions, sign-in delays and stale readings are
        // tested by advancing clock_ instead of sleeping.
        options.clock = &clock_;
        // The CSV download is produced by this program, so TORLAX_BIN_DIR must point to a
        // directory that holds the built binary.
        options.exportProgram = test_support::env("TORLAX_BIN_DIR") + "/TORLAX";
        server_ = web::WebServer::start(settings, sources(), options);
        ASSERT_TRUE(server_);
        base_ = std::string(settings.https() ? "https" : "http") +
                "://127.0.0.1:" + std::to_string(server_->port());
    }

    HttpReply get(const std::string& path, std::vector<std::string> headers = {}) {
        return http({"GET", base_ + path, "", std::move(headers), https_});
    }
    HttpReply post(const std::string& path, const std::string& body, std::vector<std::string> headers = {}) {
        return http({"POST", base_ + path, body, std::move(headers), https_});
    }

    struct SignIn {
        HttpReply reply;
        std::string cookie;  // "torlax_session=..."
        std::string csrf;
    };
    // Signs in and keeps what later requests need: the cookie pair to send back and the change
    // token. The JSON is put together without escaping, so a user or password passed here must not
    // contain quotes or backslashes. After a refusal without a cookie header, the cookie stays
    // empty.
    SignIn signIn(const std::string& user, const std::string& password) {
        SignIn s;
        s.reply = post("/api/v1/login", "{\"user\":\"" + user + "\",\"password\":\"" + password + "\"}",
                       {"Content-Type: application/json"});
        std::string c = s.reply.header("set-cookie");
        // Cuts the attributes off: "torlax_session=abc; HttpOnly" becomes "torlax_session=abc",
        // the form a Cookie header carries.
        s.cookie = c.substr(0, c.find(';'));
        auto at = s.reply.body.find("\"csrf\":\"");
        // The 8 skips the searched text "csrf":" with its quotes and colon; the token is the 64
        // characters after it.
        if (at != std::string::npos) s.csrf = s.reply.body.substr(at + 8, 64);
        return s;
    }

    // Starts at a fixed moment, so ages and time limits come out the same on every run.
    platform::FakeClock clock_{1772330400};
    acquisition::LineTable table_;
    acquisition::AcquisitionState state_;
    bool cloudUp_ = false;
    // Guards the two lists below, which the server's callbacks fill and the test reads.
    std::mutex postedMutex_;
    std::vector<int> postedToThread_, postedToWindow_;
    bool https_ = false;
    // Declared after the clock, the table, the state and the posted lists, so it is destroyed
    // before them. Moving it above them would let the server outlive what its callbacks use.
    std::unique_ptr<web::WebServer> server_;
    std::string base_;
};

// The page is fetched without a session, as a browser does before sign-in, and its script and
// style sheet must be served without one too.
TEST_F(WebServerTest, SignInPageHasTheFormAndTheProtectiveHeaders) {
    start();
    HttpReply r = get("/");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("name=\"user\""), std::string::npos);
    EXPECT_NE(r.body.find("name=\"password\""), std::string::npos);
    EXPECT_NE(r.body.find("type=\"submit\""), std::string::npos);  // Enter submits the form
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);         // no inline script
    EXPECT_EQ(r.body.find("http://"), std::string::npos);          // nothing from elsewhere
    std::string csp = r.header("content-security-policy");
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << csp;
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
    // This goes with the missing inline script above: the policy would block one, so scripts have
    // to stay in /app.js.
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << csp;
    EXPECT_EQ(r.header("x-frame-options"), "DENY");
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(get("/app.js").status, 200);
    EXPECT_EQ(get("/app.css").status, 200);
}

// A request without a valid session gets 401 whatever it asks for. An unknown path gives 401 and
// not 404, and a log-out without a token gives 401 and not 403, so the session is checked before
// the path and the change token.
TEST_F(WebServerTest, EveryApiPathAnswers401WithoutASession) {
    start();
    struct Case {
        const char* method;
        const char* path;
        std::vector<std::string> headers;
    };
    const std::vector<Case> cases = {
        {"GET", "/api/v1/devices", {}},
        {"GET", "/api/v1/devices/1:1", {}},
        {"GET", "/api/v1/devices/1:1/records?from=2026-03-01%2010:00:00&to=2026-03-01%2011:00:00", {}},
        {"GET", "/api/v1/session", {}},
        {"POST", "/api/v1/logout", {}},
        {"GET", "/api/v1/anything/else", {}},
        {"GET", "/api/v1/devices", {"Cookie: torlax_session=" + std::string(64, 'a')}},  // forged
        {"GET", "/api/v1/devices", {"Cookie: torlax_session=../../etc/passwd"}},
    };
    for (const auto& c : cases) {
        // Goes through http() directly because the method changes from case to case.
        HttpReply r = http({c.method, base_ + c.path, "", c.headers});
        EXPECT_EQ(r.status, 401) << c.method << " " << c.path;
        // The refusal must not carry a device name from the live table.
        EXPECT_EQ(r.body.find("冷库"), std::string::npos);
    }
}

TEST_F(WebServerTest, SignInSetsAStrictHttpOnlyCookieAndWrongPasswordsGet401) {
    start();
    // Three failures in a row, fewer than the five that bring on the delay, so the correct sign-in
    // below is answered at once.
    EXPECT_EQ(signIn("viewer", "wrong").reply.status, 401);
    EXPECT_EQ(signIn("Viewer", "Vw-pass-1").reply.status, 401);  // names keep their letter case
    EXPECT_EQ(signIn("ghost", "Vw-pass-1").reply.status, 401);
    SignIn s = signIn("viewer", "Vw-pass-1");
    ASSERT_EQ(s.reply.status, 200) << s.reply.body;
    std::string c = s.reply.header("set-cookie");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // same idiom is used further down.
    EXPECT_EQ(c.rfind("torlax_session=", 0), 0u) << c;
    EXPECT_NE(c.find("; HttpOnly"), std::string::npos) << c;
    EXPECT_NE(c.find("; SameSite=Strict"), std::string::npos) << c;
    // A Secure cookie is meant for HTTPS and would in general not be sent back over plain HTTP,
    // which would leave the user signed out. The HTTPS test expects the opposite.
    EXPECT_EQ(c.find("Secure"), std::string::npos) << c;  // plain HTTP
    EXPECT_EQ(s.csrf.size(), 64u);
    HttpReply d = get("/api/v1/devices", {"Cookie: " + s.cookie});
    EXPECT_EQ(d.status, 200);
    EXPECT_EQ(d.header("cache-control"), "no-store");
}

// Compares the whole body, so field order, number format and null handling are all fixed. In the
// second device 1000.0 gives null as no valid reading, and 30.0 gives null because the probe has
// no second channel. The ages are 30 s, shown as "just now", and 90 minutes, shown as one full
// hour.
TEST_F(WebServerTest, DevicesAnswerTheTilesInTheFixedShape) {
    start();
    SignIn s = signIn("viewer", "Vw-pass-1");
    HttpReply r = get("/api/v1/devices", {"Cookie: " + s.cookie});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(
        r.body,
        "[{\"line\":1,\"device\":1,\"name\":\"冷库一号\",\"state\":\"normal\",\"values\":[21.5,55.0],"
        "\"time\":\"2026-03-01 10:09:00\",\"probe\":0,\"battery\":2,\"settings_read\":true,\"read\":true,"
        "\"stale\":false,\"age\":\"刚刚\"},"
        "{\"line\":1,\"device\":2,\"name\":\"药品\\\"库\",\"state\":\"alarm\",\"values\":[null,null],"
        "\"time\":\"\",\"probe\":1,\"battery\":4,\"settings_read\":false,\"read\":true,\"stale\":true,"
        "\"age\":\"1小时前\"}]");
    // Ten minutes (two record intervals) after its last reading the first is stale too.
    clock_.advance(std::chrono::seconds(10 * 60 - 30));
    // The last reading is now 30 + 570 = 600 s old, exactly the limit of two 5-minute intervals,
    // and still counts as fresh.
    EXPECT_NE(
        get("/api/v1/devices", {"Cookie: " + s.cookie}).body.find("\"stale\":false,\"age\":\"10分钟前\""),
        std::string::npos);
    // One second more makes 601 s, past the limit. The age text still says 10 minutes, so only the
    // stale flag changes.
    clock_.advance(std::chrono::seconds(1));
    EXPECT_NE(
        get("/api/v1/devices", {"Cookie: " + s.cookie}).body.find("\"stale\":true,\"age\":\"10分钟前\""),
        std::string::npos);
    HttpReply info = get("/api/v1/devices/1:1", {"Cookie: " + s.cookie});
    EXPECT_EQ(info.status, 200);
    EXPECT_NE(info.body.find("\"limits\":[[2.0,8.0],"), std::string::npos) << info.body;
    EXPECT_EQ(get("/api/v1/devices/1:3", {"Cookie: " + s.cookie}).status, 404);
}

// Covers both forms of the records answer, then the refused queries, a device without a table and
// a user without the right. The expected numbers come from the ten rows of SetUpTestSuite.
TEST_F(WebServerTest, RecordsComeRawOrAsBucketExtremes) {
    start();
    SignIn s = signIn("viewer", "Vw-pass-1");
    // The end of 10:09:59 takes in the last row at 10:09:00. %20 is the space between date and
    // time.
    const std::string range =
        "/api/v1/devices/1:1/records?from=2026-03-01%2010:00:00&to=2026-03-01%2010:09:59";
    // Ten rows fit into 100 points, so they come back unchanged, one point per row.
    HttpReply raw = get(range + "&points=100", {"Cookie: " + s.cookie});
    ASSERT_EQ(raw.status, 200) << raw.body;
    EXPECT_EQ(raw.body.rfind(
                  "{\"points\":[[\"2026-03-01 10:00:00\",20.0,50.0],[\"2026-03-01 10:01:00\",20.5,50.0],", 0),
              0u)
        << raw.body;
    // The closing brackets in the searched text show that the 10:09 row is the last point.
    EXPECT_NE(raw.body.find("[\"2026-03-01 10:09:00\",24.5,50.0]]}"), std::string::npos) << raw.body;

    // Ten rows do not fit into four points, so the answer has to be thinned.
    HttpReply few = get(range + "&points=4", {"Cookie: " + s.cookie});
    ASSERT_EQ(few.status, 200) << few.body;
    std::size_t points = 0;
    // Each point starts with a bracket and the quote of its time, so counting that pair counts
    // points. The outer bracket of the list is followed by another bracket and is not counted.
    for (std::size_t at = few.body.find("[\""); at != std::string::npos; at = few.body.find("[\"", at + 1))
        ++points;
    EXPECT_GE(points, 2u);
    EXPECT_LE(points, 4u) << few.body;
    // A point is time, channel 1, channel 2. A value between two commas is therefore channel 1,
    // and one before the closing bracket is channel 2.
    EXPECT_NE(few.body.find(",40.0,"), std::string::npos) << "the peak survives: " << few.body;
    EXPECT_NE(few.body.find(",10.0]"), std::string::npos) << "the dip survives: " << few.body;
    EXPECT_NE(few.body.find(",20.0,"), std::string::npos) << few.body;

    struct Bad {
        std::string query;
        long status;
    };
    // In order: dates without a time, a start after the end, a points value that is no number, one
    // that is too small, and a month 13. Each has to be refused as a bad request and not quietly
    // corrected.
    for (const Bad& b :
         std::vector<Bad>{{"?from=2026-03-01&to=2026-03-02", 400},
                          {"?from=2026-03-02%2000:00:00&to=2026-03-01%2000:00:00", 400},
                          {"?from=2026-03-01%2010:00:00&to=2026-03-01%2011:00:00&points=x", 400},
                          {"?from=2026-03-01%2010:00:00&to=2026-03-01%2011:00:00&points=1", 400},
                          {"?from=2026-13-01%2010:00:00&to=2026-03-01%2011:00:00", 400}}) {
        EXPECT_EQ(get("/api/v1/devices/1:1/records" + b.query, {"Cookie: " + s.cookie}).status, b.status)
            << b.query;
    }
    // Device 1:2 has stored nothing yet: no table, no points.
    EXPECT_EQ(get("/api/v1/devices/1:2/records?from=2026-03-01%2010:00:00&to=2026-03-01%2011:00:00",
                  {"Cookie: " + s.cookie})
                  .body,
              "{\"points\":[]}");
    // %27 is a single quote. The identifier 1:1' matches no device, so the answer is 404 and not a
    // database error.
    EXPECT_EQ(get("/api/v1/devices/1:1%27/records?from=2026-03-01%2010:00:00&to=2026-03-01%2011:00:00",
                  {"Cookie: " + s.cookie})
                  .status,
              404);
    // Level 0 may not view data.
    SignIn n = signIn("nobody", "Nb-pass-1");
    ASSERT_EQ(n.reply.status, 200);
    // 403 and not 401: the session is valid, but its level lacks the right to view data.
    EXPECT_EQ(get(range, {"Cookie: " + n.cookie}).status, 403);
}

// Checks the statistics against values worked out by hand, and the download against the export
// program run directly. Both requests must also be refused to a user who may not view data.
TEST_F(WebServerTest, StatisticsAndTheCsvDownloadAreTheDataPagesOwn) {
    start();
    SignIn s = signIn("viewer", "Vw-pass-1");
    const std::string range = "?from=2026-03-01%2010:00:00&to=2026-03-01%2010:09:59";
    HttpReply stats = get("/api/v1/devices/1:1/statistics" + range, {"Cookie: " + s.cookie});
    ASSERT_EQ(stats.status, 200) << stats.body;
    EXPECT_EQ(stats.body.rfind("{\"rows\":10,\"channels\":[{\"max\":40.0,\"min\":20.0,", 0), 0u)
        << stats.body;
    // Channel 2 has nine rows of 50.0 and one of 10.0: 460 / 10 = 46.0.
    EXPECT_NE(stats.body.find("{\"max\":50.0,\"min\":10.0,\"average\":46.0,\"missing\":0}"),
              std::string::npos)
        << stats.body;
    EXPECT_NE(stats.body.find("\"mkt\":2"), std::string::npos)
        << "a mean kinetic temperature in the 20s: " << stats.body;
    // The time from the first row at 10:00 to the last at 10:09, 9 x 60 = 540 s, and not the 599 s
    // of the requested range.
    EXPECT_NE(stats.body.find("\"seconds\":540}"), std::string::npos) << stats.body;

    // The station's account in its file, for the export program.
    const std::string torlax = test_support::env("TORLAX_BIN_DIR") + "/TORLAX";
    // The program reads user and password as two lines from its standard input. This has to happen
    // before the first download, which needs the stored account to reach the database.
    ASSERT_EQ(run({torlax, "--store-credentials"}, test_support::env("TORLAX_TEST_DB_USER") + "\n" +
                                                       test_support::env("TORLAX_TEST_DB_PASSWORD") + "\n"),
              0);
    test_support::sql(store::createAuditTableStatement());
    // Earlier tests share this database; emptying the table lets the check below count this test's
    // rows alone.
    test_support::sql(std::string("delete from ") + store::kAuditTable);
    HttpReply csv = get("/api/v1/devices/1:1/export.csv" + range, {"Cookie: " + s.cookie});
    ASSERT_EQ(csv.status, 200) << csv.body;
    // The device identifier 1:1 appears in the file name with a dash in place of the colon.
    EXPECT_EQ(csv.header("content-disposition"), "attachment; filename=\"1-1.csv\"");
    // The download is in the audit trail under the web user (beside the
    // export program's own row under its system account).
    store::Result audited = test_support::query(std::string("select NewValue from ") + store::kAuditTable +
                                                " where UserName='viewer' and Action='" +
                                                store::audit::kExport + "' and Object='设备 1:1 冷库一号'");
    ASSERT_EQ(audited.rowCount(), 1u);
    EXPECT_EQ(audited.first().text(0), "csv 2026-03-01 10:00:00 .. 2026-03-01 10:09:59 网页视图下载");
    const std::string out = test_support::workPath("export.csv");
    // Same device and same range as the download, written to a file this time, so the two results
    // can be compared.
    ASSERT_EQ(run({torlax, "--export", "csv", "--device", "1:1", "--from", "2026-03-01 10:00:00", "--to",
                   "2026-03-01 10:09:59", "--out", out}),
              0);
    std::string expected;
    ASSERT_TRUE(platform::readWholeFile(out, expected));
    EXPECT_EQ(csv.body, expected) << "byte for byte the file of --export csv";
    EXPECT_NE(csv.body.find("40.0"), std::string::npos) << csv.body;

    SignIn n = signIn("nobody", "Nb-pass-1");
    EXPECT_EQ(get("/api/v1/devices/1:1/export.csv" + range, {"Cookie: " + n.cookie}).status, 403);
    EXPECT_EQ(get("/api/v1/devices/1:1/statistics" + range, {"Cookie: " + n.cookie}).status, 403);
}

// Follows one alarm from the list through the refused requests to the accepted acknowledgement,
// then checks each place it must reach: the record, the device row, the audit trail, the live
// table, the posted messages and the list itself.
TEST_F(WebServerTest, AlarmsAreAcknowledgedAsAtTheDeskWithAnAuditRowNamingTheWebView) {
    // Adds a third device in alarm to the table SetUp has filled. It is done before start(), so
    // the server finds the alarm from its first request on.
    table_.write([](acquisition::LineTableData& t) {
        auto& line = t.lines[0];
        line.deviceCount = 3;
        auto& c = line.devices[2];
        c.number = 3;
        c.deviceLineId = 1;
        c.deviceName = "疫苗冷藏柜";
        c.value1 = 1.5f;
        c.value2 = 40.0f;
        c.status = acquisition::DeviceStatus::Alarm;
        c.alarmRaised = 1;
        c.alarmGetSign = 1;
    });
    test_support::sql(store::schema::createRecordTable(1003));
    test_support::sql("delete from Clemvordatatable_1003");
    // One unchecked alarm record and a later normal one. The list must show the time and values of
    // the alarm record, 11:00 and 1.5, not those of the newer row.
    test_support::sql(
        "insert into Clemvordatatable_1003 (RecordDataTime,CHL1,CHL2,AlarmSign,checksign) values "
        "('2026-03-01 11:00:00',1.5,40,'1',0),('2026-03-01 11:05:00',5,40,'0',0)");
    test_support::sql(std::string("delete from ") + store::kDeviceTable + " where DeviceNumber=3");
    // AlarmGetSign starts at 1 here so that the acknowledgement can be seen to set it back to 0.
    test_support::sql(
        std::string("insert into ") + store::kDeviceTable +
        " (DeviceEraseSign,LineID,DeviceNumber,DeviceName,AlarmGetSign) values(0,1,3,'疫苗冷藏柜',1)");
    test_support::sql(store::createAuditTableStatement());
    test_support::sql(std::string("delete from ") + store::kAuditTable);
    start();

    SignIn viewer = signIn("viewer", "Vw-pass-1");
    HttpReply list = get("/api/v1/alarms", {"Cookie: " + viewer.cookie});
    ASSERT_EQ(list.status, 200);
    // The values are quoted strings here, "1.5" and "40.0", while the device list gives bare
    // numbers.
    EXPECT_NE(
        list.body.find("{\"line\":1,\"device\":3,\"name\":\"疫苗冷藏柜\",\"time\":\"2026-03-01 11:00:00\","
                       "\"values\":[\"1.5\",\"40.0\"]"),
        std::string::npos)
        << list.body;
    const std::string ack = "/api/v1/devices/1:3/ack";
    // The cookie and the token are both valid, so the refusal can come only from the user's level.
    EXPECT_EQ(
        post(ack, "{\"note\":\"x\"}", {"Cookie: " + viewer.cookie, "X-CSRF-Token: " + viewer.csrf}).status,
        403)
        << "level 1 may not acknowledge";

    SignIn root = signIn("root", "Rt-pass-1");
    ASSERT_EQ(root.reply.status, 200);
    const std::string note = "门已关好，温度回升中";
    struct Refused {
        std::string body;
        std::vector<std::string> headers;
        long status;
    };
    // Root has the right, so each case fails for its request alone: no token, the token of another
    // session, a note that is no string, a body that is no JSON, and a note of 121 characters. The
    // second case shows that a token belongs to one session.
    for (const Refused& r : std::vector<Refused>{
             {"{\"note\":\"" + note + "\"}", {"Cookie: " + root.cookie}, 403},  // no change token
             {"{\"note\":\"" + note + "\"}", {"Cookie: " + root.cookie, "X-CSRF-Token: " + viewer.csrf}, 403},
             {"{\"note\":1}", {"Cookie: " + root.cookie, "X-CSRF-Token: " + root.csrf}, 400},
             {"note=x", {"Cookie: " + root.cookie, "X-CSRF-Token: " + root.csrf}, 400},
             {"{\"note\":\"" + std::string(121, 'n') + "\"}",
              {"Cookie: " + root.cookie, "X-CSRF-Token: " + root.csrf},
              400},
         }) {
        EXPECT_EQ(post(ack, r.body, r.headers).status, r.status) << r.body;
    }
    // Has to be read before the successful request further down, which sets the same field to 1.
    EXPECT_EQ(test_support::query("select checksign from Clemvordatatable_1003 where AlarmSign='1'")
                  .first()
                  .toInt(0),
              0)
        << "a refused request stores nothing";
    // With a valid session, right and token, the unknown device number is the only thing left to
    // refuse.
    EXPECT_EQ(post("/api/v1/devices/1:9/ack", "{\"note\":\"x\"}",
                   {"Cookie: " + root.cookie, "X-CSRF-Token: " + root.csrf})
                  .status,
              404);

    HttpReply done =
        post(ack, "{\"note\":\"" + note + "\"}", {"Cookie: " + root.cookie, "X-CSRF-Token: " + root.csrf});
    ASSERT_EQ(done.status, 200) << done.body;
    store::Result rec = test_support::query(
        "select checksign,user_name,checkevent from Clemvordatatable_1003 where AlarmSign='1'");
    EXPECT_EQ(rec.first().toInt(0), 1);
    EXPECT_EQ(rec.first().text(1), "root");
    EXPECT_EQ(rec.first().text(2), note);
    EXPECT_EQ(test_support::query(std::string("select AlarmGetSign from ") + store::kDeviceTable +
                                  " where DeviceNumber=3")
                  .first()
                  .toInt(0),
              0);
    // Selects by action, because the sign-ins of this test write rows to the same trail.
    store::Result audit = test_support::query(
        std::string("select UserName,Action,Object,NewValue from ") + store::kAuditTable + " where Action=?",
        {store::audit::kAlarmAck});
    ASSERT_EQ(audit.rows.size(), 1u) << "one row, with the acknowledgement";
    EXPECT_EQ(audit.rows[0].text(0), "root");
    EXPECT_EQ(audit.rows[0].text(1), store::audit::kAlarmAck);
    EXPECT_EQ(audit.rows[0].text(2), "网页视图 设备 1:3 疫苗冷藏柜");
    EXPECT_EQ(audit.rows[0].text(3), note);
    EXPECT_EQ(table_.device({0, 2}).status, acquisition::DeviceStatus::Normal);
    {
        // The callbacks add to these lists under the same lock. Comparing whole vectors also shows
        // that each message was posted exactly once.
        std::lock_guard lock(postedMutex_);
        EXPECT_EQ(postedToThread_, std::vector<int>{1185}) << "the line's alarm output off";
        EXPECT_EQ(postedToWindow_, std::vector<int>{1326}) << "the sound stopped";
    }
    EXPECT_EQ(state_.lineCommandSlot.load(), 0);
    EXPECT_EQ(get("/api/v1/alarms", {"Cookie: " + root.cookie}).body, "[]");
}

// The cookie alone is not enough to change anything: a missing token and a wrong one of the right
// length both give 403. After the valid log-out the old cookie is sent once more to show that the
// session has ended on the server too, not just in the browser.
TEST_F(WebServerTest, ChangeRequestsNeedTheTokenBesidesTheCookie) {
    start();
    SignIn s = signIn("viewer", "Vw-pass-1");
    EXPECT_EQ(post("/api/v1/logout", "", {"Cookie: " + s.cookie}).status, 403);
    EXPECT_EQ(
        post("/api/v1/logout", "", {"Cookie: " + s.cookie, "X-CSRF-Token: " + std::string(64, '0')}).status,
        403);
    EXPECT_EQ(get("/api/v1/devices", {"Cookie: " + s.cookie}).status, 200)
        << "a refused log-out keeps the session";
    HttpReply out = post("/api/v1/logout", "", {"Cookie: " + s.cookie, "X-CSRF-Token: " + s.csrf});
    EXPECT_EQ(out.status, 200);
    // Max-Age=0 tells the browser to drop the cookie at once.
    EXPECT_NE(out.header("set-cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(get("/api/v1/devices", {"Cookie: " + s.cookie}).status, 401);
}

// Two steps of 29 minutes make 58 in all, and the session still lives, so the limit counts from
// the last request and not from the sign-in. The final step of exactly 30 minutes ends it, so the
// limit itself is already too long.
TEST_F(WebServerTest, SessionsEndAfterThirtyIdleMinutes) {
    start();
    SignIn s = signIn("viewer", "Vw-pass-1");
    clock_.advance(std::chrono::minutes(29));
    EXPECT_EQ(get("/api/v1/devices", {"Cookie: " + s.cookie}).status, 200);  // restarts the idle time
    clock_.advance(std::chrono::minutes(29));
    EXPECT_EQ(get("/api/v1/devices", {"Cookie: " + s.cookie}).status, 200);
    clock_.advance(std::chrono::minutes(30));
    EXPECT_EQ(get("/api/v1/devices", {"Cookie: " + s.cookie}).status, 401);
}

// The fake clock stands still through the failures, so the delay starts at a known moment. A try
// at 29 s is still refused and one at 30 s succeeds, which also shows that tries during the delay
// do not lengthen it.
TEST_F(WebServerTest, FiveFailuresInARowDelayTheNextSignInByThirtySeconds) {
    start();
    test_support::sql(store::createAuditTableStatement());
    test_support::sql(std::string("delete from ") + store::kAuditTable);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(signIn("viewer", "bad").reply.status, 401);
    // If the count were not reset here, the first of the next five failures would already be the
    // fifth.
    EXPECT_EQ(signIn("viewer", "Vw-pass-1").reply.status, 200) << "a success resets the count";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(signIn("viewer", "bad").reply.status, 401);
    SignIn early = signIn("viewer", "Vw-pass-1");
    EXPECT_EQ(early.reply.status, 401) << "even the right password waits";
    EXPECT_EQ(early.reply.header("retry-after"), "30");
    EXPECT_TRUE(early.cookie.empty());
    EXPECT_EQ(signIn("nobody", "Nb-pass-1").reply.status, 200) << "other accounts are not delayed";
    clock_.advance(std::chrono::seconds(29));
    EXPECT_EQ(signIn("viewer", "Vw-pass-1").reply.status, 401);
    clock_.advance(std::chrono::seconds(1));
    EXPECT_EQ(signIn("viewer", "Vw-pass-1").reply.status, 200);
    store::Result audit = test_support::query(
        std::string("select UserName,Action,Object from ") + store::kAuditTable + " where Action=?",
        {web::kAuditSignInDelayed});
    // Two correct sign-ins were turned away during the delay, yet the trail holds a single row for
    // it.
    ASSERT_EQ(audit.rows.size(), 1u);
    EXPECT_EQ(audit.rows[0].text(0), "viewer");
    EXPECT_EQ(audit.rows[0].text(1), web::kAuditSignInDelayed);
    // Each sign-in and each failed one is in the trail too, as the web view's.
    store::Result tries = test_support::query(std::string("select count(*) from ") + store::kAuditTable +
                                                  " where Action=? and Object='网页视图 用户 viewer'",
                                              {store::audit::kLoginFailed});
    // 4 + 5 wrong passwords. The two tries refused during the delay are not counted as failed
    // sign-ins.
    EXPECT_EQ(tries.first().toInt(0), 9);
    store::Result signedIn = test_support::query(std::string("select count(*) from ") + store::kAuditTable +
                                                     " where Action=? and Object='网页视图 用户 viewer'",
                                                 {store::audit::kLogin});
    // One success after the first four failures and one after the delay. The sign-in of the other
    // account has a different object text.
    EXPECT_EQ(signedIn.first().toInt(0), 2);
    EXPECT_NE(audit.rows[0].text(2).find(web::kWebViewName), std::string::npos);
}

// Sends bodies that must not get as far as a password check, and then requests for odd paths and
// an oversized header. The closing sign-in shows that none of it has stopped the server.
TEST_F(WebServerTest, BadInputGetsAClear4xxAndNoSession) {
    start();
    struct Case {
        std::string body;
        long status;
    };
    // A repeated key is refused even though the first value is valid, and so is text after the
    // closing brace. The string with the bad byte is split in two because the hex escape would
    // otherwise take the following "e" as another digit.
    const std::vector<Case> cases = {
        {"", 400},
        {"{", 400},
        {"[\"viewer\",\"Vw-pass-1\"]", 400},
        {"{\"user\":\"viewer\"}", 400},
        {"{\"user\":\"viewer\",\"password\":\"Vw-pass-1\",\"user\":\"x\"}", 400},
        {"{\"user\":\"vi\xff"
         "ewer\",\"password\":\"Vw-pass-1\"}",
         400},  // not UTF-8
        {"{\"user\":\"viewer\",\"password\":1}", 400},
        {"{\"user\":\"viewer\",\"password\":\"Vw-pass-1\"} x", 400},
        {"{\"user\":\"" + std::string(20000, 'a') + "\",\"password\":\"p\"}", 413},
    };
    for (const auto& c : cases) {
        HttpReply r = post("/api/v1/login", c.body, {"Content-Type: application/json"});
        // Only the start of the body is printed, since the longest has over 20000 characters.
        EXPECT_EQ(r.status, c.status) << c.body.substr(0, 60);
        EXPECT_TRUE(r.header("set-cookie").empty());
    }
    // Must stay ahead of the sign-in at the end, which opens a session.
    EXPECT_EQ(server_->sessions().size(), 0u);
    EXPECT_EQ(get("/../../etc/passwd").status, 404);
    EXPECT_EQ(get("/%2e%2e/%2e%2e/etc/passwd").status, 404);
    // Integer division accepts any status from 400 to 499; which of them a 64 KiB header gets is
    // left open.
    EXPECT_EQ(get("/", {"X-Big: " + std::string(64 * 1024, 'h')}).status / 100, 4);
    // The server still serves after all that.
    EXPECT_EQ(signIn("viewer", "Vw-pass-1").reply.status, 200);
}

// The names and labels scripts and Prometheus rely on.
void expectMetrics(const std::string& text) {
    // Used by both metrics tests. The line break at the end of each text makes the value match in
    // full, so 1 cannot pass for 10. The values are those of SetUp, and the cloud link shows 1
    // only if the test has set cloudUp_ before.
    for (const char* line :
         {"torlax_reading{line=\"1\",device=\"1\",name=\"冷库一号\",channel=\"1\"} 21.5\n",
          "torlax_reading{line=\"1\",device=\"1\",name=\"冷库一号\",channel=\"2\"} 55.0\n",
          "torlax_device_alarm{line=\"1\",device=\"1\"} 0\n",
          "torlax_device_alarm{line=\"1\",device=\"2\"} 1\n",
          "torlax_device_answering{line=\"1\",device=\"1\"} 1\n",
          "torlax_records_missing{line=\"1\",device=\"1\"} 0\n",
          "torlax_records_lost_total{line=\"1\",device=\"2\"} 0\n", "torlax_line_open{line=\"1\"} 1\n",
          "torlax_database_up 1\n", "torlax_cloud_link_up 1\n", "torlax_records_stored_total 42\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // No sample while a value is unknown.
    EXPECT_EQ(text.find("torlax_reading{line=\"1\",device=\"2\""), std::string::npos) << text;
}

// Asks the same server twice, over loopback and over another address of this machine, and expects
// only the first to be answered with metrics.
TEST_F(WebServerTest, MetricsWithoutTokenAnswerLoopbackOnly) {
    cloudUp_ = true;
    // Listen on every address, so that the test can also come from a non-loopback one.
    web::WebSettings settings;
    settings.enabled = true;
    settings.port = 0;
    settings.bind = "0.0.0.0";
    web::WebServer::Options options;
    options.clock = &clock_;
    server_ = web::WebServer::start(settings, sources(), options);
    ASSERT_TRUE(server_);
    const std::string port = std::to_string(server_->port());
    HttpReply r = http({"GET", "http://127.0.0.1:" + port + "/metrics", "", {}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    expectMetrics(r.body);

    std::string other;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            // An interface may have no address at all, so the pointer is tested before the family
            // is read.
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            // The address is in network byte order; after ntohl the first number of the dotted
            // form is the top byte, 127 for loopback.
            if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            other = text;
            break;
        }
        // The text has been copied into other by now, so the list can go.
        freeifaddrs(list);
    }
    // The loopback half has been checked by this point. A machine without another address, such as
    // an isolated container, skips just the rest.
    if (other.empty()) GTEST_SKIP() << "no non-loopback IPv4 address to come from";
    // A connection to one of the machine's own addresses normally comes from that same address, so
    // the server sees a client that is not loopback.
    HttpReply far = http({"GET", "http://" + other + ":" + port + "/metrics", "", {}});
    EXPECT_EQ(far.status, 403);
    EXPECT_EQ(far.body.find("torlax_"), std::string::npos);
}

// With a token set, loopback alone no longer opens the page. The refused headers are one character
// short, one too long and with a lower-case scheme, so the whole text has to match exactly.
TEST_F(WebServerTest, MetricsWithTokenNeedTheBearerHeader) {
    cloudUp_ = true;
    web::WebSettings settings;
    settings.metricsToken = "s3cret-Token";
    start(settings);
    EXPECT_EQ(get("/metrics").status, 401);
    EXPECT_EQ(get("/metrics", {"Authorization: Bearer s3cret-Toke"}).status, 401);
    EXPECT_EQ(get("/metrics", {"Authorization: Bearer s3cret-Tokenn"}).status, 401);
    EXPECT_EQ(get("/metrics", {"Authorization: bearer s3cret-Token"}).status, 401);
    HttpReply ok = get("/metrics", {"Authorization: Bearer s3cret-Token"});
    ASSERT_EQ(ok.status, 200);
    expectMetrics(ok.body);
}

TEST_F(WebServerTest, WithCertificateAndKeyItAnswersHttpsOnlyWithASecureCookie) {
    const std::string dir = test_support::workDir();
    // Makes a self-signed certificate for the test. -nodes leaves the key without a passphrase, so
    // nothing has to be typed when the server loads it. The openssl program must be in PATH.
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-keyout", dir + "/web.key", "-out", dir + "/web.crt"}),
              0);
    web::WebSettings settings;
    settings.certFile = dir + "/web.crt";
    settings.keyFile = dir + "/web.key";
    // get() and post() pass this flag on with each request, so it has to be set before the first
    // one.
    https_ = true;
    start(settings);
    EXPECT_EQ(base_.rfind("https://", 0), 0u);
    SignIn s = signIn("viewer", "Vw-pass-1");
    ASSERT_EQ(s.reply.status, 200);
    EXPECT_NE(s.reply.header("set-cookie").find("; Secure"), std::string::npos)
        << s.reply.header("set-cookie");
    EXPECT_NE(s.reply.header("strict-transport-security"), "");
    EXPECT_EQ(get("/api/v1/devices", {"Cookie: " + s.cookie}).status, 200);
    // Plain HTTP on the same port gets no answer.
    HttpReply plain = http({"GET", "http://127.0.0.1:" + std::to_string(server_->port()) + "/", "", {}});
    // Any outcome but a 200 will do, since the client may see a failed connection instead of a
    // reply.
    EXPECT_NE(plain.status, 200);

    // start() changed only its own copy of the settings, so they are enabled, given port 0 and
    // bound to loopback again here. That leaves the missing key file as the one reason for the
    // refusal.
    web::WebSettings missing = settings;
    missing.keyFile = dir + "/no-such.key";
    missing.enabled = true;
    missing.port = 0;
    missing.bind = "127.0.0.1";
    web::WebServer::Options options;
    EXPECT_FALSE(web::WebServer::start(missing, sources(), options)) << "no half-configured HTTPS";
}

// Linux lists one directory per thread of the process here, so the entries are the threads of the
// test and of the server together.
int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Opens a thousand connections that never finish their headers and checks that the number of
// threads does not grow, then that the server still answers once they are gone.
TEST_F(WebServerTest, AThousandSlowConnectionsGetNoThreadOfTheirOwn) {
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    // Client and server share this process, so a thousand connections can take 2000 descriptors;
    // 2200 leaves some for the rest. The soft limit can be raised without privileges up to the
    // hard one, and the test is skipped where that is too low.
    if (files.rlim_cur < 2200 && files.rlim_max >= 2200) {
        files.rlim_cur = 2200;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    if (files.rlim_cur < 2200) GTEST_SKIP() << "the file limit " << files.rlim_cur << " is too low here";
    start();
    // One complete request first, so that threads which start with it are already in the count
    // taken next.
    ASSERT_EQ(get("/").status, 200);
    const int threadsBefore = threadCount();
    std::vector<int> sockets;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(server_->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 1000; ++i) {
        // Non-blocking, so connect returns at once and one slow connection does not hold up the
        // other 999.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);  // in progress
        sockets.push_back(fd);
    }
    // Each sends the start of a request and never the end of its headers.
    for (int fd : sockets) {
        // There is no empty line at the end, so for the server the headers stay incomplete. sizeof
        // counts the terminating zero, which is left out when sending.
        static const char part[] = "GET /api/v1/devices HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        // MSG_NOSIGNAL turns a write to a closed connection into an error; the default signal
        // would end the whole test program.
        ssize_t n = send(fd, part, sizeof part - 1, MSG_NOSIGNAL);
        (void)n;  // a connection beyond the limit may already be closed
    }
    // The server holds as many as its limit allows, and still only its pool's threads.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The server accepts in its own time, so the count is polled. This uses the real clock, as the
    // fake one does not move by itself. 500 is half of what was opened and leaves room for a lower
    // limit in the server.
    while (server_->connections() < 500 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(server_->connections(), 500u);
    // Measured while the connections are still open; after they are closed the number would prove
    // nothing.
    EXPECT_LE(threadCount(), threadsBefore) << "the pool's threads only";
    for (int fd : sockets) close(fd);
    // Once they are gone the server answers as before.
    bool served = false;
    // The server needs a moment to notice the closed connections, so a failed request is repeated,
    // with up to 100 pauses of 100 ms, about 10 s plus the requests themselves.
    for (int i = 0; i < 100 && !served; ++i) {
        served = get("/").status == 200;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(served);
}

// The first start uses default settings, which are not enabled. The second is enabled with port 0,
// so the address is what makes it fail. In both cases the caller gets an empty pointer.
TEST_F(WebServerTest, OffUnlessEnabledAndRefusesABadBindAddress) {
    web::WebSettings settings;
    EXPECT_FALSE(web::WebServer::start(settings, sources()));
    settings.enabled = true;
    settings.port = 0;
    settings.bind = "not-an-address";
    EXPECT_FALSE(web::WebServer::start(settings, sources()));
}

}  // namespace
