// End-to-end fixture: the library (linked in-process) against a simulated
// line host on a pty linked as COM1. The reader starts once per executable;
// every test gets a fresh host and opens the port anew.
#pragma once

#include "loggerbus.h"

#include "support/hostsim_configs.h"

#include "failure.h"
#include "hostsim/hostsim.h"
#include "loggerbus/failure_print.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <memory>

namespace bustest {

inline constexpr int kHostPort = 1;
inline constexpr int kHostAddr = 1;

class ReaderEnvironment : public ::testing::Environment {
public:
    void SetUp() override { StartThread(); }
    void TearDown() override { EndThread(); }
};

class HostLine : public ::testing::Test {
protected:
    static hostsim::HostConfig defaultConfig() {
        hostsim::HostConfig c;
        c.address = kHostAddr;
        c.timing.searchTime = std::chrono::milliseconds(400);
        c.timing.restartSilence = std::chrono::milliseconds(100);
        using test_support::logger;
        c.loggers = {logger(5, 25.3, 60.1, "cold room"), logger(9, -20.0, 45.5, "freezer"),
                     logger(12, 1000.0, 1000.0, "spare")};
        return c;
    }

    void SetUp() override { startHost(defaultConfig()); }

    void TearDown() override {
        W_CloseCom(kHostPort);
        host_.reset();
    }

    void startHost(const hostsim::HostConfig& config) {
        W_CloseCom(kHostPort);
        host_.reset();
        host_ = std::make_unique<hostsim::Host>(config, platform::portDirectory(), kHostPort);
        ASSERT_TRUE(host_->ok()) << host_->error();
        ASSERT_EQ(W_OpenCom(kHostPort), 1);
    }

    hostsim::Host& host() { return *host_; }

    // List position of a registered logger (the station's deviceid).
    int position(int number) {
        auto l = host_->logger(number);
        return l ? l->listPosition : -1;
    }

    std::unique_ptr<hostsim::Host> host_;
};

}  // namespace bustest
