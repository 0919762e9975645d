// The hostsim program: options, the demo configuration, the control socket
// and shutdown, driven from outside the process.
#include "port_client.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <filesystem>

// POSIX leaves this declaration to the program; it hands the test's environment on to the child.
extern char** environ;

using namespace hostsim_test;
namespace fs = std::filesystem;

namespace {

std::string binary() { return std::string(std::getenv("TORLAX_BIN_DIR")) + "/hostsim"; }
std::string work() { return std::getenv("TORLAX_TEST_WORK"); }
std::string demoConfig() {
    return std::string(std::getenv("TORLAX_SOURCE_DIR")) + "/tools/hostsim/demo-line1.conf";
}

// Owns one child process and the read end of a pipe carrying its output. pid_ is positive from a
// successful spawn until the child is reaped.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), binary());
        int fds[2];
        // On failure pid_ and out_ stay -1, which the other methods and the destructor take as
        // nothing to do.
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Standard output and standard error share the pipe, so error messages show up in
        // readUntil and readAll too.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::vector<char*> argv;
        // The pointers refer into args, which must not change between here and the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        // The parent's write end is closed by now; if it stayed open, read would not report end of
        // file after the child exits.
        out_ = fds[0];
    }
    ~Program() {
        // A test that fails early leaves the child running. It is killed, then reaped so that no
        // zombie remains.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (out_ >= 0) ::close(out_);
    }

    // Output until `marker` appears (or the program ends / time runs out).
    std::string readUntil(const std::string& marker, Ms limit = 10000ms) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // output_ keeps everything read so far, so a marker that arrived during an earlier call is
        // found without waiting, and the returned text starts at the program's first output.
        while (output_.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            // The short poll lets the loop look at the deadline again while the program is quiet.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(out_, buf, sizeof buf);
            // Zero means the writing side is closed, normally because the program has ended.
            if (n <= 0) break;
            output_.append(buf, static_cast<std::size_t>(n));
        }
        return output_;
    }
    // The marker is a NUL byte, which text output does not contain, so reading goes on to end of
    // file or the limit. It is built with a length because the literal "\0" would make an empty
    // string, found at once.
    std::string readAll() { return readUntil(std::string(1, '\0'), 10000ms); }

    // Exit status, or -1 when it does not end in time.
    int wait(Ms limit = 10000ms) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            // WNOHANG returns at once, which lets the loop enforce its limit; a blocking waitpid
            // could hang the test run.
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                // After reaping, the system may give the number to another process, so it is
                // forgotten here and neither signal() nor the destructor can hit a stranger. A
                // second wait() then returns -1.
                pid_ = -1;
                // Death by a signal is reported the way shells do it: an unhandled SIGTERM (15)
                // gives 143, which differs from a normal exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    void signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

class Control {
public:
    explicit Control(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // snprintf limits the path to the fixed array and terminates it; a longer path is cut and
        // would name another socket.
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Control() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // The reply up to and including its OK / ERR line.
    std::string command(const std::string& line) {
        std::string s = line + "\n";
        ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
        std::string reply;
        auto deadline = std::chrono::steady_clock::now() + 10000ms;
        while (std::chrono::steady_clock::now() < deadline) {
            std::size_t last = reply.rfind('\n', reply.size() >= 2 ? reply.size() - 2 : 0);
            std::string tail = reply.substr(last == std::string::npos ? 0 : last + 1);
            if (!reply.empty() && reply.back() == '\n' &&
                (tail.rfind("OK", 0) == 0 || tail.rfind("ERR", 0) == 0))
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<std::size_t>(n));
        }
        return reply;
    }

private:
    int fd_ = -1;
};

// symlink_status looks at the link itself, so a link counts even if its target is gone. 500 rounds
// of 20 ms give about ten seconds.
bool waitForPath(const std::string& p) {
    for (int i = 0; i < 500 && !fs::exists(fs::symlink_status(p)); ++i) std::this_thread::sleep_for(20ms);
    return fs::exists(fs::symlink_status(p));
}

TEST(Program, HelpDocumentsOptionsConfigurationControlAndRecordLayout) {
    Program p({"--help"});
    std::string out = p.readAll();
    EXPECT_EQ(p.wait(), 0);
    for (const char* part : {"--config", "--port-dir", "--control", "--pace", "Configuration file",
                             "[logger 1]", "Register map", "Text commands", "History record",
                             "YYYY-MM-DD HH:MM,VVVV,VVVV", "Control protocol", "fault KIND", "history add"})
        EXPECT_NE(out.find(part), std::string::npos) << part;
}

