// The tiles page in a real browser over 999 devices: the web view's server
// in this process over a line table whose values change every second (as
// the scan passes change them), and page_bench.py driving Debian's headless
// chromium against it (navigation to all tiles painted, this process's CPU
// with and without 20 tabs, the page's memory over the run).
//
//   web_page_bench [seconds] [tabs] [memory-seconds]   (default 60 20 300)
//
// No database is needed: the session is made in the server's table.
#include "common/web_rig.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const std::string seconds = argc > 1 ? argv[1] : "60", tabs = argc > 2 ? argv[2] : "20",
                      memory = argc > 3 ? argv[3] : "300";
    acquisition::LineTable table;
    acquisition::AcquisitionState state;
    auto fill = [&table](int tick) { bench_web::fillDevices(table, tick, 30); };
    fill(0);
    auto server = bench_web::startServer(table, state);
    if (!server) return 1;
    const std::string session = server->sessions().create("bench", {});
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());

    // The script beside the sources this program was built from.
    std::string script = TORLAX_PAGE_BENCH_SCRIPT;
    std::string pid = std::to_string(::getpid());
    std::vector<std::string> args = {
        "/usr/bin/python3", script, base, web::kSessionCookie, session, pid, seconds, tabs, memory};
    std::vector<char*> argvs;
    for (auto& a : args) argvs.push_back(a.data());
    argvs.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, argvs[0], nullptr, nullptr, argvs.data(), environ) != 0) return 1;
    std::printf("web_page_bench: 999 devices at %s, values changing every second\n", base.c_str());
    std::fflush(stdout);
    int status = 0;
    for (int tick = 1; ::waitpid(child, &status, WNOHANG) == 0; ++tick) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        fill(tick);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
