// One running station per station directory, desktop or headless: an
// exclusive lock on a file there, released by the kernel when the process
// ends, however it ends.
#pragma once

#include <string>

namespace platform {

// Text shown or printed when a second copy starts.
inline constexpr const char* kAlreadyRunningText = "程序已经在运行，请勿重复登录";

class InstanceLock {
public:
    explicit InstanceLock(const std::string& stationDir);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process (or another InstanceLock) holds the lock.
    bool acquired() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace platform
