// The sites overview of "TORLAX --central" read in the background: reading
// every site's devices, alarm records and newest record opens two tables a
// device, which takes the server a few hundred milliseconds with a hundred
// sites of a hundred devices. While someone watches, a thread reads them
// again and again with a pause in between, and a request takes the newest
// read: never older than `maxAge`, else the request waits for a new one
// (the first request, or the first after nobody asked for `watchedFor`).
// Nobody watching, nothing is read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace web {

// What the overview shows of one site, as its rows tell it.
struct SiteSummary {
    std::string name;
    std::size_t devices = 0;   // in use
    long long alarms = 0;      // unacknowledged alarm records
    std::string newest;        // "YYYY-MM-DD HH:MM:SS" of any device; empty: no record yet
    int shortestInterval = 1;  // minutes, of the site's most frequent device
};
using SiteSummaries = std::vector<SiteSummary>;

class SiteSummaryCache {
public:
    using Clock = std::chrono::steady_clock;
    struct Timing {
        Clock::duration pause = std::chrono::seconds(2);        // between two reads
        Clock::duration maxAge = std::chrono::seconds(5);       // of an answer, from its read's start
        Clock::duration watchedFor = std::chrono::seconds(60);  // reads go on this long after a request
    };
    // `read` runs on the cache's thread; empty when a statement failed.
    using Reader = std::function<std::optional<SiteSummaries>()>;

    SiteSummaryCache(Reader read, Timing timing);
    explicit SiteSummaryCache(Reader read) : SiteSummaryCache(std::move(read), Timing{}) {}
    ~SiteSummaryCache();
    SiteSummaryCache(const SiteSummaryCache&) = delete;
    SiteSummaryCache& operator=(const SiteSummaryCache&) = delete;

    // The summaries of a read that began at most maxAge ago, waiting for one
    // if need be; empty when that read failed or the cache is stopping.
    std::optional<SiteSummaries> current();
    // Wakes every waiting request (they get nothing) and ends the thread
    // once its read is done; current() answers nothing from then on.
    void stop();

private:
    void loop();
    bool fresh(Clock::time_point now) const;

    Reader read_;
    const Timing timing_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<SiteSummaries> summaries_;  // of the newest read
    std::optional<Clock::time_point> readStarted_, readEnded_, lastAsked_;
    unsigned long long reads_ = 0;  // ended so far
    bool wanted_ = false;           // a request waits for a read
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace web
