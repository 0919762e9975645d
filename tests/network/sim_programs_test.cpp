// The cloudsim and websim programs as the demo runs them: they listen,
// print what the station sends, and obey their control sockets.
#include "network/link_frames.h"
#include "network/tcp_link.h"
#include "network/web_requests.h"

#include "support/database.h"
#include "support/environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

// Runs the built simulator binaries as child processes and checks them from outside. Program
// spawns a binary with its standard output going to a work file, and waitOutput and port read that
// file back; control sends one line to the simulator's Unix socket and returns the whole answer.
// The tests wait for the listening line before they ask for the port, then mix network traffic
// with control lines and check printed text, answers and received bytes.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// Owns one child process: the destructor ends and reaps it, so an ASSERT that leaves the test
// early does not leave a simulator running.
class Program {
public:
    Program(const std::string& name, std::vector<std::string> args) {
        out_ = test_support::workPath(name + ".out");
        // A file from an earlier run could already hold a listening line, and port() would then
        // return the old port.
        std::remove(out_.c_str());
        std::string path = test_support::env("TORLAX_BIN_DIR") + "/" + name;
        args.insert(args.begin(), path);
        std::vector<char*> argv;
        // The pointers refer into args, which must stay unchanged until the spawn; the list has to
        // end with a null.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        // pid_ begins as -1, and kill with -1 would address every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string output() const {
        std::ifstream in(out_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Rereads the whole file every 20 ms, so text printed before the call counts too.
    bool waitOutput(const std::string& part, std::chrono::seconds limit = 20s) const {
        auto end = std::chrono::steady_clock::now() + limit;
        while (output().find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // The port of "listening on 127.0.0.1:PORT".
    int port() const {
        std::string o = output();
        auto at = o.find("listening on 127.0.0.1:");
        // 23 is the length of the searched text, so atoi starts at the first digit of the port.
        // The result is 0 while the line has not been printed.
        return at == std::string::npos ? 0 : std::atoi(o.c_str() + at + 23);
    }

private:
    std::string out_;
    pid_t pid_ = -1;
};

std::string control(const std::string& path, const std::string& line) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    // The simulator may not have bound its socket yet: up to 100 tries, 50 ms apart, give it about
    // five seconds.
    for (int i = 0; i < 100 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0; ++i)
        std::this_thread::sleep_for(50ms);
    std::string l = line + "\n";
    [[maybe_unused]] ssize_t w = ::write(fd, l.data(), l.size());
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

TEST(SimPrograms, CloudsimPrintsFramesAndSendsCommands) {
    const std::string sock = test_support::workPath("cloudsim.sock");
    Program sim("cloudsim", {"--port", "0", "--control", sock});
    ASSERT_TRUE(sim.waitOutput("listening on"));
    const network::StationId id{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    network::TcpLink station;
    std::string error;
    ASSERT_EQ(station.connect("127.0.0.1", sim.port(), error), network::TcpLink::Start::InProgress) << error;
    // connect only starts the connection and finishConnect collects its outcome; the pause lets
    // the loopback connection complete in between.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(station.finishConnect(error)) << error;
    ASSERT_TRUE(sim.waitOutput("station connected"));
    // Values travel in tenths and years count from 1980: 253 prints as 25.3, 605 as 60.5 and year
    // 46 as 2026.
    std::vector<network::UploadItem> items{{5, 4, 253, 605}};
    ASSERT_EQ(station.sendAll(network::uploadFrame(id, {46, 12, 20, 10, 5}, items)), 0);
    EXPECT_TRUE(sim.waitOutput("station: upload 2026-12-20 10:05 1 items: [5 25.3 kind3 60.5]"))
        << sim.output();
    EXPECT_EQ(control(sock, "status"), "connected, 1 connections, 1 frames, 1 uploads\n");
    EXPECT_EQ(control(sock, "intervals 5 2").rfind("sent AA 00 1A 2B 3C 4D 5E 00 06 04", 0), 0u)
        << "the id of the station's last frame";
    std::uint8_t buf[64];
    int err = 0;
    long n = -1;
    // receive gives -1 while nothing has arrived, so it is polled for about two seconds.
    for (int i = 0; i < 100 && (n = station.receive(buf, sizeof buf, err)) == -1; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(n, 17);
    EXPECT_EQ(network::checkFrame({buf, 17}, id), network::FrameCheck::Ok);
    EXPECT_EQ(control(sock, "bogus").rfind("error", 0), 0u);
}

TEST(SimPrograms, WebsimServesItsConfigurationAndTakesControlLines) {
    const std::string sock = test_support::workPath("websim.sock");
    Program sim("websim",
                {"--port", "0", "--config",
                 test_support::env("TORLAX_SOURCE_DIR") + "/tools/websim/demo.conf", "--control", sock});
    ASSERT_TRUE(sim.waitOutput("listening on"));
    network::HttpAnswer a = network::httpGet("127.0.0.1", sim.port(), network::detailQuery("DEMO01", 9001));
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_NE(a.firstLine.find("4.5"), std::string::npos) << a.firstLine;
    EXPECT_EQ(control(sock, "value 9001 35 50"), "ok\n");
    a = network::httpGet("127.0.0.1", sim.port(), network::detailQuery("DEMO01", 9001));
    EXPECT_NE(a.firstLine.find("35.0"), std::string::npos) << a.firstLine;
    EXPECT_EQ(control(sock, "fault detail error"), "ok\n");
    EXPECT_FALSE(network::httpGet("127.0.0.1", sim.port(), network::detailQuery("DEMO01", 9001)).ok);
    // The query answered with the fault counts as well: two good ones and one failed make 3.
    EXPECT_EQ(control(sock, "status"), "login 0, mylist 0, detail 3\n");
    EXPECT_TRUE(sim.waitOutput(
        "websim: request: GET /vtas/mobilePhoneHandle?TP=detail&eg=%7B%22code%22%3A%22DEMO01%22"));
}

}  // namespace
