// The station's log lines, captured for a test's checks and printed when
// the test failed.
#pragma once

#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace network_test {

// Takes over the program-wide log sink for its lifetime and keeps the lines for has() to search.
// Lines may come from other threads, so the list is used under a mutex while the sink is set.
class LogCapture {
public:
    LogCapture() {
        platform::setLogSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    // Removes the sink first, because its lambda points to this object; only then are the lines
    // read.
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

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace network_test
