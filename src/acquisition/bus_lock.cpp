/*
 * Keeps a free flag under a mutex, so a thread other than the taker may release it.
 */
#include "bus_lock.h"

namespace acquisition {

void BusLock::acquire() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and a tryAcquire that came first.
    freed_.wait(lock, [&] { return free_; });
    free_ = false;
}

bool BusLock::tryAcquire() {
    std::lock_guard lock(mutex_);
    if (!free_) return false;
    free_ = false;
    return true;
}

void BusLock::release() {
    {
        std::lock_guard lock(mutex_);
        free_ = true;
    }
    freed_.notify_one();
}

bool BusLock::isFree() const {
    std::lock_guard lock(mutex_);
    return free_;
}

}  // namespace acquisition
