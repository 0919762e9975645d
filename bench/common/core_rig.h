// What the benchmarks that drive a station core over simulated hosts share:
// a host of loggers with steady readings, and waiting until the core has
// handled what was posted to it.
#pragma once

#include "acquisition/messages.h"
#include "hostsim/hostsim.h"
#include "platform/message_box.h"
#include "station/core/station_core.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace bench_station {

// `loggers` loggers numbered 1.. that keep no records of their own, channel 1
// steady at 20.0 + k % 10; at the wire's pace of 9600 baud if `paced`.
inline hostsim::HostConfig steadyHost(int loggers, bool paced = false) {
    hostsim::HostConfig c;
    c.autoRecord = false;
    c.timing.pace9600 = paced;
    for (int k = 0; k < loggers; ++k) {
        hostsim::LoggerConfig l;
        l.number = k + 1;
        l.channel1 = hostsim::Generator::constant(20.0 + k % 10);
        c.loggers.push_back(l);
    }
    return c;
}

// Runs the event loop until every message posted so far was handled: the
// test message, posted last, shows its box once the ones before it are done.
// `poll` is the sleep between two looks.
inline void drain(station::core::StationCore& core, platform::ScriptedMessageBoxes& boxes,
                  std::chrono::milliseconds poll) {
    boxes.clear();
    core.post(acquisition::MSG_TEST);
    while (boxes.texts().empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace bench_station
