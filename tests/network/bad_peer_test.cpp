// Hostile network peers against the real "TORLAX --headless": a cloud server
// that sends random bytes, endless frames, huge length fields, frames for
// another station and floods, and a web service that answers garbage. For
// every case the station drops the input without a word, stores nothing
// wrong, keeps its memory and goes on serving; it ends cleanly on SIGTERM.
#include "support/environment.h"
#include "support/headless_station.h"
#include "support/hostsim_configs.h"
#include "support/station_rows.h"
#include "support/torlax_process.h"

#include "cloudsim/cloudsim.h"
#include "network/cloud_settings.h"
#include "network/cloud_state.h"
#include "network/gprs_line.h"
#include "network/station_frames.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

namespace {

using namespace std::chrono_literals;

// Resident memory of a process in kB; -1 when unknown.
long residentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Growth of resident memory the cases may cause: far less than the bytes
// they send, so that a buffer that kept them shows.
constexpr long kRssSlackKb = 12 * 1024;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

network::Bytes bytes(const std::string& s) { return {s.begin(), s.end()}; }

// What a peer could change in the device table: the devices and their limits.
std::string deviceTable(store::Session& db) {
    std::string out;
    for (const store::Row& row :
         db.query("select LineID,DeviceNumber,DeviceName,CHL1Enable,CHL1Lower,CHL1Upper,CHL2Enable,CHL2Lower,"
                  "CHL2Upper,SMSPhone3Enable from Clemvordevicetable order by LineID,DeviceNumber;")
             .rows)
        for (std::size_t i = 0; i < row.size(); ++i) out += row.text(i) + (i + 1 < row.size() ? "|" : "\n");
    return out;
}

std::string recordTables(store::Session& db) {
    std::string out;
    for (const store::Row& row : db.query("show tables like 'Clemvordatatable%';").rows)
        out += row.text(0) + " ";
    return out;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class BadPeer : public test_support::HeadlessFixture {
protected:
    bool running() {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    // The station's resident memory once it has settled.
    long settledKb() {
        std::this_thread::sleep_for(1s);
        return residentKb(pid_);
    }
    void expectBounded(long beforeKb) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        const long after = residentKb(pid_);
        ASSERT_GT(beforeKb, 0);
        EXPECT_LT(after - beforeKb, kRssSlackKb)
            << "VmRSS " << beforeKb << " kB before, " << after << " kB after";
#else
        (void)beforeKb;  // the sanitizers' own allocator keeps freed memory
#endif
    }
};

// The acknowledgements of a limit update for `device` the server received.
std::size_t acks(const cloudsim::Server& cloud, int device) {
    std::size_t n = 0;
    for (const cloudsim::Received& r : cloud.received()) {
        auto a = network::decodeAck(r.frame);
        n += a && a->device == device;
    }
    return n;
}

TEST_F(BadPeer, ACloudServerSendingGarbageIsIgnoredAndTheLinkKeepsWorking) {
    const hostsim::HostConfig c = test_support::hostConfig({test_support::logger(5, 21.5)});
    hostsim::Host host(c, platform::portDirectory(), 3);
    ASSERT_TRUE(host.ok()) << host.error();
    test_support::insertLine(db_, {.lineId = 1, .port = 3, .recordNormal = 1, .recordAlarm = 1});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .lower1 = -40});

    cloudsim::Server cloud;
    ASSERT_TRUE(cloud.start());
    ASSERT_TRUE(network::readCloudSettings(db_));
    ASSERT_TRUE(network::saveCloudSettings(db_, {"127.0.0.1", cloud.port(), 1}));

    spawn();
    ASSERT_TRUE(waitLog("cloud link: connected to 127.0.0.1:" + std::to_string(cloud.port()), 30s)) << log();
    const network::StationId id = network::readStationId();
    const network::StationId other = {id[0], id[1], id[2],
                                      id[3], id[4], static_cast<std::uint8_t>(id[5] ^ 1)};
    // A sound limit update for a device the station does not have: logged
    // and acknowledged, and nothing else changes.
    const network::Bytes probe = network::limitsFrame(id, 77, 0x11, 300, -200, 0x12, 800, 100);
    const std::string probeLine = "station link: limits for device 77: no such device";
    const std::string devicesBefore = deviceTable(db_);
    const std::string tablesBefore = recordTables(db_);
    ASSERT_TRUE(cloud.send(probe));
    ASSERT_TRUE(cloud.waitFor([&] { return acks(cloud, 77) == 1; }, 30s)) << log();
    const long rssBefore = settledKb();

