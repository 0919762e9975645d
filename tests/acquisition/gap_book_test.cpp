// Which minutes were due: the record schedule a device's reads leave and the
// stretches of a gap that the memory lacks although a record was due.
#include "acquisition/gap_book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using acquisition::lostStretches;
using acquisition::RecordSchedule;
using acquisition::Stretch;
using acquisition::Unwatched;
using R = RecordSchedule::Reading;

constexpr std::time_t kMinute = 60;
constexpr std::time_t kT = 1'798'000'020 / kMinute * kMinute;  // any whole minute

std::time_t m(int minutes) { return kT + minutes * kMinute; }

// A read every 20 s from `from` to `to` (minutes) seeing `interval`.
void reads(RecordSchedule& s, int from, int to, int interval) {
    for (std::time_t t = m(from) + 10; t < m(to); t += 20) s.observe(t, interval, {});
}

struct Case {
    const char* name;
    void (*schedule)(RecordSchedule&);
    std::vector<int> held;  // minutes
    int from, to;           // the gap
    Unwatched unwatched;
    std::vector<std::pair<int, int>> lost;
};

void none(RecordSchedule&) {}
void every5(RecordSchedule& s) { reads(s, -20, 20, 5); }
void every1(RecordSchedule& s) { reads(s, -20, 20, 1); }
void shortenedAt3(RecordSchedule& s) {
    reads(s, -20, 3, 10);
    reads(s, 3, 20, 1);
}
void alarmEndsAt3(RecordSchedule& s) {
    reads(s, -20, 3, 1);
    reads(s, 3, 20, 5);
}
void clockSkips(RecordSchedule& s) {
    reads(s, -20, 20, 1);
    s.skip(m(1) + 5, m(4) + 5);  // the host clock moved from 1:05 to 4:05
}

class Stretches : public ::testing::TestWithParam<Case> {};

TEST_P(Stretches, AreTheDueMinutesTheMemoryLacks) {
    const Case& c = GetParam();
    RecordSchedule s;
    c.schedule(s);
    std::vector<std::time_t> held;
    for (int h : c.held) held.push_back(m(h));
    std::vector<Stretch> want;
    for (auto [a, b] : c.lost) want.push_back({m(a), m(b)});
    EXPECT_EQ(lostStretches(s, held, m(c.from), m(c.to), c.unwatched), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Stretches,
    ::testing::Values(
        Case{"every_five_all_held", every5, {0, 5, 10}, 1, 9, {5, 5}, {}},
        Case{"every_minute_four_missing", every1, {0, 5}, 1, 4, {1, 1}, {{1, 4}}},
        Case{"every_minute_tail_without_a_later_record", every1, {0, 1, 2}, 1, 5, {1, 1}, {{3, 5}}},
        Case{"shortened_ten_to_one_nothing_before_due", shortenedAt3, {-5, 4}, -4, 3, {1, 1}, {}},
        Case{"alarm_ended_normal_record_within_five", alarmEndsAt3, {2, 3, 7}, 3, 6, {1, 5}, {}},
        Case{"host_clock_moved_on", clockSkips, {0, 1, 4}, 2, 3, {1, 1}, {}},
        Case{"unwatched_longer_interval_hides_nothing_it_knows", none, {0, 6}, 1, 5, {1, 5}, {{5, 5}}},
        Case{"unwatched_within_the_longer_interval", none, {0, 5}, 1, 4, {1, 5}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordSchedule, DueAndGapTestsTakeTheShorterIntervalAcrossAChange) {
    RecordSchedule s;
    reads(s, -20, 3, 1);  // in alarm up to a read at 2:50
    reads(s, 3, 20, 5);   // normal from a read at 3:10 on
    // The record after 2 was due at 3: the change may have come after it.
    EXPECT_EQ(s.dueAfter(m(2), m(10), R::Shorter, {1, 5}), m(3));
    EXPECT_EQ(s.dueAfter(m(2), m(10), R::Longer, {1, 5}), m(7));
    // Well after the change only the normal interval holds.
    EXPECT_EQ(s.dueAfter(m(5), m(20), R::Shorter, {1, 5}), m(10));
    // None due up to the limit.
    EXPECT_EQ(s.dueAfter(m(5), m(8), R::Shorter, {1, 5}), m(9));
}

TEST(RecordSchedule, LimitsInForceAtEachMinute) {
    RecordSchedule s;
    s.observe(m(0) + 10, 1, {1, 0, 0, 40, 0, 0});
    s.observe(m(5) + 10, 1, {1, 0, 0, 30, 0, 0});
    EXPECT_EQ(s.limitsAt(m(-3)).upper1, 40) << "before the first read: the first limits seen";
    EXPECT_EQ(s.limitsAt(m(4)).upper1, 40);
    EXPECT_EQ(s.limitsAt(m(6)).upper1, 30);
    s.forgetBefore(m(6));
    EXPECT_EQ(s.entries(), 1u);
    EXPECT_EQ(s.limitsAt(m(7)).upper1, 30);
}

}  // namespace
