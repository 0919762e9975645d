// The monitoring watch on its own: when values count as stale, what keeps
// the station from reading and since when, and when that sounds, on the
// fake clock.
#include "station/core/monitoring.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

using namespace station::core;
using namespace std::chrono_literals;

TEST(Staleness, TwoIntervalsOfRecordOrScan) {
    struct Case {
        int recordMinutes, scanMs;
        std::int64_t staleAfter;
    } cases[] = {
        {1, 30000, 120},                    // two record intervals
        {5, 30000, 600},  {0, 10000, 120},  // an unset interval counts as one minute
        {1, 330000, 660},                   // passes slower than the records: two passes
        {-3, 0, 120},
    };
    for (const Case& c : cases)
        EXPECT_EQ(staleAfterSeconds(c.recordMinutes, c.scanMs), c.staleAfter)
            << c.recordMinutes << " " << c.scanMs;
}

TEST(Staleness, AgeOfTheLastReading) {
    const std::time_t now = 1'800'000'000;
    EXPECT_EQ(readingAge(0, now, 120), (ReadingAge{Freshness::NotRead, 0}));
    EXPECT_EQ(readingAge(now - 120, now, 120), (ReadingAge{Freshness::Fresh, 120}));
    EXPECT_EQ(readingAge(now - 121, now, 120), (ReadingAge{Freshness::Stale, 121}));
    EXPECT_EQ(readingAge(now + 5, now, 120), (ReadingAge{Freshness::Fresh, 0}));  // clock set back
    EXPECT_EQ(ageText(59), "刚刚");
    EXPECT_EQ(ageText(125), "2分钟前");
    EXPECT_EQ(ageText(3600 + 59 * 60), "1小时前");
    EXPECT_EQ(ageText(7200), "2小时前");
    EXPECT_EQ(ageText(3 * 86400), "3天前");
}

class Watch : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setClock(&clock_);
        watch_.restart(clock_.now());
        in_.lines.push_back({0, 1, 3, "一号线", false, 0});
        in_.devices.push_back({0, 1, 5, "冷库一", clock_.now(), 120, false});
        in_.devices.push_back({0, 1, 6, "冷库二", clock_.now(), 120, false});
    }
    void TearDown() override { platform::setClock(nullptr); }

    MonitoringUpdate tick(std::chrono::seconds step, unsigned delay = 5) {
        clock_.advance(step);
        return watch_.update(in_, clock_.now(), delay);
    }
    // A reading of every device now.
    void readAll() {
        for (MonitoringInput::Device& d : in_.devices) d.lastReadTime = clock_.now();
    }

    platform::FakeClock clock_;
    MonitoringWatch watch_;
    MonitoringInput in_;
};

TEST_F(Watch, DatabaseAwaySoundsAfterTheDelayOnceThenAgainEveryMinute) {
    EXPECT_TRUE(watch_.current().empty());
    const std::time_t down = clock_.now() + 1;
    in_.databaseDownSince = down;
    MonitoringUpdate u = tick(1s);
    ASSERT_EQ(u.started.size(), 1u);
    EXPECT_EQ(u.started[0].kind, ProblemKind::Database);
    EXPECT_EQ(u.started[0].since, down);
    EXPECT_EQ(u.started[0].what(), "数据库无法连接");
    EXPECT_TRUE(u.raised.empty());
    // The devices go stale behind it: they are not named beside it.
    u = tick(299s);
    EXPECT_TRUE(u.raised.empty());
    ASSERT_EQ(watch_.current().size(), 1u);
    u = tick(1s);  // five minutes since it went
    ASSERT_EQ(u.raised.size(), 1u);
    EXPECT_FALSE(u.soundAgain);
    EXPECT_TRUE(watch_.anyUnacknowledged());
    EXPECT_FALSE(tick(59s).soundAgain);
    EXPECT_TRUE(tick(1s).soundAgain);
    EXPECT_TRUE(tick(1s).raised.empty());  // raised once

    EXPECT_EQ(watch_.acknowledgeAll(), 1);
    EXPECT_FALSE(watch_.anyUnacknowledged());
    EXPECT_FALSE(tick(120s).soundAgain);     // acknowledged: silent while it lasts
    EXPECT_EQ(watch_.current().size(), 1u);  // but still shown

    in_.databaseDownSince = 0;
    readAll();
    u = tick(1s);
    ASSERT_EQ(u.ended.size(), 1u);
    EXPECT_TRUE(watch_.current().empty());
}

TEST_F(Watch, TheDelayIsTheOperatorsAndZeroSwitchesItOff) {
    in_.databaseDownSince = clock_.now();
    for (unsigned delay : {0u, 1u}) {
        SCOPED_TRACE(delay);
        MonitoringWatch w(clock_.now());
        EXPECT_TRUE(w.update(in_, clock_.now() + 59, delay).raised.empty());
        EXPECT_EQ(w.update(in_, clock_.now() + 60, delay).raised.size(), delay == 0 ? 0u : 1u);
        EXPECT_EQ(w.update(in_, clock_.now() + 3600, delay).raised.size(), 0u);
        EXPECT_EQ(w.current().size(), 1u);  // shown either way
    }
}

