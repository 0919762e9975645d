/*
 * Checks state that several threads share: the table of latest readings and its byte layout, the
 * busy texts, the parsing of logger times, the bus locks and the line table. The first tests call
 * plain functions and compare results. The lock and line table tests start real threads and look
 * for a run that overlaps another or a snapshot that mixes two writes. They join their threads
 * before looking at the final state.
 */
#include "acquisition/shared_state.h"
#include "acquisition/bus_lock.h"
#include "acquisition/line_table.h"
#include "acquisition/record_step.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(LatestReadings, EntryBytesOfARecordAt20140917_1025) {
    // The year byte counts from 1980, so 2014 is 34. The number goes low byte first, while the two
    // tenths values go high byte first.
    auto r = acquisition::makeLatestReading(5, 2014, 9, 17, 10, 25, 21.3f, -20.0f);
    auto bytes = acquisition::latestReadingBytes(r);
    std::vector<int> got(bytes.begin(), bytes.end());
    // number 5 (int32), date 34 9 17 10 25, 213 = 0x00D5, -200 = 0xFF38.
    EXPECT_EQ(got, (std::vector<int>{5, 0, 0, 0, 34, 9, 17, 10, 25, 0x00, 0xD5, 0xFF, 0x38}));
}

TEST(LatestReadings, TenthsOfLibraryValuesAreExact) {
    for (int tenths = -400; tenths <= 1000; ++tenths) {
        // Dividing in double and then narrowing gives the float nearest to each tenth. Many tenths
        // have no exact float: 21.3f is slightly below 21.3, so cutting off 21.3f * 10 in double
        // would give 212, and the conversion has to round to reach 213.
        float value = static_cast<float>(tenths / 10.0);
        auto r = acquisition::makeLatestReading(1, 2014, 1, 1, 0, 0, value, value);
        ASSERT_EQ(r.tenths1, tenths) << value;
    }
    EXPECT_EQ(acquisition::makeLatestReading(1, 2014, 1, 1, 0, 0, 1000.0f, 0).tenths1, 10000);
}

TEST(LatestReadings, TakeReadsAndClearsOneEntry) {
    acquisition::LatestReadings readings;
    auto r = acquisition::makeLatestReading(7, 2014, 9, 17, 10, 25, 1.0f, 2.0f);
    readings.set(7, r);
    readings.set(1000, r);  // out of range: ignored
    readings.set(-1, r);
    EXPECT_EQ(readings.get(7), r);
    EXPECT_EQ(readings.take(7), r);
    // Number 0 marks an empty entry; taking entry 7 leaves it so, and an index out of range reads
    // the same way.
    EXPECT_EQ(readings.get(7).number, 0);
    EXPECT_EQ(readings.get(1000).number, 0);
}

TEST(BusyState, TextsWithAndWithoutDots) {
    EXPECT_STREQ(acquisition::busyStateFormat(0), "空闲");
    EXPECT_STREQ(acquisition::busyStateFormat(101), "检测设备中%s ");
    EXPECT_STREQ(acquisition::busyStateFormat(103), "获取设备设置参数%s");
    EXPECT_STREQ(acquisition::busyStateFormat(107), "正在获取线路设置信息%s ");
    // A code without a text gives a null pointer, so a caller has to test it before formatting.
    EXPECT_EQ(acquisition::busyStateFormat(108), nullptr);
    EXPECT_EQ(acquisition::busyStateText(101), "检测设备中");
    EXPECT_EQ(acquisition::busyStateText(106), "正在扫描设备");
}