    std::string header = "\xAA" + std::string(id.begin(), id.end());
    std::string flood;
    constexpr int kFlood = 5000;
    for (int i = 0; i < kFlood; ++i) flood.append(probe.begin(), probe.end());
    const struct Case {
        const char* what;
        std::string send;
        int probes;  // sound probes inside the case
    } cases[] = {
        {"random bytes", randomBytes(1 << 20, 11), 0},
        {"an endless frame", header + "\x03\xE8" + std::string(16 << 20, '\x55'), 0},
        {"length fields of 65535",
         [&] {
             std::string s;
             for (int i = 0; i < 20000; ++i) s += header + "\xFF\xFF" + std::string(40, '\x01');
             return s;
         }(),
         0},
        {"a sound frame for another station",
         [&] {
             network::Bytes f = network::limitsFrame(other, 5, 0x11, 100, 50, 0x12, 100, 50);
             return std::string(f.begin(), f.end());
         }(),
         0},
        {"a frame with a wrong CRC",
         [&] {
             network::Bytes f = network::limitsFrame(id, 5, 0x11, 100, 50, 0x12, 100, 50);
             f.back() ^= 0xFF;
             return std::string(f.begin(), f.end());
         }(),
         0},
        {"an unknown command",
         [&] {
             network::Bytes f = network::frame(id, std::vector<std::uint8_t>{0x04, 0x05, 0x03, 0x7E, 1, 2});
             return std::string(f.begin(), f.end());
         }(),
         0},
        {"a flood of sound frames", flood, kFlood},
    };
    std::size_t expected = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::size_t linesBefore = count(log(), "station link:");
        ASSERT_TRUE(cloud.send(bytes(k.send))) << log();
        // A quiet gap ends whatever frame the bytes started; then the probe
        // must come through.
        ASSERT_TRUE(cloud.send(network::Bytes(2048, 0)));
        ASSERT_TRUE(cloud.send(probe));
        expected += static_cast<std::size_t>(k.probes) + 1;
        ASSERT_TRUE(cloud.waitFor([&] { return acks(cloud, 77) == expected; }, 120s))
            << acks(cloud, 77) << " of " << expected << " acknowledgements\n"
            << log().substr(0, 4000);
        ASSERT_TRUE(waitLog(probeLine, 10s));
        // Nothing but the probes reached the log or the dispatch.
        const std::size_t lines = linesBefore + static_cast<std::size_t>(k.probes) + 1;
        EXPECT_TRUE(eventually([&] { return count(log(), "station link:") >= lines; }));
        EXPECT_EQ(count(log(), "station link:"), lines);
        ASSERT_TRUE(running()) << log();
    }
    EXPECT_EQ(count(log(), "limits for device 5"), 0u) << log();
    expectBounded(rssBefore);
    EXPECT_TRUE(cloud.connected());
    EXPECT_EQ(cloud.connections(), 1) << "the link stays up";

    EXPECT_EQ(deviceTable(db_), devicesBefore);
    EXPECT_EQ(recordTables(db_), tablesBefore);
    // What was stored is the logger's reading and nothing else.
    for (const store::Row& row : db_.query("select CHL1 from Clemvordatatable_1005;").rows)
        EXPECT_EQ(row.toDouble(0), 21.5);

    ::kill(pid_, SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
}

std::string lineIntervals(store::Session& db) {
    store::Result r = db.query("select RecordNormal,RecordAlarm from Clemvorlinetable where lineid=1;");
    return r.ok && !r.empty() ? r.first().text(0) + "/" + r.first().text(1) : "?";
}

