// "TORLAX --central" over real replication: two sites and a central server,
// each a private MariaDB on a loopback port (tests/fixtures/mariadb_repl.sh),
// the sites' rows carried by torlax-central's connections. The real program
// serves them; the test reads /api/v1/sites and /metrics (promtool checks
// it), holds the central copy's table locked so that the site's next row
// waits and the lag shows, then releases it; Debian's headless chromium
// (central_browser_check.py) opens the overview and a site's tiles and chart
// at 375 and 1920 px. The screenshots stay in the build tree
// (screenshots/central/).
#include "child_process.h"
#include "http_client.h"

#include "admin/password_hash.h"
#include "store/schema.h"
#include "store/tables.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

namespace {

using web_test::exitCode;
using web_test::fileText;
using web_test::http;
using web_test::HttpReply;

// An unset variable gives an empty string, since a std::string must not be built from a null
// pointer.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Plain polling without a Qt event loop: the servers and the program under test are processes of
// their own. The condition is tried before the clock is looked at, so it runs at least once.
template <class F>
bool waitFor(F&& done, std::chrono::seconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

// Binding to port 0 makes the kernel choose a free loopback port, which getsockname then reads
// back. The socket is closed again so that the server can bind that port itself; -1 means that no
// port was found.
int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Owns what the test starts: three database servers, the central program and the client that holds
// the lock. The last two are members so that TearDown can end them when an ASSERT leaves the test
// halfway.
class CentralBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        curl_global_init(CURL_GLOBAL_ALL);
        work_ = env("TORLAX_TEST_WORK");
        // Deletes the whole folder, so TORLAX_TEST_WORK must name one that holds nothing worth
        // keeping.
        std::filesystem::remove_all(work_);
        std::filesystem::create_directories(work_);
        fixture_ = env("TORLAX_SOURCE_DIR") + "/tests/fixtures/mariadb_repl.sh";
        int id = 1;
        // The name is the key in ports_ and also the server's folder under work_, where its my.cnf
        // is found later.
        for (const char* server : {"central", "site1", "site2"}) {
            ports_[server] = freePort();
            ASSERT_EQ(run({fixture_, "start", work_ + "/" + server, std::to_string(ports_[server]),
                           std::to_string(id)}),
                      0)
                << fileText(work_ + "/out");
            // Gives each server a number of its own: 1 for central, 11 for site1 and 12 for site2.
            id = id == 1 ? 11 : id + 1;
        }
    }

    void TearDown() override {
        // Set only when the test stopped while the table was locked. Closing the pipe ends the
        // client, and its lock goes with it, before the servers are stopped.
        if (lock_) pclose(lock_);
        // The check is essential: central_ starts as -1, and kill(-1, ...) would signal every
        // process this user may signal.
        if (central_ > 0) {
            kill(central_, SIGTERM);
            exitCode(central_);
        }
        // Runs for all three names even when SetUp failed partway, because gtest calls TearDown
        // then too.
        for (const char* server : {"central", "site1", "site2"})
            run({fixture_, "stop", work_ + "/" + server});
    }

    // Commands run through here share the file work_/out, so a caller has to read the output
    // before it runs the next one.
    int run(const std::vector<std::string>& args, const std::string& input = {}) {
        return exitCode(web_test::spawn(args, input, work_ + "/out", true));
    }

    // The rows `sql` gives at `server` (tab-separated lines), and whether it ran.
    // A failure counts unless `mayFail`.
    bool sql(const std::string& server, const std::string& statements, std::string* rows = nullptr,
             bool mayFail = false) {
        // The statements go in through standard input as one client session, so a USE at the top
        // holds for those after it. The defaults file picks the server.
        bool ok = run({"mariadb", "--defaults-file=" + work_ + "/" + server + "/my.cnf", "--batch",
                       "--skip-column-names"},
                      statements) == 0;
        if (rows) *rows = fileText(work_ + "/out");
        EXPECT_TRUE(ok || mayFail) << server << ": " << statements.substr(0, 300) << "\n"
                                   << fileText(work_ + "/out");
        return ok;
    }
    // The first row; empty when the statement failed and `mayFail`.
    std::string value(const std::string& server, const std::string& statement, bool mayFail = false) {
        // Only the newlines at the end are cut, so a count compares as plain "1"; several rows
        // would come back together with the newlines between them.
        std::string rows;
        if (!sql(server, statement, &rows, mayFail)) return {};
        while (!rows.empty() && rows.back() == '\n') rows.pop_back();
        return rows;
    }

