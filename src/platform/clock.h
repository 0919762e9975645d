// Time for the station: reading the local time, and setting the PC clock for
// the station link. Tests use FakeClock and never touch the machine's clock.
#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <vector>

namespace platform {

// Broken-down local time; month 1..12, full year.
struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

LocalTime toLocalTime(std::time_t t);
// mktime of the fields as local time (DST decided by the library); -1 when invalid.
std::time_t fromLocalTime(const LocalTime& lt);

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::time_t now() const = 0;
    // Milliseconds on the same scale as now(), for alarm delays measured finely.
    virtual std::int64_t nowMs() const = 0;
    // Sets the system's clock to the local time given; false when refused.
    virtual bool setSystemTime(const LocalTime& local) = 0;

    LocalTime localNow() const { return toLocalTime(now()); }
};

class SystemClock final : public Clock {
public:
    std::time_t now() const override;
    std::int64_t nowMs() const override;
    bool setSystemTime(const LocalTime& local) override;  // needs CAP_SYS_TIME
};

// A clock that stands still until told; thread-safe. Setting the system time
// records the request and succeeds unless refuseSet(true) was called.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::time_t start = 1410920700);  // 2014-09-17 02:25 UTC (10:25 in China)
    std::time_t now() const override { return static_cast<std::time_t>(ms_.load() / 1000); }
    std::int64_t nowMs() const override { return ms_.load(); }
    bool setSystemTime(const LocalTime& local) override;

    void set(std::time_t t) { ms_.store(static_cast<std::int64_t>(t) * 1000); }
    void setLocal(const LocalTime& local) { set(fromLocalTime(local)); }
    void advance(std::chrono::milliseconds d) { ms_.fetch_add(d.count()); }
    void refuseSet(bool refuse) { refuse_.store(refuse); }
    std::vector<LocalTime> setRequests() const;

private:
    std::atomic<std::int64_t> ms_;
    std::atomic<bool> refuse_{false};
    mutable std::mutex mutex_;
    std::vector<LocalTime> setRequests_;
};

// The process-wide clock; the system clock unless a test installs another.
Clock& clock();
void setClock(Clock* c);  // nullptr restores the system clock

}  // namespace platform