// Commands the pages would refuse leave the loggers and the database as they
// were and get no acknowledgement; a sound one is applied and audited under
// the link's name; a flood of 30 limit frames for loggers that take seconds
// to answer does not stop the records of every minute.
TEST_F(BadPeer, RemoteCommandsAreCheckedAuditedAndNeverStopTheRecords) {
    hostsim::HostConfig c = test_support::hostConfig(
        {test_support::logger(5, 21.5), test_support::logger(6, 22.5), test_support::logger(7, 23.5)});
    // The loggers record every minute, the line's interval.
    c.autoRecord = true;
    c.normalInterval = c.alarmInterval = 1;
    hostsim::Host host(c, platform::portDirectory(), 3);
    ASSERT_TRUE(host.ok()) << host.error();
    test_support::insertLine(db_, {.lineId = 1, .port = 3, .recordNormal = 1, .recordAlarm = 1});
    for (int n : {5, 6, 7})
        test_support::insertDevice(db_, {.lineId = 1, .number = n, .deviceid = n - 5, .lower1 = -40});
    cloudsim::Server cloud;
    ASSERT_TRUE(cloud.start());
    ASSERT_TRUE(network::readCloudSettings(db_));
    ASSERT_TRUE(network::saveCloudSettings(db_, {"127.0.0.1", cloud.port(), 1}));
    const std::time_t started = std::time(nullptr);
    spawn();
    ASSERT_TRUE(waitLog("cloud link: connected to 127.0.0.1:" + std::to_string(cloud.port()), 30s)) << log();
    ASSERT_TRUE(waitLog("record device 1005", 120s)) << log();
    cloud.setStationId(network::readStationId());

    // Refused: what the pages would not take, and a clock two hours off.
    const std::string devicesBefore = deviceTable(db_);
    const hostsim::Limits limitsBefore = host.logger(5)->limits;
    const int normalBefore = host.state().normalInterval;
    for (const char* command : {"intervals 0 0", "intervals 7 3", "limits 5 0x11 99.0 -20.0 0x12 80.0 10.0",
                                "limits 5 0x11 10.0 20.0 0x12 80.0 10.0", "clock-offset 120"})
        ASSERT_EQ(cloudsim::runCommand(cloud, command).rfind("sent ", 0), 0u) << command;
    ASSERT_TRUE(eventually([&] { return count(log(), "station link: refused") == 5; })) << log();
    EXPECT_EQ(count(log(), "from 127.0.0.1: "), 5u) << log();
    EXPECT_EQ(deviceTable(db_), devicesBefore);
    EXPECT_EQ(lineIntervals(db_), "1/1");
    EXPECT_EQ(host.logger(5)->limits, limitsBefore);
    EXPECT_EQ(host.state().normalInterval, normalBefore);
    EXPECT_EQ(acks(cloud, 0) + acks(cloud, 5), 0u) << "refused commands are not acknowledged";

    // Applied, with its audit row.
    ASSERT_EQ(cloudsim::runCommand(cloud, "limits 5 0x11 30.0 -20.0 0x12 80.0 10.0").rfind("sent ", 0), 0u);
    ASSERT_TRUE(cloud.waitFor([&] { return acks(cloud, 5) == 1; }, 30s)) << log();
    ASSERT_TRUE(waitLog("station link: limits of device 5 written and stored", 60s)) << log();
    EXPECT_EQ(host.logger(5)->limits, (hostsim::Limits{true, true, 300, -200, 800, 100}));

    // The flood: every write to the loggers goes unanswered (seconds each).
    host.addFault(
        {.fault = hostsim::Fault::Silence, .command = hostsim::Command::WriteRegister, .count = -1});
    const std::time_t floodAt = std::time(nullptr);
    for (const char* command : {"repeat 10 limits 5 0x11 31.0 -20.0 0x12 80.0 10.0",
                                "repeat 10 limits 6 0x11 32.0 -20.0 0x12 80.0 10.0",
                                "repeat 10 limits 7 0x11 33.0 -20.0 0x12 80.0 10.0"})
        ASSERT_EQ(cloudsim::runCommand(cloud, command).rfind("sent 10 times", 0), 0u) << command;
    ASSERT_TRUE(cloud.waitFor([&] { return acks(cloud, 5) + acks(cloud, 6) + acks(cloud, 7) == 31; }, 60s))
        << log();
    // Queued behind the flood, so its line shows the flood is through.
    ASSERT_EQ(cloudsim::runCommand(cloud, "intervals 1 1").rfind("sent ", 0), 0u);
    ASSERT_TRUE(waitLog("record intervals 1/1 min set on 0 lines", 180s)) << log();
    const std::time_t floodDone = std::time(nullptr);
    EXPECT_GE(count(log(), "a newer command replaces the waiting one"), 20u) << log();
    // Each device's newest frame takes the place of the waiting one: a few
    // writes, not thirty.
    EXPECT_GE(count(log(), "refused by the host"), 3u) << log();
    EXPECT_LE(count(log(), "refused by the host"), 6u) << log();
    host.clearFaults();
    // Every minute from the flood's (or the first record's) to after it has its record.
    const platform::LocalTime from = platform::toLocalTime(floodAt - floodAt % 60);
    // At least the minute after the flood began: a record stored after it.
    const std::time_t lastMinute = std::max(floodDone, floodAt + 60);
    ASSERT_TRUE(eventually(
        [&] {
            return db_.query("select count(*) from Clemvordatatable_1007 where RecordDataTime>='" +
                             store::formatDateTime(platform::toLocalTime(lastMinute - lastMinute % 60)) +
                             "';")
                       .first()
                       .toInt(0) > 0;
        },
        150s))
        << log();
    for (int n : {5, 6, 7}) {
        SCOPED_TRACE(n);
        store::Result rows = db_.query("select RecordDataTime from Clemvordatatable_100" + std::to_string(n) +
                                       " where RecordDataTime>='" + store::formatDateTime(from) +
                                       "' order by RecordDataTime;");
        ASSERT_FALSE(rows.rows.empty());
        std::time_t expected = platform::fromLocalTime(*store::scanDateTime(rows.rows[0].text(0)));
        EXPECT_LE(expected, floodAt + 60) << "a record in the flood's first minute";
        for (const store::Row& row : rows.rows) {
            auto t = store::scanDateTime(row.text(0));
            ASSERT_TRUE(t);
            EXPECT_EQ(platform::fromLocalTime(*t), expected)
                << "a minute without its record before " << row.text(0);
            expected = platform::fromLocalTime(*t) + 60;
        }
        EXPECT_GT(expected, lastMinute - lastMinute % 60) << "records up to the end of the flood";
    }

    // The exported audit trail names the link; the refused commands left no row.
    const std::string csv = test_support::workPath("audit.csv");
    std::filesystem::remove(csv);
    auto exported = test_support::runTorlax(
        {"--export", "audit", "--from", store::formatDateTime(platform::toLocalTime(started - 60)), "--to",
         store::formatDateTime(platform::toLocalTime(std::time(nullptr) + 60)), "--out", csv},
        "");
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(csv, text));
    // (GBK text: the ASCII parts are checked.)
    EXPECT_EQ(count(text, "cloud:127.0.0.1"), 1u) << text;
    EXPECT_NE(text.find("-40.0..50.0"), std::string::npos) << text;
    EXPECT_NE(text.find("-20.0..30.0"), std::string::npos) << text;

    ::kill(pid_, SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
}