TEST_F(Watch, ALoggerThatStopsAnsweringGoesStaleThenSounds) {
    MonitoringUpdate u = tick(100s);
    EXPECT_TRUE(u.started.empty());
    in_.devices[0].lastReadTime = clock_.now();  // only device 6 stays silent
    u = tick(21s);                               // 121 s since its reading
    ASSERT_EQ(u.started.size(), 1u);
    EXPECT_EQ(u.started[0].kind, ProblemKind::Device);
    EXPECT_EQ(u.started[0].what(), "设备 1006 冷库二 无读数");
    EXPECT_NE(u.started[0].text().find("最后读数"), std::string::npos);
    in_.devices[1].noAnswer = true;
    EXPECT_TRUE(tick(1s).started.empty());  // the same condition
    EXPECT_EQ(watch_.current()[0].what(), "设备 1006 冷库二 无应答");
    in_.devices[0].lastReadTime = clock_.now() + 298;
    u = tick(298s);
    EXPECT_TRUE(u.raised.empty());
    u = tick(1s);  // five minutes since it was found
    ASSERT_EQ(u.raised.size(), 1u);
    EXPECT_EQ(u.raised[0].number, 6);

    // It answers again before anybody acknowledged: over, but the alarm
    // waits for its acknowledgement.
    in_.devices[1].noAnswer = false;
    readAll();
    u = tick(1s);
    ASSERT_EQ(u.ended.size(), 1u);
    EXPECT_TRUE(watch_.current().empty());
    ASSERT_EQ(watch_.unacknowledged().size(), 1u);
    EXPECT_FALSE(tick(100s).soundAgain);  // over: no sound
    EXPECT_EQ(watch_.acknowledgeAll(), 1);
    EXPECT_TRUE(watch_.unacknowledged().empty());
}

TEST_F(Watch, AGoneLineStandsForItsDevicesAndNeverReadDevicesCountFromTheStart) {
    // Closed and reopened within its grace (one logger went silent): no
    // condition of the line.
    in_.lines[0].grace = 40;
    in_.lines[0].gone = true;
    EXPECT_TRUE(tick(1s).started.empty());
    EXPECT_TRUE(tick(38s).started.empty());
    in_.lines[0].gone = false;
    EXPECT_TRUE(tick(1s).started.empty());
    in_.lines[0].gone = true;
    const std::time_t goneFrom = clock_.now() + 1;
    EXPECT_TRUE(tick(1s).started.empty());
    MonitoringUpdate u = tick(40s);
    ASSERT_EQ(u.started.size(), 1u);
    EXPECT_EQ(u.started[0].since, goneFrom) << "since it went, not since it counted";
    EXPECT_EQ(u.started[0].what(), "线路1 一号线(COM3) 断开");
    EXPECT_TRUE(tick(600s).started.empty());  // its devices are stale, not named

    // A second line whose device was never read.
    in_.lines.push_back({1, 2, 4, "二号线", false, 0});
    in_.devices.push_back({1, 2, 1, "药品库", 0, 120, false});
    u = tick(1s);
    ASSERT_EQ(u.started.size(), 1u);  // started 602 s ago, stale after 120
    EXPECT_EQ(u.started[0].number, 1);
    EXPECT_NE(u.started[0].text().find("尚未读到"), std::string::npos);
    EXPECT_EQ(watch_.current().front().kind, ProblemKind::Line);  // lines before devices
}

TEST_F(Watch, TheBannerNamesTheFirstThreeAndCountsTheRest) {
    EXPECT_EQ(monitoringBannerText(watch_.current()), "");
    in_.lines[0].gone = true;
    for (int n = 0; n < 4; ++n) {
        in_.lines.push_back({n + 1, n + 2, n + 4, "线" + std::to_string(n + 2), true, 0});
    }
    tick(1s);
    const std::string text = monitoringBannerText(watch_.current());
    EXPECT_EQ(text.rfind("无法读取或保存数据：线路1 一号线(COM3) 断开（自 ", 0), 0u) << text;
    EXPECT_NE(text.find("；线路2 线2(COM4) 断开"), std::string::npos) << text;
    EXPECT_EQ(text.find("线路4 "), std::string::npos) << "only the first three";
    EXPECT_NE(text.find(" 等共 5 项"), std::string::npos) << text;
}

TEST(MonitoringInputOf, TheTableAndTheSharedState) {
    acquisition::LineTableData t;
    acquisition::AcquisitionState state;
    t.lineCount = 2;
    t.lines[0].lineId = 1;
    t.lines[0].port = 3;
    t.lines[0].portOpen = 1;
    t.lines[0].recordNormal = 5;
    t.lines[0].deviceCount = 1;
    t.lines[0].devices[0].number = 7;
    t.lines[0].devices[0].deviceLineId = 1;
    t.lines[0].devices[0].status = acquisition::DeviceStatus::NoAnswer;
    t.lines[1].lineId = acquisition::kWebServiceLineId;  // switched off: not watched
    t.lines[1].deviceCount = 1;
    t.lines[1].devices[0].number = 9;
    state.lineDisconnected[0].disconnected.store(1);
    state.databaseDownSince.store(42);
    MonitoringInput in = monitoringInput(t, state, 30000);
    EXPECT_EQ(in.databaseDownSince, 42);
    ASSERT_EQ(in.lines.size(), 1u);
    EXPECT_TRUE(in.lines[0].gone);
    ASSERT_EQ(in.devices.size(), 1u);
    EXPECT_EQ(in.devices[0].staleAfter, 600);
    EXPECT_EQ(in.lines[0].grace, 40) << "a scan pass and ten seconds";
    EXPECT_TRUE(in.devices[0].noAnswer);
    state.lineDisconnected[0].disconnected.store(0);
    t.lines[1].portOpen = 1;
    in = monitoringInput(t, state, 30000);
    EXPECT_FALSE(in.lines[0].gone);
    EXPECT_EQ(in.devices.size(), 2u);
}

}  // namespace
