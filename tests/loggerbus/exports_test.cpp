// The shared library as the station meets it: loaded with dlopen, every
// entry point bound by name, nothing else exported, and a working exchange
// through the bound pointers.
#include "loggerbus/loggerbus.h"

#include "loggerbus/scripted_line.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

// The interface table: the names the station binds plus GetEdition.
const std::set<std::string> kExports = {
    "W_OpenCom",
    "W_CloseCom",
    "GetHistory",
    "StartSearchDevice",
    "RequireRearchStatus",
    "StopSearchDevice",
    "GetDeviceNum",
    "GetDeviceList",
    "SetAlarm",
    "GetAlarm",
    "SetInterNor",
    "GetInterNor",
    "SetInterAlarm",
    "GetInterAlarm",
    "GetClock",
    "SetClock",
    "RestartDevice",
    "SetEnableAutoSearch",
    "GetEnableAutoSearch",
    "SetRelay",
    "GetRelay",
    "GetCurrentValue",
    "GetDeviceAddr",
    "DownloadNow",
    "GetAllDeviceName",
    "SetAlarmring",
    "SetDeviceName",
    "GetPhoneNum",
    "SetPhoneNum",
    "DeletePhoneNum",
    "SetGMSEnable",
    "GetGMSEnable",
    "SetGMSInter",
    "GetGMSInter",
    "UpLoadDll",
    "StartThread",
    "EndThread",
    "SetHostAddr",
    "GetEdition",
    "SetRecordState",
    "GetRecordState",
};

// Without the variable the library is looked for in the current directory. The path always has a
// slash, so dlopen opens that very file and does not search the system's library directories.
std::string libraryPath() {
    const char* bin = std::getenv("TORLAX_BIN_DIR");
    return std::string(bin ? bin : ".") + "/libloggerbus.so";
}

// F comes from decltype of the header's declaration, so the pointer type follows the header, and
// decltype alone needs no link to the library. A name that is not found gives a null pointer,
// which must not be called.
template <typename F>
F bind(void* handle, const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
}

}  // namespace

TEST(Exports, OnlyTheInterfaceIsExported) {
    // The nm tool to run is taken from the environment; without it the test fails instead of
    // passing unchecked.
    const char* nm = std::getenv("TORLAX_NM");
    ASSERT_NE(nm, nullptr);
    const std::string command = std::string(nm) + " -D --defined-only " + libraryPath();
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char address[64], type[8], name[400];
        // Keeps lines with address, type and name. Each width is one less than its buffer, leaving
        // room for the closing zero.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
    }
    // Checked before the names, so a failed nm is reported as such and not as a list of missing
    // exports.
    ASSERT_EQ(::pclose(p), 0) << command;
    // Equality works both ways: a lost entry point and a helper that became visible both fail.
    EXPECT_EQ(names, kExports);
}

TEST(Exports, EveryNameBindsAndAnExchangeRunsThroughTheLoadedLibrary) {
    // The far end of port 9 must exist before the library opens that port below.
    bustest::ScriptedLine line(platform::portDirectory(), 9);
    ASSERT_TRUE(line.ok()) << line.error();
    line.setScript([](const bustest::Bytes& request) {
        // An 8-byte request with function 0x04 asks for the current values. Whatever else arrives
        // gets six registers holding a date and time, enough for the clock read.
        if (request.size() == 8 && request[1] == 0x04)
            return std::vector<bustest::Chunk>{{bustest::inputPairAnswer(3, 215, 455)}};
        return std::vector<bustest::Chunk>{{bustest::holdingAnswer(3, {2014, 9, 5, 8, 7, 6})}};
    });

    void* handle = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const std::string& name : kExports) EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;

    auto start = bind<decltype(&StartThread)>(handle, "StartThread");
    auto end = bind<decltype(&EndThread)>(handle, "EndThread");
    auto open = bind<decltype(&W_OpenCom)>(handle, "W_OpenCom");
    auto close = bind<decltype(&W_CloseCom)>(handle, "W_CloseCom");
    auto values = bind<decltype(&GetCurrentValue)>(handle, "GetCurrentValue");
    auto clock = bind<decltype(&GetClock)>(handle, "GetClock");

    EXPECT_EQ(start(), 1);
    ASSERT_EQ(open(9), 1);
    float v[2] = {};
    EXPECT_EQ(values(9, 3, 1, v), 9);
    // The line sent 215 and 455, which are tenths.
    EXPECT_FLOAT_EQ(v[0], 21.5f);
    EXPECT_FLOAT_EQ(v[1], 45.5f);
    char text[LOGGERBUS_CLOCK_TEXT_SIZE] = {};
    EXPECT_EQ(clock(9, 3, text), 1);
    // Six registers become one text, with single digits padded to two: 5 gives "05".
    EXPECT_STREQ(text, "2014-09-05 08:07:06");
    EXPECT_EQ(close(9), 1);
    // The port is closed and the reader ended before the library is unloaded.
    EXPECT_EQ(end(), 1);
    EXPECT_EQ(dlclose(handle), 0);
}

TEST(Exports, UnloadingWithTheReaderRunningEndsIt) {
    void* handle = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    bind<decltype(&StartThread)>(handle, "StartThread")();
    EXPECT_EQ(dlclose(handle), 0);  // a reader left running would crash once unmapped
    // Loading again shows that the first copy was really unmapped: had it stayed, its state would
    // have stayed with it. EndThread gives 1 when it ends a reader, as above, and 0 when there is
    // none.
    handle = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(bind<decltype(&EndThread)>(handle, "EndThread")(), 0) << "a fresh load has no reader";
    dlclose(handle);
}