// A web service that answers the n-th request with the n-th answer (the
// last one again once they are used up), made when the request comes; an
// empty answer closes the connection without a word.
using Answer = std::function<std::optional<std::string>()>;

class ScriptedService {
public:
    explicit ScriptedService(std::vector<Answer> answers) : answers_(std::move(answers)) {}
    ~ScriptedService() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool start() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
        return true;
    }
    int port() const { return port_; }
    std::size_t served() const { return served_.load(); }

private:
    void run() {
        while (!stop_.load()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            serve(c);
            ::close(c);
            served_.fetch_add(1);
        }
    }
    void serve(int c) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            head.append(buf, static_cast<std::size_t>(n));
        }
        const std::optional<std::string> body = answers_[std::min(served_.load(), answers_.size() - 1)]();
        if (!body) return;
        const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body->size()) + "\r\nConnection: close\r\n\r\n" + *body;
        for (std::size_t at = 0; at < out.size();) {
            ssize_t n = ::send(c, out.data() + at, out.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }

    std::vector<Answer> answers_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> served_{0};
    std::thread thread_;
};

// A key or value of the detail answer's channel list (a string inside the
// string of "body").
std::string q2(const std::string& s) { return "\\\\\\\"" + s + "\\\\\\\""; }

struct Channel {
    std::string name = "温度", value = "18.5";
    bool withTime = true;
};