struct BadStart {
    const char* name;
    std::vector<std::string> args;
};

// Exit status 2 stands for a start refused because of its options or configuration; the socket
// conflict in the next test gives 1.
class ProgramRejects : public ::testing::TestWithParam<BadStart> {};

TEST_P(ProgramRejects, WithExitStatus2) {
    Program p(GetParam().args);
    std::string out = p.readAll();
    EXPECT_EQ(p.wait(), 2) << out;
    EXPECT_NE(out.find("hostsim:"), std::string::npos);
}

TEST(Program, DoesNotRemoveAFileStandingWhereTheSocketShouldGo) {
    std::string path = work() + "/not-a-socket";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The options are valid here, so the start fails at the control path. The plain file must
    // survive and no COM3 link may stay behind.
    Program p({"--port", "3", "--port-dir", portDir(), "--control", path});
    std::string out = p.readAll();
    EXPECT_EQ(p.wait(), 1) << out;
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_FALSE(fs::exists(fs::symlink_status(portDir() + "/COM3")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramRejects,
                         ::testing::Values(BadStart{"unknown_option", {"--bogus"}},
                                           BadStart{"missing_value", {"--port"}},
                                           BadStart{"bad_port", {"--port", "0"}},
                                           BadStart{"missing_config", {"--config", "/nonexistent/x.conf"}},
                                           BadStart{"bad_fault", {"--faults", "sometimes"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts the real program for each test. Commands go in through control and their effect is
// checked on the line through port, or the reverse.
class DemoRun : public ::testing::Test {
protected:
    void SetUp() override {
        socketPath = work() + "/ctl.sock";
        link = portDir() + "/COM2";
        program = std::make_unique<Program>(std::vector<std::string>{
            "--config", demoConfig(), "--port", "2", "--port-dir", portDir(), "--control", socketPath});
        // Waiting for any first line, rather than for the ready text, lets a failed start show its
        // error message in the assertion.
        std::string out = program->readUntil("\n");
        ASSERT_NE(out.find("hostsim ready: " + link), std::string::npos) << out;
        ASSERT_TRUE(waitForPath(link));
        port = std::make_unique<PortClient>(link);
        control = std::make_unique<Control>(socketPath);
        ASSERT_TRUE(control->ok());
    }

    std::string socketPath, link;
    std::unique_ptr<Program> program;
    std::unique_ptr<PortClient> port;
    std::unique_ptr<Control> control;
};

TEST_F(DemoRun, ServesTheDemoLineAndIsSteeredThroughTheSocket) {
    // Register 121 holds the number of devices and the list follows, hence 5 and then 1 to 5.
    EXPECT_EQ(port->readHolding(1, 121, 6), (std::vector<int>{5, 1, 2, 3, 4, 5}));
    EXPECT_EQ(control->command("set 1 12.5 -40"), "OK\n");
    // Logger 1 is first in the list, so its two channels are input registers 0 and 1, in tenths:
    // 12.5 reads 125 and -40 reads -400.
    std::string a = port->exchange(frame(1, 4, 0, 2));
    ASSERT_EQ(a.size(), 9u);
    EXPECT_EQ(sword(a, 3), 125);
    EXPECT_EQ(sword(a, 5), -400);
    EXPECT_EQ(control->command("answer 2 off"), "OK\n");
    // Logger 2 has registers 2 and 3. Silence is the expected result, so the timeout is cut to 400
    // ms.
    EXPECT_EQ(port->exchange(frame(1, 4, 2, 2), 400ms), "");

    // What the station writes shows in the state.
    ASSERT_TRUE(port->writeRegister(1, 21, 1));
    ASSERT_TRUE(port->writeRegister(1, 31, 15));
    EXPECT_EQ(port->exchange("setphone:1,4,13700000000\r\n"), "PHONE SAVED OK\r\n");
    std::string s = control->command("status");
    EXPECT_NE(s.find("relay=1\n"), std::string::npos) << s;
    EXPECT_NE(s.find("normal_interval=15\n"), std::string::npos);
    EXPECT_NE(s.find("phone4=13700000000\n"), std::string::npos);
    EXPECT_NE(s.find("devices=1 2 3 4 5\n"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 3), "OK\n");

    // On the line the name travels as GBK, two bytes for each character, while the control socket
    // shows it in this source file's encoding.
    EXPECT_EQ(port->exchange("setname:1,3,\xD2\xA9\xBF\xE2\r\n").size(), 15u);  // 药库
    EXPECT_NE(control->command("logger 3").find("name=药库\n"), std::string::npos);

    // The prefilled day of history is there.
    std::string l = control->command("logger 1");
    auto pos = l.find("history=");
    ASSERT_NE(pos, std::string::npos);
    // A day at one record every five minutes is 24 * 12 = 288. stoi stops at the line end after
    // the number.
    EXPECT_GE(std::stoi(l.substr(pos + 8)), 24 * 12);

    EXPECT_EQ(control->command("history add 4 2014-09-17 10:25 5.5 6.5"), "OK\n");
    // The added record lies inside the requested half hour. 5.5 is padded to 05.5; the line ends
    // records with CRLF, the control socket with LF and a closing OK.
    EXPECT_EQ(port->exchange("getdata:1,4,2014-09-17,10:00,10:30\r\n"), "2014-09-17 10:25,05.5,06.5\r\n");
    EXPECT_EQ(control->command("history get 4 2014-09-17 10:00 10:30"), "2014-09-17 10:25,05.5,06.5\nOK\n");

    EXPECT_EQ(control->command("fault silence command=read-holding"), "OK\n");
    // The fault swallows one answer. The next read succeeds, which shows it was used up, and the
    // log still names the silenced request.
    EXPECT_EQ(port->exchange(frame(1, 3, 0, 1), 400ms), "");
    EXPECT_EQ(port->readOne(1, 0), 1);
    std::string log = control->command("log 3");
    EXPECT_NE(log.find("read-holding addressed=1 reg=0 value=1 fault=silence"), std::string::npos) << log;

    EXPECT_EQ(control->command("quit"), "OK\n");
    // Status 0 means the program ended by itself; the checks after it need the process gone, since
    // they look at what it left behind.
    EXPECT_EQ(program->wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link is removed";
    EXPECT_FALSE(fs::exists(socketPath));
}

struct ControlCase {
    const char* command;
    const char* replyStart;
};

TEST_F(DemoRun, BadControlCommandsGetErrAndTheSessionGoesOn) {
    // The commands share one connection, so an ERR that closed it would make the later cases fail.
    // The accepted ones come last and their effects are checked after the loop.
    const ControlCase cases[] = {
        {"", "ERR"},
        {"bogus", "ERR"},
        {"set 1 x 2", "ERR"},
        {"set 77 1 2", "ERR no logger 77"},
        {"gen 1 3 const 5", "ERR"},
        {"gen 1 1 sine 5 1", "ERR"},
        {"limits 1 1 0 10 1 0", "ERR"},
        {"history add 1 2014-02-30 10:00 1 2", "ERR"},
        {"time fixed yesterday", "ERR"},
        {"fault sometimes", "ERR"},
        {"fault random 1 2.0 silence", "ERR"},
        {"phone 11 123", "ERR"},
        {"address 300", "ERR"},
        {"gen 1 1 step 5 30 60 120", "OK"},
        {"limits 1 1 -5.5 10 0 0 0", "OK"},
        {"time fixed 2014-09-17 10:25:00", "OK"},
        {"clock 2014-09-17 10:25:00", "OK"},
        {"timing apply=100", "apply=100 "},
    };
    for (const ControlCase& c : cases) {
        std::string r = control->command(c.command);
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        EXPECT_EQ(r.rfind(c.replyStart, 0), 0u) << c.command << " -> " << r;
    }
    // The time was fixed before the clock was set, so no seconds pass and the reply can be
    // compared exactly.
    std::string clock = control->command("clock");
    EXPECT_EQ(clock, "clock=2014-09-17 10:25:00\nOK\n");
    EXPECT_NE(control->command("logger 1").find("lower1=-5.5\n"), std::string::npos);
}

TEST_F(DemoRun, SigtermEndsItCleanly) {
    program->signal(SIGTERM);
    // Without a handler SIGTERM would give 143 here; 0 and the removed link show an orderly
    // shutdown.
    EXPECT_EQ(program->wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

}  // namespace
