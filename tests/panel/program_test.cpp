// The panelsim program against the panel library: the program plays the
// panel on its own pty, the test serves it the way the station would.
#include "panel/panel_link.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::string program() { return std::string(std::getenv("TORLAX_BIN_DIR")) + "/panelsim"; }
std::string portDir() { return std::getenv("TORLAX_PORT_DIR"); }

// Status stays -1 when the program could not be started or did not exit normally, for example
// after a signal.
struct Run {
    int status = -1;
    std::string out;
};

Run run(const std::string& args) {
    Run r;
    // The arguments pass through a shell, so callers must quote what may contain spaces. Joining
    // stderr to stdout lets the tests see error messages as well.
    FILE* p = ::popen((program() + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the program to end. The output is read to its end first, since a program
    // blocked on a full pipe would never finish.
    int raw = ::pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(PanelSimProgram, HelpAndUsageErrors) {
    auto help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: panelsim"), std::string::npos);

    struct Bad {
        const char* args;
        const char* says;
    };
    // 0 and 256 lie just outside the accepted range. Usage errors exit with 2, which keeps them
    // apart from the 1 for a missing answer.
    for (const Bad& b :
         {Bad{"", "no logger number"}, Bad{"0", "not a logger number: 0"}, Bad{"256", "not a logger number"},
          Bad{"--port x 5", "--port needs"}, Bad{"--rounds", "--rounds needs"}}) {
        auto r = run(b.args);
        EXPECT_EQ(r.status, 2) << b.args;
        EXPECT_NE(r.out.find(b.says), std::string::npos) << b.args << ": " << r.out;
    }
}

TEST(PanelSimProgram, AsksForEachNumberAndChecksTheAnswers) {
    const int port = 11;
    const std::string link = portDir() + "/COM" + std::to_string(port);
    panel::PanelLink station;
    std::atomic<bool> stop{false};
    // The station needs a thread of its own because run() blocks until the program has exited, and
    // it is the program that creates the port.
    std::thread service([&] {
        // Open as soon as the program has made its port, then answer.
        while (!stop && !station.isOpen()) {
            // exists() follows the link, so it is true once the terminal behind it is there too.
            // An attempt that fails is repeated on the next pass, since isOpen() stays false.
            if (std::filesystem::exists(link)) station.open(port);
            std::this_thread::sleep_for(5ms);
        }
        while (!stop) {
            int n = station.takeRequest();
            if (n == 0) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            // 23.5 and 61.0 (610 = 2*256 + 98), machine code "CODE000005".
            std::array<std::uint8_t, panel::kPayloadSize> payload = {0,   235, 2,   98,  0,   'C', 'O', 'D',
                                                                     'E', '0', '0', '0', '0', '0', '5'};
            station.answer(n, payload);
        }
    });
    // The quotes keep a port directory with spaces in one piece through the shell.
    auto r = run("--port-dir '" + portDir() + "' --port " + std::to_string(port) +
                 " --wait 2000 --interval 50 --timeout 10000 5 7");
    // Both loops in the thread test this flag, so join() returns even if the port never appeared
    // and the station was never opened.
    stop = true;
    service.join();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("  5: 23.5 61.0 code \"CODE000005\""), std::string::npos) << r.out;
    // The service sends the same payload whatever the number, so 7 shows the same two values as 5.
    EXPECT_NE(r.out.find("  7: 23.5 61.0"), std::string::npos) << r.out;
    // One request for each number: an answer that was missed and asked for again would raise the
    // count.
    EXPECT_EQ(station.stats().requests, 2u);
}

TEST(PanelSimProgram, ReportsMissingAnswers) {
    // Nothing opens port 12, so the request for 9 runs into the timeout. The exit status 1 tells
    // this from a usage error.
    auto r = run("--port-dir '" + portDir() + "' --port 12 --timeout 300 9");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  9: no answer"), std::string::npos) << r.out;
}

}  // namespace
