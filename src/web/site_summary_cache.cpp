/*
 * Keeps the latest site summaries in memory and refreshes them on one background thread. Requests
 * record when they asked and, if the cached result is too old, wake that thread and wait for a
 * read recent enough. One mutex guards the shared state and one condition variable signals both
 * directions.
 */
#include "site_summary_cache.h"

#include <algorithm>

namespace web {

SiteSummaryCache::SiteSummaryCache(Reader read, Timing timing) : read_(std::move(read)), timing_(timing) {
    thread_ = std::thread([this] { loop(); });
}

SiteSummaryCache::~SiteSummaryCache() { stop(); }

void SiteSummaryCache::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Waits out a read in progress; a repeated call finds nothing to join.
    if (thread_.joinable()) thread_.join();
}

bool SiteSummaryCache::fresh(Clock::time_point now) const {
    // Age counts from the start of the read, since data may change while it runs. The caller holds
    // the mutex.
    return summaries_ && readStarted_ && now - *readStarted_ <= timing_.maxAge;
}

std::optional<SiteSummaries> SiteSummaryCache::current() {
    std::unique_lock<std::mutex> lock(mutex_);
    const Clock::time_point asked = Clock::now();
    lastAsked_ = asked;
    if (stopping_) return std::nullopt;
    if (fresh(asked)) return summaries_;
    // A read that ends from now on and began no earlier than maxAge ago
    // answers, a failed one included (the request then reports it).
    const unsigned long long seen = reads_;
    wanted_ = true;
    changed_.notify_all();
    changed_.wait(lock,
                  [&] { return stopping_ || (reads_ > seen && asked - *readStarted_ <= timing_.maxAge); });
    if (stopping_) return std::nullopt;
    return summaries_;
}

void SiteSummaryCache::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        const bool watched = lastAsked_ && now - *lastAsked_ < timing_.watchedFor;
        const bool due = !readEnded_ || now - *readEnded_ >= timing_.pause;
        if (wanted_ || (watched && due)) {
            // Cleared before the read, so a request arriving during it can demand another.
            wanted_ = false;
            const Clock::time_point started = Clock::now();
            // Unlocked so that requests can still be answered from the cache meanwhile.
            lock.unlock();
            std::optional<SiteSummaries> result = read_();
            lock.lock();
            summaries_ = std::move(result);
            readStarted_ = started;
            readEnded_ = Clock::now();
            ++reads_;
            changed_.notify_all();
            continue;
        }
        // Being watched but not due implies readEnded_ is set.
        if (watched)
            changed_.wait_until(lock,
                                std::min(*readEnded_ + timing_.pause, *lastAsked_ + timing_.watchedFor));
        else
            changed_.wait(lock);
    }
}

}  // namespace web
