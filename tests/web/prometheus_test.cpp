// The station's /metrics against Debian's Prometheus: promtool checks the
// text format, and a real prometheus server (private data directory, a free
// loopback port, scraping every second) scrapes the station core running over
// the real bus library and a simulated host with the demo's five loggers, one
// of them driven out of its limits. Its HTTP API must give every reading, and
// a rule on torlax_device_alarm must fire for that logger only.
#include "http_client.h"

#include "support/environment.h"
#include "support/qt_app.h"
#include "support/users.h"
#include "support/wait.h"

#include "demo_seed.h"
#include "hostsim.h"

#include "platform/paths.h"
#include "platform/profile_file.h"
#include "station/core/station_core.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using test_support::waitFor;

using test_support::env;
// A loopback port free at this moment (the kernel's choice), for prometheus' own web server.
int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// The "data.result" array of a Prometheus HTTP API answer (empty when it failed).
QJsonArray promResult(const std::string& base, const std::string& query) {
    web_test::HttpReply r = web_test::http(
        {"GET",
         base + "/api/v1/query?query=" + QUrl::toPercentEncoding(QString::fromStdString(query)).toStdString(),
         "",
         {}});
    if (r.status != 200) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.body))
        .object()["data"]
        .toObject()["result"]
        .toArray();
}

