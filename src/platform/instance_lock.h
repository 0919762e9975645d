// One running station per station directory, desktop or headless: an
// exclusive lock on a file there, released by the kernel when the process
// ends, however it ends.
#pragma once

#include <string>

namespace platform {

// Text shown or printed when a second copy starts.
inline constexpr const char* kAlreadyRunningText = "程序已经在运行，请勿重复登录";

// Text shown or printed when the lock file cannot be created, followed by
// its path and the reason.
inline constexpr const char* kLockFailedText = "无法建立程序锁文件：";

class InstanceLock {
public:
    // Takes the lock file in the station directory, which must exist.
    explicit InstanceLock(const std::string& stationDir);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process (or another InstanceLock) holds the lock,
    // or when the lock file cannot be created.
    bool acquired() const { return fd_ >= 0; }
    // True when the lock file cannot be created or locked at all (missing
    // or unwritable station directory, a directory in its place): then
    // nobody holds the station, the program cannot tell.
    bool failed() const { return !failure_.empty(); }
    // "<path>: <reason>" of that failure.
    const std::string& failure() const { return failure_; }

private:
    int fd_ = -1;
    std::string failure_;
};

}  // namespace platform