TEST(RecordTime, LoggerTextsWithAndWithoutSeconds) {
    struct Case {
        const char* text;
        bool ok;
        platform::LocalTime t;
    } cases[] = {
        {"2014-09-17 10:25", true, {2014, 9, 17, 10, 25, 0}},
        {"2014-09-17 10:25:41", true, {2014, 9, 17, 10, 25, 41}},
        {"2014-9-7 8:05", true, {2014, 9, 7, 8, 5, 0}},
        {"0000-00-00 00:00", true, {0, 0, 0, 0, 0, 0}},  // parses; the storer refuses it
        {"2014-09-17", false, {}},
        {"", false, {}},
        {"garbage", false, {}},
        {"2014/09/17 10:25", false, {}},
    };
    for (const Case& c : cases) {
        auto t = acquisition::parseRecordTime(c.text);
        EXPECT_EQ(t.has_value(), c.ok) << c.text;
        if (t && c.ok) {
            EXPECT_EQ(*t, c.t) << c.text;
        }
    }
}

TEST(BusLocks, ExclusiveRunWaitsForEitherHandlerLock) {
    for (int which = 0; which < 2; ++which) {
        acquisition::BusLocks locks;
        acquisition::BusLock& held = which == 0 ? locks.a : locks.b;
        held.acquire();
        std::atomic<bool> ran{false};
        std::thread dialog([&] { locks.runExclusive([&] { ran = true; }); });
        // The pause gives the thread time to reach the lock. A late start cannot fail the test, as
        // ran stays false either way.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(ran.load()) << "must wait while lock " << which << " is held";
        held.release();
        dialog.join();
        EXPECT_TRUE(ran.load());
        EXPECT_TRUE(locks.a.isFree());
        EXPECT_TRUE(locks.b.isFree());
    }
}

TEST(BusLocks, AutoResetLetsOneWaiterThroughPerRelease) {
    acquisition::BusLock lock;
    EXPECT_TRUE(lock.tryAcquire());
    // The lock is not recursive: the thread that holds it is refused as well. It stays held here,
    // so the four threads below queue up until the release after the loop.
    EXPECT_FALSE(lock.tryAcquire());
    std::atomic<int> inside{0}, maxInside{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            lock.acquire();
            int now = ++inside;
            int prev = maxInside.load();
            // Raises maxInside to now unless another thread has stored a larger value; a failed
            // exchange reloads prev for the next comparison.
            while (now > prev && !maxInside.compare_exchange_weak(prev, now)) {
            }
            std::this_thread::sleep_for(5ms);
            --inside;
            lock.release();
        });
    lock.release();
    for (auto& t : threads) t.join();
    EXPECT_EQ(maxInside.load(), 1);
    EXPECT_TRUE(lock.isFree());
}

TEST(LineTable, ConcurrentWritersAndSnapshotReadersSeeWholeValues) {
    acquisition::LineTable table;
    table.write([](acquisition::LineTableData& t) {
        t.lineCount = 1;
        t.lines[0].deviceCount = 1;
        t.lines[0].devices[0].number = 1;
    });
    std::atomic<bool> stop{false}, reading{false};
    std::thread writer([&] {
        // On a loaded machine the writes could all be over before the
        // reader looks even once.
        while (!reading.load()) std::this_thread::yield();
        for (int i = 0; i < 20000; ++i)
            table.write([&](acquisition::LineTableData& t) {
                auto& d = t.lines[0].devices[0];
                // All three fields carry the same i, so a snapshot taken halfway through a write
                // would show two different numbers. Floats hold whole numbers up to 2^24 exactly,
                // well above 19999.
                d.value1 = static_cast<float>(i);
                d.value2 = static_cast<float>(i);
                d.deviceName = std::to_string(i);
            });
        stop = true;
    });
    int checks = 0;
    reading = true;
    do {
        auto d = table.device({0, 0});
        ASSERT_EQ(d.value1, d.value2);
        // Before the first write the name is still empty and has no number to compare.
        if (!d.deviceName.empty()) {
            ASSERT_EQ(std::to_string(static_cast<int>(d.value1)), d.deviceName);
        }
        ++checks;
    } while (!stop.load());
    writer.join();
    std::printf("%d snapshots taken during the writes\n", checks);
    EXPECT_EQ(table.device({0, 999}).number, 0) << "out of range gives an empty slot";
}

}  // namespace
