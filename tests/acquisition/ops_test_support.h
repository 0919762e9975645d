// For the tests of the search, settings and download handlers: the
// acquisition thread over the real libloggerbus.so, simulated hosts on
// pseudo-terminals, the private MariaDB, and the line table filled by the
// station's own configuration load from rows the test writes.
#pragma once

#include "acquisition/acquisition_thread.h"
#include "acquisition/library_bus.h"

#include "support/hostsim_configs.h"
#include "support/library_bus.h"
#include "support/station_rows.h"

#include "acquisition/messages.h"
#include "station/core/configuration_load.h"

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/schema.h"
#include "store/session.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace opstest {

using test_support::libraryBus;

using test_support::hostConfig;
using test_support::logger;

class Operations : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(libraryBus().available()) << "libloggerbus.so must be built beside the tests";
        ASSERT_NO_FATAL_FAILURE(test_support::freshStation(db_, boxes_));
        thread_ = std::make_unique<acquisition::CMyThread>(table_, state_, locks_, libraryBus());
        acquisition::CMyThread::Pauses p;
        p.searchPoll = std::chrono::milliseconds(50);
        p.smsBetweenWrites = std::chrono::milliseconds(50);
        p.afterDownload = std::chrono::milliseconds(10);
        thread_->setPauses(p);
    }
    void TearDown() override {
        thread_.reset();
        // Whatever the line flags say: the next test opens the same ports.
        for (auto& [port, host] : hosts_) libraryBus().closeCom(port);
        hosts_.clear();
        platform::setClock(nullptr);
        platform::setMessageBoxes(nullptr);
        store::clearAccount();
    }

    hostsim::Host& startHost(int port, hostsim::HostConfig c) {
        auto host = std::make_unique<hostsim::Host>(std::move(c), platform::portDirectory(), port);
        EXPECT_TRUE(host->ok()) << host->error();
        hostsim::Host& h = *host;
        hosts_[port] = std::move(host);
        return h;
    }

    // The configuration load over the rows written so far, then 1178.
    void load() {
        reload();
        handle(platform::Message(acquisition::MSG_OPEN_PORTS));
    }
    // The window's reload: the slots anew, the ports as they are.
    void reload() { station::core::loadConfiguration(db_, table_, platform::clock().now()); }
    void handle(const platform::Message& m) { thread_->handle(m); }
    void handle(int id, std::int64_t w = 0, std::int64_t l = 0) { handle(platform::Message(id, w, l)); }

    acquisition::DeviceSlot slot(int line, int device) { return table_.device({line, device}); }
    acquisition::LineSlot lineSlot(int line) {
        return table_.read(
            [&](const acquisition::LineTableData& t) { return t.lines[static_cast<std::size_t>(line)]; });
    }
    store::Row deviceRow(int lineId, int number) {
        return db_
            .query("select * from Clemvordevicetable where LineID=" + std::to_string(lineId) +
                   " and DeviceNumber=" + std::to_string(number) + ";")
            .first();
    }
    int count(const std::string& sql) { return db_.query(sql).first().toInt(0); }
    static std::size_t exchanges(const hostsim::Host& h, hostsim::Command c, int reg = -1) {
        std::size_t n = 0;
        for (const auto& e : h.exchanges())
            if (e.command == c && e.addressed && (reg < 0 || e.reg == reg)) ++n;
        return n;
    }

    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    acquisition::LineTable table_;
    acquisition::AcquisitionState state_;
    acquisition::BusLocks locks_;
    std::unique_ptr<acquisition::CMyThread> thread_;
    std::map<int, std::unique_ptr<hostsim::Host>> hosts_;
};

}  // namespace opstest