    std::string work_, fixture_;
    std::map<std::string, int> ports_;
    pid_t central_ = -1;
    FILE* lock_ = nullptr;
};

// A station's rows at a site, as the station leaves them: two devices
// recording each 5 minutes (each minute in the last day, as in alarm), one alarm record not yet
// acknowledged and one acknowledged.
std::string siteRows(int line, const std::string& first, const std::string& second) {
    std::string s = "CREATE DATABASE ClemvorDatabase DEFAULT CHARACTER SET utf8mb4;\nUSE ClemvorDatabase;\n" +
                    store::schema::createDeviceTable() + ";\n";
    for (int d : {1, 2}) {
        // Channel 1 is allowed 2 to 8 and channel 2 35 to 75; the alarm value of 9.5 set further
        // down lies above the first range.
        s += std::string("INSERT INTO ") + store::kDeviceTable +
             " (DeviceEraseSign,LineID,DeviceNumber,DeviceName,DeviceProbeType,RecordInter,CHL1Enable,"
             "CHL1Lower,"
             "CHL1Upper,CHL2Enable,CHL2Lower,CHL2Upper) VALUES (0," +
             std::to_string(line) + "," + std::to_string(d) + ",'" + (d == 1 ? first : second) +
             "',0,5,1,2,8,1,35,75);\n";
        const std::string table = "Clemvordatatable_" + std::to_string(line * 1000 + d);
        // seq_1_to_1440 is a virtual table of MariaDB's sequence engine, giving one row for each
        // minute of 24 hours. Adding the device number sets the curves apart: channel 1 swings
        // from 4 to 8 on device 1 and from 5 to 9 on device 2.
        s += store::schema::createRecordTable(line * 1000 + d) + ";\n";
        // A day of minutes, in one statement.
        s += "INSERT INTO " + table +
             " (RecordDataTime,CHL1,CHL2,AlarmSign,checksign) SELECT now() - INTERVAL seq MINUTE, "
             "round(5 + 2 * sin(seq / 90), 1) + " +
             std::to_string(d) +
             ", round(55 + 10 * cos(seq / 200), 1), '0', 0 "
             "FROM seq_1_to_1440;\n";
    }
    // The newest record of device 1 becomes the alarm still open (checksign 0), the one behind
    // "alarms":1 in the overview.
    s += "UPDATE Clemvordatatable_" + std::to_string(line * 1000 + 1) +
         " SET CHL1 = 9.5, AlarmSign = '2', checksign = 0 WHERE RecordDataTime = (SELECT max(RecordDataTime) "
         "FROM "
         "Clemvordatatable_" +
         std::to_string(line * 1000 + 1) + ");\n";
    // The oldest record of device 2 becomes an acknowledged alarm, which the overview must leave
    // out of its count.
    s += "UPDATE Clemvordatatable_" + std::to_string(line * 1000 + 2) +
         " SET AlarmSign = '1', checksign = 1 ORDER BY RecordDataTime LIMIT 1;\n";
    return s;
}

