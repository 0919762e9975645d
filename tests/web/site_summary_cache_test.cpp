// The background reads behind the sites overview: when a request waits, when
// it is answered from the stored read, when reads go on and when they stop.
#include "web/site_summary_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = web::SiteSummaryCache::Clock;

// A reader whose every read is told apart: read N answers one site "rN"
// with N devices, and the start of each read is kept.
class CountingReader {
public:
    explicit CountingReader(Clock::duration takes = 0ms) : takes_(takes) {}

    // The returned function keeps a pointer to this object, so each test declares its
    // CountingReader before the cache, which is then destroyed first.
    web::SiteSummaryCache::Reader reader() {
        return [this]() -> std::optional<web::SiteSummaries> {
            std::size_t n;
            {
                // The lock covers the count and the start time only. Held through the sleep below,
                // it would block reads() and starts() until the read ended.
                std::lock_guard<std::mutex> lock(mutex_);
                starts_.push_back(Clock::now());
                n = starts_.size();
            }
            if (takes_ > 0ms) std::this_thread::sleep_for(takes_);
            // A failing read has already taken its number, so the read after one failure is "r2",
            // not "r1".
            if (failing_) return std::nullopt;
            return web::SiteSummaries{{"r" + std::to_string(n), n, 0, "", 1}};
        };
    }
    std::vector<Clock::time_point> starts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_;
    }
    std::size_t reads() { return starts().size(); }
    // Atomic because the test changes it while reads may run on another thread.
    std::atomic<bool> failing_{false};

private:
    Clock::duration takes_;
    std::mutex mutex_;
    std::vector<Clock::time_point> starts_;
};

// A missing answer and a list without exactly one site both give "nothing".
std::string answered(const std::optional<web::SiteSummaries>& s) {
    return s && s->size() == 1 ? s->front().name : "nothing";
}

// Waits up to ten seconds for `done`.
template <class F>
bool waitFor(F done) {
    for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(5ms))
        if (done()) return true;
    // One last look, for a condition that came true during the final sleep.
    return done();
}

// In order: the pause between background reads, the age up to which a stored read still answers,
// and how long reads go on after a request. An hour each leaves requests as the only cause of
// reads within a test.
constexpr web::SiteSummaryCache::Timing kNoBackground{1h, 1h, 1h};

TEST(SiteSummaryCache, NothingIsReadBeforeTheFirstRequestWhichWaitsForARead) {
    CountingReader reader(30ms);
    // With a pause of 1 ms, a cache that read unasked would be caught within the 50 ms below.
    web::SiteSummaryCache cache(reader.reader(), {1ms, 1h, 1h});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(reader.reads(), 0u) << "nobody asked yet";
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(answered(cache.current()), "r1");
    // At least one, not exactly one: the next background read may have begun already.
    ASSERT_GE(reader.reads(), 1u);
    EXPECT_GE(reader.starts().front(), asked);
}

TEST(SiteSummaryCache, AFreshReadAnswersWithoutReadingAgain) {
    CountingReader reader(20ms);
    web::SiteSummaryCache cache(reader.reader(), kNoBackground);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(answered(cache.current()), "r1") << i;
    EXPECT_EQ(reader.reads(), 1u);
}

TEST(SiteSummaryCache, AnOldReadMakesTheRequestWaitForANewOne) {
    CountingReader reader;
    // The background pause is an hour, so a second read can come only from the request. The 80 ms
    // sleep is twice the 40 ms a read may be old.
    web::SiteSummaryCache cache(reader.reader(), {1h, 40ms, 1h});
    EXPECT_EQ(answered(cache.current()), "r1");
    std::this_thread::sleep_for(80ms);
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(answered(cache.current()), "r2");
    ASSERT_EQ(reader.reads(), 2u);
    EXPECT_GE(reader.starts()[1], asked) << "the answer is a read begun after the request";
}

TEST(SiteSummaryCache, ReadsGoOnWhileWatchedAndStopWhenNobodyAsks) {
    CountingReader reader;
    const auto watchedFor = 150ms;
    web::SiteSummaryCache cache(reader.reader(), {5ms, 1h, watchedFor});
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(answered(cache.current()), "r1");
    // Three starts mean the second read has ended and replaced "r1", if reads run one after
    // another.
    ASSERT_TRUE(waitFor([&] { return reader.reads() >= 3; })) << "reads in the background";
    // The next answer is one of those later reads, given at once.
    EXPECT_NE(answered(cache.current()), "r1");
    const Clock::time_point lastAsked = Clock::now();
    // Sleeps 550 ms, while the loop below allows starts only up to 350 ms after the last request
    // (150 watched, 200 for a slow machine). A read in the remaining 200 ms would show that
    // reading never stopped.
    std::this_thread::sleep_for(watchedFor + 400ms);
    const std::size_t reads = reader.reads();
    for (Clock::time_point start : reader.starts())
        EXPECT_LT(start, lastAsked + watchedFor + 200ms) << "a read long after the last request";
    EXPECT_GT(reads, 3u);
    EXPECT_GE(reader.starts().front(), asked);
}

TEST(SiteSummaryCache, AFailedReadIsReportedAndTheNextRequestReadsAgain) {
    CountingReader reader;
    web::SiteSummaryCache cache(reader.reader(), kNoBackground);
    reader.failing_ = true;
    EXPECT_EQ(answered(cache.current()), "nothing");
    reader.failing_ = false;
    // The failed read was number 1. The second request gets read 2, and the third gets it again
    // from the store.
    EXPECT_EQ(answered(cache.current()), "r2") << "a failure is not kept as an answer";
    EXPECT_EQ(answered(cache.current()), "r2");
}

TEST(SiteSummaryCache, StopReleasesAWaitingRequestWhileTheReadStillRuns) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> reading{false};
    web::SiteSummaryCache cache(
        [&]() -> std::optional<web::SiteSummaries> {
            // Set before blocking, so the test can tell that the read has really begun before it
            // calls stop().
            reading = true;
            released.wait();
            return web::SiteSummaries{};
        },
        kNoBackground);
    auto request = std::async(std::launch::async, [&] { return cache.current(); });
    ASSERT_TRUE(waitFor([&] { return reading.load(); }));
    auto stopping = std::async(std::launch::async, [&] { cache.stop(); });
    ASSERT_EQ(request.wait_for(10s), std::future_status::ready) << "the request still waits for the read";
    // Tests the optional, not the list: the blocked read would give an empty list, which counts as
    // an answer.
    EXPECT_FALSE(request.get());
    EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout) << "stop waits for the read to end";
    // Until this the reader cannot return, and stop() with it; the future from std::async would
    // also block in its destructor.
    release.set_value();
    EXPECT_EQ(stopping.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(cache.current()) << "nothing after stop";
}

}  // namespace
