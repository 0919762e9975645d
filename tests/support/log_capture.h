// Captures the station's log lines for the lifetime of the object, so a
// test can check what was said; a failed test prints them.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Index of the first line containing part, -1 when none.
    int find(const std::string& part) const;
    bool contains(const std::string& part) const { return find(part) >= 0; }
    // The number of lines containing part.
    std::size_t count(const std::string& part) const;
    std::vector<std::string> lines() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace test_support