// The detail of equipment 501 with its two channels, the reading taken now.
std::string detailAnswer(const Channel& first, const std::string& tail = "") {
    const std::string time = store::formatDateTime(platform::toLocalTime(std::time(nullptr)));
    auto channel = [&](const Channel& c, const char* type) {
        return "{" + q2("channelname") + ":" + q2(c.name) + "," + q2("threshold") + ":" + q2(c.value) + "," +
               q2("channelstatus") + ":0," + q2("channletype") + ":" + q2(type) + "," + q2("typevalue") +
               ":" + q2("℃") + (c.withTime ? "," + q2("time") + ":" + q2(time) : std::string()) + "}";
    };
    return "{\"head\":{\"code\":\"0\"},\"body\":\"{\\\"equipmentId\\\":501,\\\"channels\\\":\\\"[" +
           channel(first, "temperature") + "," + channel({"湿度", "45.0"}, "humidity") + tail + "]\\\"}\"}\n";
}

TEST_F(BadPeer, AWebServiceAnsweringGarbageStoresNothingAndThePollingGoesOn) {
    const std::string stale = "web service: device 21 stale (no time)";
    const std::string failed = "web service: poll of equipment 501 failed";
    const struct Case {
        const char* what;
        Answer answer;
        std::string logged;  // what the station says of the poll
    } cases[] = {
        {"garbage", [] { return std::string("\x01\x02<html>garbage ]{[\n"); }, stale},
        {"unequal braces", [] { return detailAnswer({}, "}"); }, stale},
        {"missing keys", [] { return detailAnswer({.withTime = false}); }, stale},
        {"an overlong channel name", [] { return detailAnswer({.name = std::string(40, 'x')}); }, stale},
        {"an invalid UTF-8 channel name", [] { return detailAnswer({.name = "\xC3\x28\xFF"}); }, stale},
        {"an endless line", [] { return std::string(3 << 20, 'x'); }, stale},
        {"a value that is not a number", [] { return detailAnswer({.value = "nan"}); }, stale},
        {"a closed connection", [] { return std::nullopt; }, failed},
    };
    std::vector<Answer> answers;
    for (const Case& c : cases) answers.push_back(c.answer);
    answers.push_back([] { return detailAnswer({}); });
    ScriptedService web(answers);
    ASSERT_TRUE(web.start());
    std::filesystem::create_directories(platform::stationDirectory());
    ASSERT_TRUE(
        network::insertWebServiceLine(db_, {true, "127.0.0.1", web.port(), "A01", "zhang", "pw", 12}));
    ASSERT_TRUE(network::insertWebDevice(db_, {"GPRS1", "GP-1", 21, 501}));
    const std::string devicesBefore = deviceTable(db_);
    auto stored = [&] { return db_.query("select CHL1,CHL2 from Clemvordatatable_19021;").rows; };
    auto polls = [&] { return count(log(), "web service: device 21") + count(log(), failed); };

    spawn();
    long rssBefore = -1;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.what);
        const std::size_t said = count(log(), k.logged);
        // One device on the line: a poll about every 11 s.
        ASSERT_TRUE(eventually([&] { return polls() == i + 1; }, 60s)) << log();
        EXPECT_EQ(count(log(), k.logged), said + 1) << log();
        EXPECT_TRUE(stored().empty());
        ASSERT_TRUE(running()) << log();
        if (i == 0) rssBefore = residentKb(pid_);
    }
    // A sound answer is stored as ever.
    ASSERT_TRUE(eventually([&] { return polls() == std::size(cases) + 1; }, 60s)) << log();
    EXPECT_TRUE(logHas("web service: device 21 fresh (0 min old), stored")) << log();
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].toDouble(0), 18.5);
    EXPECT_EQ(rows[0].toDouble(1), 45.0);
    EXPECT_EQ(deviceTable(db_), devicesBefore);
    expectBounded(rssBefore);
    EXPECT_EQ(web.served(), std::size(cases) + 1);

    ::kill(pid_, SIGTERM);
    EXPECT_EQ(waitExit(), 0) << log();
}
}  // namespace
