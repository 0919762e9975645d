// Shared by the network tests: the station's log lines, captured for a
// test's checks and printed when the test failed, and a fresh station
// (database, account, scripted boxes, station directory).
#pragma once

#include "core/core_test_support.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/schema.h"
#include "store/store_test_support.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace network_test {

class LogCapture {
public:
    LogCapture() {
        platform::setLogSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() {
        platform::setLogSink(nullptr);
        if (::testing::Test::HasFailure())
            for (const std::string& l : lines_) std::fprintf(stderr, "log: %s\n", l.c_str());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool has(const std::string& part) const {
        std::lock_guard lock(mutex_);
        for (const std::string& l : lines_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::size_t count(const std::string& part) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const std::string& l : lines_) n += l.find(part) != std::string::npos;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// core_test::freshStation and the station directory (for the password key).
inline void freshStation(store::Session& db, platform::ScriptedMessageBoxes& boxes) {
    core_test::freshStation(db, boxes);
    std::filesystem::create_directories(platform::stationDirectory());
}

}  // namespace network_test
