// The line hosts the tests start: loggers with constant readings on a host
// that takes no records of its own (a test inserts those it needs).
#pragma once

#include "hostsim.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

inline hostsim::LoggerConfig logger(int number, double v1 = 25.0, double v2 = 60.0, std::string name = "") {
    hostsim::LoggerConfig l;
    l.number = number;
    l.name = std::move(name);
    l.channel1 = hostsim::Generator::constant(v1);
    l.channel2 = hostsim::Generator::constant(v2);
    return l;
}

inline hostsim::HostConfig hostConfig(std::vector<hostsim::LoggerConfig> loggers, int address = 1,
                                      std::chrono::milliseconds searchTime = std::chrono::milliseconds(400)) {
    hostsim::HostConfig c;
    c.address = address;
    c.autoRecord = false;
    c.timing.searchTime = searchTime;
    c.loggers = std::move(loggers);
    return c;
}

}  // namespace test_support
