// panelsim: plays a display panel on COM<n> of the port directory, for the
// demo and for trying the station's panel service by hand.
#include "panelsim.h"

#include "platform/paths.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shared by --help, on standard output, and usageError, on standard error. The defaults quoted
// here repeat the initial values in main and have to change with them.
const char* kUsage =
    "usage: panelsim [options] NUMBER...\n"
    "\n"
    "Plays a display panel: creates the pseudo-terminal COM<port> in the port\n"
    "directory, asks for each logger NUMBER (1..255) in turn with an 8-byte\n"
    "request and prints each 20-byte answer (number, 0x03, 0x14, payload, CRC)\n"
    "with the values and the machine code it carries.\n"
    "\n"
    "options:\n"
    "  --port-dir DIR   port directory (default: $TORLAX_PORT_DIR, else\n"
    "                   <station directory>/ports)\n"
    "  --port N         port number of the pty (default 9)\n"
    "  --rounds K       ask for the whole list K times, 0 = until interrupted\n"
    "                   (default 1)\n"
    "  --interval MS    pause between two requests (default 1000)\n"
    "  --timeout MS     how long to wait for each answer (default 2000)\n"
    "  --wait MS        pause after creating the port, so the station can open\n"
    "                   it (default 0)\n"
    "  --help           this text\n"
    "\n"
    "exit status: 0 every request got a valid answer, 1 some did not, 2 usage\n";

// Accepts text only when strtol uses all of it and the value lies in low..high. out is written on
// success alone, so a refused value leaves it as it was. A number too big for long is clamped by
// strtol to the end of its range, which lies beyond the limits used here, and so fails too.
bool parseInt(const char* text, long low, long high, long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

// Returns the exit status, so that main can report and leave in one statement.
int usageError(const std::string& what) {
    std::fprintf(stderr, "panelsim: %s\n\n%s", what.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string portDir;
    long port = 9, rounds = 1, interval = 1000, timeout = 2000, wait = 0;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Reads the argument after the option and steps over it only if it is valid; without that
        // step the loop would take it for a logger number.
        auto value = [&](long low, long high, long& out) {
            if (i + 1 >= argc || !parseInt(argv[i + 1], low, high, out)) return false;
            ++i;
            return true;
        };
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!std::strcmp(a, "--port-dir")) {
            if (i + 1 >= argc) return usageError("--port-dir needs a directory");
            portDir = argv[++i];
        } else if (!std::strcmp(a, "--port")) {
            if (!value(1, 255, port)) return usageError("--port needs a number 1..255");
        } else if (!std::strcmp(a, "--rounds")) {
            if (!value(0, 1000000, rounds)) return usageError("--rounds needs a count");
        } else if (!std::strcmp(a, "--interval")) {
            if (!value(0, 3600000, interval)) return usageError("--interval needs milliseconds");
        } else if (!std::strcmp(a, "--timeout")) {
            if (!value(1, 3600000, timeout)) return usageError("--timeout needs milliseconds");
        } else if (!std::strcmp(a, "--wait")) {
            if (!value(0, 3600000, wait)) return usageError("--wait needs milliseconds");
        } else {
            // Whatever is not an option must be a logger number, so the two may be mixed. An
            // unknown option such as --foo also ends up here and is refused.
            long n = 0;
            if (!parseInt(a, 1, 255, n)) return usageError(std::string("not a logger number: ") + a);
            numbers.push_back(static_cast<int>(n));
        }
    }
    // Checked before the panel is built, so a wrong command line creates no port.
    if (numbers.empty()) return usageError("no logger number given");
    if (portDir.empty()) portDir = platform::portDirectory();

    panelsim::PanelSimulator panel(portDir, static_cast<int>(port));
    if (!panel.ok()) {
        std::fprintf(stderr, "panelsim: %s\n", panel.error().c_str());
        return 1;
    }
    std::printf("panel on %s\n", panel.linkPath().c_str());
    // Output to a pipe is block-buffered; the flush lets a reader learn the link before the wait
    // below.
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));

    bool allOk = true;
    bool first = true;
    // With rounds at 0 the loop has no end of its own, and the return after it is not reached.
    for (long round = 0; rounds == 0 || round < rounds; ++round) {
        for (int n : numbers) {
            // The pause comes before each request but the very first, also across rounds: 2
            // numbers in 3 rounds make 6 requests and 5 pauses.
            if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(interval));
            first = false;
            auto answer = panel.request(n, std::chrono::milliseconds(timeout));
            if (answer.check == panelsim::AnswerCheck::Ok) {
                auto r = panelsim::decodePayload(answer.payload);
                // Readings are in tenths, so 253 prints as 25.3. c_str() ends the printed code at
                // its first zero byte, while the hex dump shows the full answer.
                std::printf("%3d: %.1f %.1f code \"%s\"  [%s]\n", n, r.channel1Tenths / 10.0,
                            r.channel2Tenths / 10.0, r.machineCode.c_str(),
                            panelsim::hex(answer.raw).c_str());
            } else {
                // One failed answer settles the exit status, but the run goes on with the next
                // number.
                allOk = false;
                std::printf("%3d: %s%s%s\n", n, panelsim::checkName(answer.check),
                            answer.raw.empty() ? "" : ": ", panelsim::hex(answer.raw).c_str());
            }
            std::fflush(stdout);
        }
    }
    return allOk ? 0 : 1;
}
