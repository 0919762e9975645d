/*
 * Converts between time_t and local calendar fields, and hands callers one process-wide clock.
 * clock() gives the pointer stored by setClock(), or a static system clock while that pointer is
 * null. Both clocks' setSystemTime() go through fromLocalTime(), so they read the fields in the
 * same way.
 */
#include "clock.h"

#include <time.h>

namespace platform {

LocalTime toLocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::time_t fromLocalTime(const LocalTime& lt) {
    std::tm tm{};
    tm.tm_year = lt.year - 1900;
    tm.tm_mon = lt.month - 1;
    tm.tm_mday = lt.day;
    tm.tm_hour = lt.hour;
    tm.tm_min = lt.minute;
    tm.tm_sec = lt.second;
    // With 0 here, a summer time in a zone with daylight saving would come out an hour off. mktime
    // also normalises the fields: 31 April becomes 1 May instead of failing.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::time_t SystemClock::now() const { return std::time(nullptr); }

std::int64_t SystemClock::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool SystemClock::setSystemTime(const LocalTime& local) {
    std::time_t t = fromLocalTime(local);
    if (t == static_cast<std::time_t>(-1)) return false;
    timespec ts{t, 0};
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

FakeClock::FakeClock(std::time_t start) : ms_(static_cast<std::int64_t>(start) * 1000) {}

bool FakeClock::setSystemTime(const LocalTime& local) {
    {
        // The request is recorded before the refusal test, so refused attempts appear in
        // setRequests() too.
        std::lock_guard lock(mutex_);
        setRequests_.push_back(local);
    }
    if (refuse_.load()) return false;
    setLocal(local);
    return true;
}

std::vector<LocalTime> FakeClock::setRequests() const {
    std::lock_guard lock(mutex_);
    return setRequests_;
}

namespace {
SystemClock& systemClock() {
    static SystemClock c;
    return c;
}
std::atomic<Clock*> currentClock{nullptr};
}  // namespace

Clock& clock() {
    // The pointer isn't owned: an installed clock must outlive its use.
    Clock* c = currentClock.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

void setClock(Clock* c) { currentClock.store(c, std::memory_order_release); }

}  // namespace platform
