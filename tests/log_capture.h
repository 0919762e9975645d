// Captures the station's log lines for the lifetime of the object, so a
// test can check what was said.
#pragma once

#include "platform/log.h"

#include <mutex>
#include <string>
#include <vector>

namespace test_support {

class LogCapture {
public:
    LogCapture() {
        platform::setLogSink([this](const std::string& l) {
            std::lock_guard lock(mutex_);
            lines_.push_back(l);
        });
    }
    ~LogCapture() { platform::setLogSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Index of the first line containing part, -1 when none.
    int find(const std::string& part) const {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].find(part) != std::string::npos) return static_cast<int>(i);
        return -1;
    }
    bool contains(const std::string& part) const { return find(part) >= 0; }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace test_support
