// libQuboDll.so as the station sees it: loaded with dlopen, four names bound
// with dlsym, nothing else visible.
#include "support/environment.h"

#include "panel/qubo.h"
#include "panelsim/panelsim.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Both variables must be set before the tests start: getenv gives null for an unset name, and a
// std::string cannot be built from null.
std::string libraryPath() { return std::string(std::getenv("TORLAX_BIN_DIR")) + "/libQuboDll.so"; }
std::string portDir() { return std::getenv("TORLAX_PORT_DIR"); }

// Names of the defined symbols nm lists (third column of "addr T name").
std::set<std::string> definedSymbols(const std::string& nmOptions) {
    std::set<std::string> names;
    // Errors from nm go to /dev/null, so a missing tool or library shows up as an empty set of
    // names, not as a message.
    std::istringstream lines(test_support::commandOutput("nm " + nmOptions + " --defined-only '" +
                                                         libraryPath() + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string addr, type, name;
        // A line with fewer than three fields is skipped. The cut at '@' removes a version suffix,
        // so "name@@V1" becomes "name"; without an '@', find gives npos and substr keeps the whole
        // name.
        if (fields >> addr >> type >> name) names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

// Loads the library anew for each test and binds its functions by name, so state kept inside the
// library does not pass from one test to the next.
class QuboExports : public testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves undefined functions here, so a missing dependency fails the load
        // instead of a later call. RTLD_LOCAL keeps the library's names out of the global scope.
        handle = ::dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        // decltype takes the signature from qubo.h without evaluating the operand, so the test
        // program needs no link-time reference to the library.
        open = reinterpret_cast<decltype(&Qubo_OpenCom)>(::dlsym(handle, "Qubo_OpenCom"));
        close = reinterpret_cast<decltype(&Qubo_CloseCom)>(::dlsym(handle, "Qubo_CloseCom"));
        read = reinterpret_cast<decltype(&Qubo_ReadRegister)>(::dlsym(handle, "Qubo_ReadRegister"));
        back = reinterpret_cast<decltype(&Qubo_BackRegister)>(::dlsym(handle, "Qubo_BackRegister"));
        ASSERT_TRUE(open && close && read && back);
    }
    void TearDown() override {
        // The handle is null when dlopen failed, and then there is nothing to close.
        if (handle) ::dlclose(handle);
    }

    void* handle = nullptr;
    decltype(&Qubo_OpenCom) open = nullptr;
    decltype(&Qubo_CloseCom) close = nullptr;
    decltype(&Qubo_ReadRegister) read = nullptr;
    decltype(&Qubo_BackRegister) back = nullptr;
};

TEST_F(QuboExports, OnlyTheFourNamesAreExported) {
    const std::set<std::string> expected = {"Qubo_OpenCom", "Qubo_CloseCom", "Qubo_ReadRegister",
                                            "Qubo_BackRegister"};
    // With -D nm reads the dynamic symbol table, the names other modules can bind to.
    EXPECT_EQ(definedSymbols("-D"), expected);

    // The library's own functions exist inside it but cannot be bound.
    int internal = 0;
    // Without options nm reads the full symbol table, which also holds the hidden functions.
    for (const auto& name : definedSymbols("")) {
        // dlsym on a handle also searches the library's dependencies, so standard library names
        // could be found there. The filter keeps to names containing "panel" or "platform".
        if (name.find("panel") == std::string::npos && name.find("platform") == std::string::npos) continue;
        ++internal;
        EXPECT_EQ(::dlsym(handle, name.c_str()), nullptr) << name;
    }
    // A stripped library would leave the loop above with nothing to check, and the test would pass
    // without proving anything.
    EXPECT_GT(internal, 0) << "the symbol table should name the internal functions";
}

TEST_F(QuboExports, RequestAndAnswerThroughTheExports) {
    panelsim::PanelSimulator sim(portDir(), 6);
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_EQ(open(6), 1);
    EXPECT_EQ(open(6), 0) << "one port at a time";
    // Zero means that no request is waiting, which is why the polling loop below goes on while it
    // reads 0.
    EXPECT_EQ(read(), 0);

    ASSERT_TRUE(sim.ask(5));
    int number = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((number = read()) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(number, 5);

    // Two high-byte-first pairs in tenths, 0*256 + 235 = 23.5 and 0*256 + 100 = 10.0, then a zero
    // byte and the ten characters of the machine code: 15 bytes.
    const std::array<unsigned char, QUBO_PAYLOAD_SIZE> payload = {0,   235, 0,   100, 0,   'Q', 'U', 'B',
                                                                  'O', '0', '0', '0', '0', '0', '5'};
    EXPECT_EQ(back(77, number, payload.data()), 1) << "port is ignored";
    const auto got = sim.awaitAnswer(5, 10s);
    ASSERT_EQ(got.check, panelsim::AnswerCheck::Ok) << panelsim::hex(got.raw);
    EXPECT_EQ(panelsim::decodePayload(got.payload).machineCode, "QUBO000005");

    // Closing gives non-zero when a port was open, and zero once there is nothing left to close.
    EXPECT_NE(close(), 0);
    EXPECT_EQ(close(), 0);
    EXPECT_EQ(back(6, 5, payload.data()), 1) << "always 1, even with nothing open";
    EXPECT_EQ(back(6, 5, nullptr), 1);
    // The return value of back() cannot tell whether anything was sent, so the silence on the line
    // has to show it.
    EXPECT_TRUE(sim.silentFor(300ms));
}

TEST_F(QuboExports, OpenFailsForMissingPorts) {
    EXPECT_EQ(open(0), 0);
    EXPECT_EQ(open(-3), 0);
    EXPECT_EQ(open(18), 0);  // nothing linked as COM18
    EXPECT_EQ(close(), 0);
}

TEST_F(QuboExports, UnloadingWithAnOpenPortEndsTheReader) {
    panelsim::PanelSimulator sim(portDir(), 7);
    ASSERT_TRUE(sim.ok());
    ASSERT_EQ(open(7), 1);
    // The reader thread has to be finished before the code it runs is unmapped, or it would crash
    // the process.
    ASSERT_EQ(::dlclose(handle), 0);
    // The four function pointers still refer to the unloaded copy, so SetUp has to bind them again
    // before the next call.
    handle = nullptr;
    // Loaded afresh the library holds nothing, and the port opens again.
    SetUp();
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(open(7), 1);
    EXPECT_NE(close(), 0);
}

}  // namespace