TEST(WebPrometheus, ScrapesEveryReadingAndTheAlarmRuleFiresForTheAlarmedLogger) {
    test_support::coreApp();
    curl_global_init(CURL_GLOBAL_ALL);

    test_support::freshUserDatabase();
    test_support::userTables();

    const std::string config = env("TORLAX_SOURCE_DIR") + "/tools/hostsim/demo-line1.conf";
    hostsim::HostConfig hc;
    std::string error;
    ASSERT_TRUE(hostsim::loadConfigFile(config, hc, &error)) << error;
    hc.prefillHours = 0;
    hostsim::Host host(hc, platform::portDirectory(), 1);
    ASSERT_TRUE(host.ok()) << host.error();
    // The freezer (limits -25 … -15 ℃) far too warm; the others follow their curves within limits.
    ASSERT_EQ(hostsim::executeControl(host, "set 2 5.0 0"), "OK\n");
    ASSERT_EQ(hostsim::executeControl(host, "set 3 8.0 50.0"), "OK\n");
    demoseed::SimulatedLine line;
    ASSERT_TRUE(demoseed::readSimulatedLine(config, line, error)) << error;
    store::Session db;
    ASSERT_TRUE(db.open(test_support::testAccount()));
    ASSERT_EQ(demoseed::seed(db, {line}, std::time(nullptr)).devices, 5);

    const std::string ini = platform::settingsFilePath();
    std::filesystem::remove(ini);
    platform::ProfileFile settings(ini);
    ASSERT_TRUE(settings.writeInt("Web", "Enabled", 1));
    ASSERT_TRUE(settings.writeInt("Web", "Port", 0));
    ASSERT_TRUE(settings.writeString("Web", "Bind", "127.0.0.1"));

    station::core::StationCore core;
    core.start();
    ASSERT_NE(core.webView(), nullptr);
    ASSERT_TRUE(core.busAvailable());
    auto status = [&](int device) {
        return core.lineTable().read([device](const acquisition::LineTableData& t) {
            return t.lines[0].devices[static_cast<std::size_t>(device - 1)].status;
        });
    };
    ASSERT_TRUE(
        waitFor([&] { return status(2) == acquisition::DeviceStatus::Alarm; }, std::chrono::seconds(120)))
        << "the freezer is in alarm at the station";
    ASSERT_TRUE(waitFor([&] { return core.state().lastPass.passes.load() > 0; }, std::chrono::seconds(90)));
    const std::string station = "127.0.0.1:" + std::to_string(core.webView()->port());

    // promtool on the station's own text.
    web_test::HttpReply metrics = web_test::http({"GET", "http://" + station + "/metrics", "", {}});
    ASSERT_EQ(metrics.status, 200);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start("promtool", {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForStarted(10000)) << "promtool (Debian's prometheus package) is missing";
    promtool.write(QByteArray::fromStdString(metrics.body));
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(60000));
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAll().toStdString() << metrics.body;

    // A prometheus of the test's own, its rule on the alarm gauge without delay.
    const std::string d = dir.path().toStdString();
    std::ofstream(d + "/rules.yml") << "groups:\n"
                                       "  - name: torlax\n"
                                       "    rules:\n"
                                       "      - alert: TorlaxDeviceAlarm\n"
                                       "        expr: torlax_device_alarm == 1\n"
                                       "        for: 0s\n";
    std::ofstream(d + "/prometheus.yml") << "global:\n"
                                            "  scrape_interval: 1s\n"
                                            "  evaluation_interval: 1s\n"
                                            "rule_files: [\""
                                         << d
                                         << "/rules.yml\"]\n"
                                            "scrape_configs:\n"
                                            "  - job_name: torlax\n"
                                            "    static_configs:\n"
                                            "      - targets: [\""
                                         << station << "\"]\n";
    const int promPort = freePort();
    ASSERT_GT(promPort, 0);
    const std::string prom = "http://127.0.0.1:" + std::to_string(promPort);
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("prometheus",
                 {QString::fromStdString("--config.file=" + d + "/prometheus.yml"),
                  QString::fromStdString("--storage.tsdb.path=" + d + "/data"),
                  QString::fromStdString("--web.listen-address=127.0.0.1:" + std::to_string(promPort)),
                  "--log.level=warn"});
    ASSERT_TRUE(server.waitForStarted(10000));

    // Every reading of the station's text (device, channel) as a series in Prometheus.
    auto label = [](const std::string& l, const std::string& key) {
        auto at = l.find(key + "=\"");
        if (at == std::string::npos) return std::string();
        at += key.size() + 2;
        return l.substr(at, l.find('"', at) - at);
    };
    std::set<std::string> wanted;
    std::istringstream text(metrics.body);
    for (std::string l; std::getline(text, l);)
        if (l.rfind("torlax_reading{", 0) == 0) wanted.insert(label(l, "device") + "/" + label(l, "channel"));
    // The broken sensor has none, the freezer its one enabled channel, the others both.
    EXPECT_EQ(wanted, (std::set<std::string>{"1/1", "1/2", "2/1", "3/1", "3/2", "4/1", "4/2"}));
    std::set<std::string> seen;
    bool scraped = waitFor(
        [&] {
            seen.clear();
            for (const QJsonValue& s : promResult(prom, "torlax_reading{job=\"torlax\"}")) {
                QJsonObject m = s.toObject()["metric"].toObject();
                seen.insert(m["device"].toString().toStdString() + "/" +
                            m["channel"].toString().toStdString());
            }
            return !wanted.empty() && seen == wanted;
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(scraped) << "series scraped: " << seen.size() << "\n" << server.readAll().toStdString();

    // The freezer's reading is the one hostsim was set to; the alert is for it alone.
    QJsonArray freezer = promResult(prom, "torlax_reading{device=\"2\",channel=\"1\"}");
    ASSERT_EQ(freezer.size(), 1);
    EXPECT_EQ(freezer[0].toObject()["metric"].toObject()["name"].toString(), QString("冷冻库"));
    EXPECT_NEAR(freezer[0].toObject()["value"].toArray()[1].toString().toDouble(), 5.0, 0.05);
    std::set<std::string> firing;
    bool fired = waitFor(
        [&] {
            firing.clear();
            web_test::HttpReply a = web_test::http({"GET", prom + "/api/v1/alerts", "", {}});
            for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(a.body))
                                           .object()["data"]
                                           .toObject()["alerts"]
                                           .toArray()) {
                QJsonObject alert = v.toObject();
                if (alert["state"].toString() == "firing")
                    firing.insert(alert["labels"].toObject()["device"].toString().toStdString());
            }
            return !firing.empty();
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(fired) << server.readAll().toStdString();
    EXPECT_EQ(firing, std::set<std::string>{"2"});
    QJsonArray answering = promResult(prom, "sum(torlax_device_answering)");
    ASSERT_EQ(answering.size(), 1);
    EXPECT_EQ(answering[0].toObject()["value"].toArray()[1].toString(), QString("5"));

    server.terminate();
    EXPECT_TRUE(server.waitForFinished(30000));
    core.shutdown();
}

}  // namespace
