// Shared pieces of the binding tests: scripted message boxes and a captured
// log for the duration of a test, and a handle on a counting test library.
#pragma once

#include "support/log_capture.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace bindingtest {

// The counting stand-ins built beside the tests (see CMakeLists.txt).
inline constexpr const char* kFakeBus = "libtorlax_fakebus.so";
inline constexpr const char* kFakeBusNoClock = "libtorlax_fakebus_noclock.so";
inline constexpr const char* kFakePanel = "libtorlax_fakepanel.so";
inline constexpr const char* kFakePanelNoBack = "libtorlax_fakepanel_noback.so";

class Observed : public testing::Test {
protected:
    void SetUp() override { platform::setMessageBoxes(&boxes); }
    void TearDown() override { platform::setMessageBoxes(nullptr); }
    std::vector<std::string> logLines() const { return log.lines(); }

    platform::ScriptedMessageBoxes boxes;
    test_support::LogCapture log;
};

// Keeps a test library loaded (so its counters outlive the binding's
// release of it) and reads its counters. Loaded by its full path: the
// binding under test is what has to find plain names.
class CountingLibrary {
public:
    CountingLibrary(const char* file, const char* prefix) {
        const char* bin = std::getenv("TORLAX_BIN_DIR");
        handle_ = ::dlopen((std::string(bin ? bin : ".") + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        calls_ = reinterpret_cast<int (*)(const char*)>(
            ::dlsym(handle_, (std::string(prefix) + "_Calls").c_str()));
        total_ = reinterpret_cast<int (*)()>(::dlsym(handle_, (std::string(prefix) + "_TotalCalls").c_str()));
    }
    ~CountingLibrary() {
        if (handle_) ::dlclose(handle_);
    }
    CountingLibrary(const CountingLibrary&) = delete;
    CountingLibrary& operator=(const CountingLibrary&) = delete;

    bool ok() const { return handle_ && calls_ && total_; }
    void* handle() const { return handle_; }
    int calls(const char* name) const { return calls_(name); }
    int total() const { return total_(); }

private:
    void* handle_ = nullptr;
    int (*calls_)(const char*) = nullptr;
    int (*total_)() = nullptr;
};

}  // namespace bindingtest
