// The two bus locks: auto-reset events, free when created. Every handler of
// the acquisition thread holds one of them for its whole run; a bus call made
// from another thread takes both (runExclusive), so it can overlap neither a
// handler under busLockA nor one under busLockB.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

namespace acquisition {

class BusLock {
public:
    // Waits without a time limit until the lock is free, then takes it.
    void acquire();
    bool tryAcquire();
    // Frees it again (setting an already free lock changes nothing).
    void release();
    bool isFree() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    bool free_ = true;
};

class BusLockHold {
public:
    explicit BusLockHold(BusLock& lock) : lock_(&lock) { lock_->acquire(); }
    ~BusLockHold() {
        if (lock_) lock_->release();
    }
    BusLockHold(const BusLockHold&) = delete;
    BusLockHold& operator=(const BusLockHold&) = delete;

private:
    BusLock* lock_;
};

struct BusLocks {
    BusLock a;
    BusLock b;

    // Runs f while holding both locks, always taken A first.
    template <class F>
    decltype(auto) runExclusive(F&& f) {
        BusLockHold holdA(a);
        BusLockHold holdB(b);
        return std::forward<F>(f)();
    }
};

}  // namespace acquisition