TEST_F(CentralBrowser, SitesOverviewSiteTilesChartLagAndMetrics) {
    const std::string central = env("TORLAX_SOURCE_DIR") + "/packaging/torlax-central";
    // Set before the first run of torlax-central, so that it finds the my.cnf of the private
    // central server in this folder.
    setenv("MYSQL_HOME", (work_ + "/central").c_str(), 1);
    for (const char* site : {"site1", "site2"}) {
        // The replication account has to exist at the site before add-site is given its name; the
        // password follows on standard input.
        ASSERT_TRUE(sql(site,
                        "CREATE USER repl@'127.0.0.1' IDENTIFIED BY 'Repl-pw-1';\n"
                        "GRANT REPLICATION SLAVE, REPLICA MONITOR ON *.* TO repl@'127.0.0.1';\n"));
        ASSERT_EQ(run({central, "add-site", site, "127.0.0.1", std::to_string(ports_[site]), "repl"},
                      "Repl-pw-1\n"),
                  0)
            << fileText(work_ + "/out");
    }
    // The central machine's own station database holds the accounts that sign in.
    ASSERT_TRUE(sql(
        "central", "CREATE DATABASE ClemvorDatabase DEFAULT CHARACTER SET utf8mb4;\nUSE ClemvorDatabase;\n" +
                       store::schema::createUserTable() + ";\n" + store::schema::createRightsTable() + ";\n" +
                       "INSERT INTO " + store::kUserTable +
                       " (User_Name,PassWord,User_Right) VALUES ('viewer','" +
                       users::hashPassword("Vw-central-1", 1) + "',1);\nINSERT INTO " + store::kRightsTable +
                       " (User_Right,DeviceManagement,AlarmSetting,AlarmAck,DataView,UserManage,"
                       "DatabaseManage,Setting,CompanyInfo) VALUES (1,0,0,0,1,0,0,0,1);\n"
                       "CREATE USER torlax@localhost IDENTIFIED BY 'Central-pw-1';\n"
                       "GRANT ALL PRIVILEGES ON *.* TO torlax@localhost;\n"));
    // The sites create their station database only now, while replicated:
    // the central machine's own keeps its accounts, and the connections run.
    ASSERT_TRUE(sql("site1", siteRows(1, "冷库一号", "疫苗冷藏柜")));
    ASSERT_TRUE(sql("site2", siteRows(2, "药品库", "走廊")));
    auto arrived = [&](const std::string& site, int table) {
        // The table may not exist at the central server yet, so this query may fail; its empty
        // answer counts as not arrived. The query at the site has no such allowance.
        std::string here =
            value("central",
                  "SELECT COUNT(*) FROM site_" + site + ".Clemvordatatable_" + std::to_string(table), true);
        return !here.empty() && here == value(site, "SELECT COUNT(*) FROM ClemvorDatabase.Clemvordatatable_" +
                                                        std::to_string(table));
    };
    // Tables 1002 and 2002 are the last ones siteRows fills, so the first devices' rows come
    // before them. The sites already hold 1440 rows in each, so a copy that is still empty does
    // not match.
    ASSERT_TRUE(
        waitFor([&] { return arrived("site1", 1002) && arrived("site2", 2002); }, std::chrono::seconds(120)))
        << value("central", "SHOW ALL SLAVES STATUS");
    // The sites have a database of the same name; the one account left here shows that theirs did
    // not replace the central machine's own.
    EXPECT_EQ(value("central", "SELECT COUNT(*) FROM ClemvorDatabase." + std::string(store::kUserTable)),
              "1");
    ASSERT_EQ(run({central, "status"}), 0);
    const std::string status = fileText(work_ + "/out");
    EXPECT_NE(status.find("site1\trunning\t"), std::string::npos) << status;
    EXPECT_NE(status.find("site2\trunning\t"), std::string::npos) << status;

    // The real program, as a central machine runs it.
    const std::string home = env("TORLAX_HOME");
    std::filesystem::create_directories(home);
    // The client library takes its default socket from this variable, which leads connections to
    // localhost to the private central server.
    setenv("MYSQL_UNIX_PORT", (work_ + "/central/mysqld.sock").c_str(), 1);
    // The child would inherit this name, but the accounts were put in ClemvorDatabase above.
    unsetenv("TORLAX_DB_NAME");
    const std::string torlax = env("TORLAX_BIN_DIR") + "/TORLAX", log = work_ + "/central.log";
    ASSERT_EQ(run({torlax, "--store-credentials"}, "torlax\nCentral-pw-1\n"), 0) << fileText(work_ + "/out");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program starts. Port 0 asks for any free port, which is why the address is taken from
    // the log below.
    std::ofstream(home + "/ClemvorR.INI") << "[Web]\r\nEnabled=1\r\nPort=0\r\nBind=127.0.0.1\r\n";
    central_ = web_test::spawn({torlax, "--central"}, "", log, true);
    ASSERT_GT(central_, 0);
    const std::string mark = "central: serving the sites at http://127.0.0.1:";
    ASSERT_TRUE(
        waitFor([&] { return fileText(log).find(mark) != std::string::npos; }, std::chrono::seconds(60)))
        << fileText(log);
    const std::string text = fileText(log);
    // atoi stops at the first character that is not a digit, so only the port after the mark is
    // used.
    const std::string base =
        "http://127.0.0.1:" + std::to_string(std::atoi(text.c_str() + text.find(mark) + mark.size()));

    HttpReply login = http({"POST",
                            base + "/api/v1/login",
                            "{\"user\":\"viewer\",\"password\":\"Vw-central-1\"}",
                            {"Content-Type: application/json"},
                            false});
    ASSERT_EQ(login.status, 200) << login.body;
    // Keeps the name=value pair of the Set-Cookie header and drops the attributes from the first
    // semicolon on.
    const std::string cookie =
        "Cookie: " + login.header("set-cookie").substr(0, login.header("set-cookie").find(';'));
    auto sites = [&] { return http({"GET", base + "/api/v1/sites", "", {cookie}, false}); };
    HttpReply r = sites();
    ASSERT_EQ(r.status, 200) << r.body;
    // The time of the newest record varies, so only its characters are checked; the counts and the
    // zero lag must match exactly.
    EXPECT_TRUE(std::regex_search(
        r.body, std::regex("\\{\"site\":\"site1\",\"devices\":2,\"alarms\":1,\"newest\":\"[-0-9: ]+\","
                           "\"lag_seconds\":0,\"stale\":false\\}")))
        << r.body;
    EXPECT_NE(r.body.find("{\"site\":\"site2\",\"devices\":2,\"alarms\":1,"), std::string::npos) << r.body;

    // /metrics over the replicated rows: every series with its site.
    HttpReply m = http({"GET", base + "/metrics", "", {}, false});
    // This request carries no cookie, unlike the one for the sites, and still has to be answered.
    ASSERT_EQ(m.status, 200) << m.body;
    EXPECT_NE(m.body.find("torlax_device_alarm{site=\"site1\",line=\"1\",device=\"1\"} 1\n"),
              std::string::npos)
        << m.body;
    // The pattern ends before the value, since the reading depends on the time of the run.
    EXPECT_NE(
        m.body.find("torlax_reading{site=\"site2\",line=\"2\",device=\"1\",name=\"药品库\",channel=\"1\"} "),
        std::string::npos)
        << m.body;
    EXPECT_NE(m.body.find("torlax_site_replication_lag_seconds{site=\"site2\"} 0\n"), std::string::npos)
        << m.body;
    // promtool reads the metrics from standard input and exits with 0 only when it accepts the
    // format.
    EXPECT_EQ(run({"promtool", "check", "metrics"}, m.body), 0) << fileText(work_ + "/out");

    // The central copy's table held under a read lock (readers go on, writers
    // wait): the site's next row waits at the central server, and the
    // overview shows how far behind it is.
    const std::string locked = work_ + "/lock.out";
    // The pipe keeps the client's input open, so its session and the lock last until pclose.
    // Without --unbuffered the answer could stay in the client's buffer while it waits for more
    // input.
    lock_ = popen(("mariadb --defaults-file=" + work_ +
                   "/central/my.cnf --batch --unbuffered --skip-column-names >" + locked + " 2>&1")
                      .c_str(),
                  "w");
    ASSERT_NE(lock_, nullptr);
    // The word is selected after the lock is taken, so seeing it in the output file means that the
    // lock is held.
    std::fputs("LOCK TABLES site_site1.clemvordatatable_1001 READ;\nSELECT 'locked';\n", lock_);
    std::fflush(lock_);
    ASSERT_TRUE(waitFor([&] { return fileText(locked).find("locked") != std::string::npos; },
                        std::chrono::seconds(30)))
        << fileText(locked);
    // The site commits this row at once and has 1441 in the table, while the locked copy stays at
    // 1440.
    ASSERT_TRUE(sql(
        "site1",
        "INSERT INTO ClemvorDatabase.Clemvordatatable_1001 (RecordDataTime,CHL1,CHL2,AlarmSign,checksign) "
        "VALUES (now() + INTERVAL 1 SECOND, 4.2, 50, '0', 0);"));
    std::smatch lag;
    // [^}]* cannot leave site1's object, so the lag of site2 is never taken by mistake.
    const std::regex site1Lag("\\{\"site\":\"site1\",[^}]*\"lag_seconds\":([0-9]+|null)");
    ASSERT_TRUE(waitFor(
        [&] {
            r = sites();
            // "null" is ruled out before std::stoi, which would throw on it. The match points into
            // r.body, so lag may be read only until r is assigned again.
            return std::regex_search(r.body, lag, site1Lag) && lag[1] != "null" && std::stoi(lag[1]) >= 2;
        },
        std::chrono::seconds(60)))
        << r.body;
    std::cout << "lag while the central copy is locked: " << lag[1] << " s\n";
    m = http({"GET", base + "/metrics", "", {}, false});
    EXPECT_TRUE(std::regex_search(
        m.body, std::regex("torlax_site_replication_lag_seconds\\{site=\"site1\"\\} [1-9][0-9]*\n")))
        << m.body;
    // r is still the last reply fetched under the lock, so this shows site2 unaffected by site1's
    // wait.
    EXPECT_NE(r.body.find("{\"site\":\"site2\",\"devices\":2,\"alarms\":1,"), std::string::npos)
        << "the other site goes on: " << r.body;
    // The end of input makes the client quit, and the server then drops the lock and lets the
    // waiting row in.
    pclose(lock_);
    // Keeps TearDown from closing the same stream a second time.
    lock_ = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            r = sites();
            // Asks for the row itself as well as a lag of 0, so the catch-up is proved by the data
            // and not only by the reported number.
            return std::regex_search(r.body, lag, site1Lag) && lag[1] == "0" && arrived("site1", 1001);
        },
        std::chrono::seconds(60)))
        << r.body;

    // The browser: the overview, a site's tiles and chart.
    const std::string shots = env("TORLAX_BIN_DIR") + "/../screenshots/central";
    // A file of its own, apart from work_/out, which the other commands use.
    const std::string out = work_ + "/browser.out";
    pid_t browser =
        web_test::spawn({"/usr/bin/python3", env("TORLAX_SOURCE_DIR") + "/tests/web/central_browser_check.py",
                         base, "viewer", "Vw-central-1", "2", "site1", "2", shots, "375", "1920"},
                        "", out, true);
    EXPECT_EQ(exitCode(browser), 0) << fileText(out);
    std::cout << fileText(out);
    EXPECT_NE(fileText(out).find("central browser check passed"), std::string::npos);
    for (const char* shot : {"central-sites-375.png", "central-sites-1920.png", "central-tiles-375.png",
                             "central-tiles-1920.png", "central-device-375.png", "central-device-1920.png"})
        EXPECT_TRUE(std::filesystem::exists(shots + "/" + shot)) << shot;
}

}  // namespace
