/*
 * Collects the lines that the platform's log sink receives while the object lives. A mutex guards
 * them, since other threads may log while the test reads. The sink holds the object's address, so
 * the destructor removes it before it prints the lines of a failed test.
 */
#include "support/log_capture.h"

#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace test_support {

LogCapture::LogCapture() {
    platform::setLogSink([this](const std::string& l) {
        std::lock_guard lock(mutex_);
        lines_.push_back(l);
    });
}

LogCapture::~LogCapture() {
    platform::setLogSink(nullptr);
    if (::testing::Test::HasFailure())
        for (const std::string& l : lines_) std::fprintf(stderr, "log: %s\n", l.c_str());
}

int LogCapture::find(const std::string& part) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].find(part) != std::string::npos) return static_cast<int>(i);
    return -1;
}

std::size_t LogCapture::count(const std::string& part) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // Adds 0 or 1 for each line, so a line holding part twice counts once.
    for (const std::string& l : lines_) n += l.find(part) != std::string::npos;
    return n;
}

// Returns a copy, which stays unchanged while logging goes on.
std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace test_support
