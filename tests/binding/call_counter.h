// Call counts of a test library, by function name.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace testlib {

// Tallies calls by name and in total under one mutex, so the two figures stay in step when several
// threads report; asking for a name that was never hit gives 0 and adds no entry.
class CallCounter {
public:
    void hit(const char* name) {
        std::lock_guard lock(mutex_);
        ++counts_[name];
        ++total_;
    }
    int count(const char* name) {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(name);
        return it == counts_.end() ? 0 : it->second;
    }
    int total() {
        std::lock_guard lock(mutex_);
        return total_;
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> counts_;
    int total_ = 0;
};

}  // namespace testlib
