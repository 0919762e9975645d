// Several lines at once: every port has its own lock, buffer and answers, so
// threads working different lines run side by side and never see each
// other's bytes, while callers on one line still take turns.
#include "loggerbus.h"

#include "failure.h"
#include "hostsim/hostsim.h"
#include "loggerbus/failure_print.h"
#include "platform/paths.h"
#include "transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using loggerbus::Failure;
using loggerbus::lastFailure;

namespace {

constexpr int kLines = 6;
constexpr int kLoggersPerLine = 4;

class ReaderEnvironment : public ::testing::Environment {
public:
    void SetUp() override { StartThread(); }
    void TearDown() override { EndThread(); }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new ReaderEnvironment);

// Line n (port n, address n) has loggers whose readings name the line and
// the logger: channel 1 = n + k / 10, channel 2 = -(n * 10 + k).
hostsim::HostConfig lineConfig(int line) {
    hostsim::HostConfig c;
    c.address = line;
    c.autoRecord = false;
    c.timing.pace9600 = true;
    for (int k = 0; k < kLoggersPerLine; ++k) {
        hostsim::LoggerConfig l;
        l.number = 10 + k;
        l.name = "line " + std::to_string(line) + " logger " + std::to_string(k);
        l.channel1 = hostsim::Generator::constant(line + k / 10.0);
        l.channel2 = hostsim::Generator::constant(-(line * 10 + k));
        c.loggers.push_back(l);
    }
    return c;
}

class Lines : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 1; n <= kLines; ++n) {
            hosts_.push_back(std::make_unique<hostsim::Host>(lineConfig(n), platform::portDirectory(), n));
            ASSERT_TRUE(hosts_.back()->ok()) << hosts_.back()->error();
            ASSERT_EQ(W_OpenCom(n), 1) << n;
        }
    }
    void TearDown() override {
        for (int n = 1; n <= kLines; ++n) W_CloseCom(n);
        hosts_.clear();
    }
    hostsim::Host& host(int line) { return *hosts_[static_cast<std::size_t>(line - 1)]; }

    std::vector<std::unique_ptr<hostsim::Host>> hosts_;
};

}  // namespace

TEST_F(Lines, ThreadsOnDifferentLinesGetTheirOwnAnswers) {
    // Two threads per line, every line at once, paced answers: each reading
    // must be the one of the logger asked, on the line asked.
    constexpr int kRounds = 6;
    std::atomic<int> wrong{0}, failed{0}, done{0};
    std::vector<std::thread> threads;
    for (int n = 1; n <= kLines; ++n) {
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, n, t] {
                for (int round = 0; round < kRounds; ++round) {
                    const int k = (round + t) % kLoggersPerLine;
                    float v[2] = {};
                    if (GetCurrentValue(n, n, k, v) != 9) {
                        ++failed;
                        continue;
                    }
                    if (v[0] != static_cast<float>(n + k / 10.0) || v[1] != static_cast<float>(-(n * 10 + k)))
                        ++wrong;
                    ++done;
                }
            });
        }
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(done.load(), kLines * 2 * kRounds);
    for (int n = 1; n <= kLines; ++n) {
        EXPECT_EQ(host(n).exchangeCount(), static_cast<std::size_t>(2 * kRounds)) << "line " << n;
        EXPECT_EQ(loggerbus::transport::lateByteFaults(n), 0u) << "line " << n;
    }
}

TEST_F(Lines, ASilentLineDoesNotHoldUpTheOthers) {
    // Line 1 never answers: its caller waits out the time limit. Meanwhile
    // the other lines answer, text and binary alike.
    host(1).addFault({hostsim::Fault::Silence, hostsim::Command::Any, -1, -1, -1});
    std::atomic<bool> silentDone{false};
    Failure silentWhy = Failure::None;
    std::thread silent([&] {
        float v[2] = {};
        EXPECT_EQ(GetCurrentValue(1, 1, 0, v), 0);
        silentWhy = lastFailure();
        silentDone = true;
    });
    ASSERT_TRUE(host(1).waitForExchanges(1, 5s));

    float v[2] = {};
    EXPECT_EQ(GetCurrentValue(2, 2, 1, v), 9);
    EXPECT_FLOAT_EQ(v[0], 2.1f);
    EXPECT_EQ(lastFailure(), Failure::None) << "each thread has its own failure reason";
    char clock[LOGGERBUS_CLOCK_TEXT_SIZE] = {};
    EXPECT_EQ(GetClock(3, 3, clock), 1);
    host(4).setPhone(10, "13800138004");
    std::vector<char> phones(LOGGERBUS_PHONE_LIST_SIZE, '\0');
    EXPECT_GT(GetPhoneNum(4, 4, phones.data()), 0);
    EXPECT_NE(std::string(phones.data(), phones.size()).find("TEL10:13800138004"), std::string::npos);
    EXPECT_FALSE(silentDone.load()) << "the other lines answered while line 1 still waited";

    silent.join();
    EXPECT_EQ(silentWhy, Failure::Timeout);
    host(1).clearFaults();
}

TEST_F(Lines, CallersOnOneLineTakeTurns) {
    // A multi-step operation (the clock: six writes) is not cut into by a
    // reading on the same line from another thread: the host sees the six
    // writes in a row.
    std::atomic<bool> go{false};
    std::thread reading([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 4; ++i) {
            float v[2] = {};
            EXPECT_EQ(GetCurrentValue(5, 5, 0, v), 9);
        }
    });
    host(5).clearExchanges();
    go = true;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SetClock(5, 5, 2014, 9, 5, 8, 7, i), 1);
    reading.join();
    auto log = host(5).exchanges();
    ASSERT_EQ(log.size(), 3u * 6u + 4u);
    int clockSets = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].command != hostsim::Command::WriteRegister || log[i].reg != 99) continue;
        ++clockSets;
        for (std::size_t j = 1; j < 6; ++j) {
            ASSERT_LT(i + j, log.size());
            EXPECT_EQ(log[i + j].command, hostsim::Command::WriteRegister)
                << "write " << j << " of a clock set";
            EXPECT_EQ(log[i + j].reg, static_cast<int>(99 + j));
        }
    }
    EXPECT_EQ(clockSets, 3);
}
