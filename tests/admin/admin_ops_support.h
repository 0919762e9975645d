// The line, device and group operations against the real thing: the station
// core over the real libloggerbus.so (one bound library for the whole test
// program, as the bus reader starts once per process), a simulated host on
// COM3 of the test's port directory and the private MariaDB.
#pragma once

#include "support/bus_station.h"
#include "support/fake_bus.h"
#include "support/hostsim_configs.h"
#include "support/library_bus.h"
#include "support/qt_app.h"
#include "support/station_rows.h"
#include "support/wait.h"

#include "acquisition/library_bus.h"
#include "station/core/station_core.h"

#include "admin/admin_context.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/audit.h"
#include "store/schema.h"
#include "store/tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace admin_ops_test {

inline constexpr int kPort = 3;
inline constexpr int kHostAddress = 1;

using test_support::libraryBus;

inline hostsim::LoggerConfig logger(int number, const std::string& name = "") {
    return test_support::logger(number, 5.0, 60.0, name);
}

class AdminOps : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::coreApp();
        ASSERT_NO_FATAL_FAILURE(test_support::freshBusStation(db_, boxes_));
        clearPortDirectory();
    }
    // Links a test made for further ports go with the test.
    static void clearPortDirectory() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(platform::portDirectory(), ec))
            std::filesystem::remove(e.path(), ec);
    }
    void TearDown() override {
        if (core_) core_->shutdown();
        core_.reset();
        host_.reset();
        clearPortDirectory();
        platform::setMessageBoxes(nullptr);
        store::clearAccount();
    }

    void startHost(std::vector<hostsim::LoggerConfig> loggers, int port = kPort) {
        const hostsim::HostConfig c =
            test_support::hostConfig(std::move(loggers), kHostAddress, std::chrono::milliseconds(300));
        host_ = std::make_unique<hostsim::Host>(c, platform::portDirectory(), port);
        ASSERT_TRUE(host_->ok()) << host_->error();
    }

    // The core with the lines of the database, its start-up messages done.
    void startCore() {
        core_ = test_support::libraryBusCore();
        core_->start();
    }

    // Waits until the line slot's port is open (after MSG_OPEN_PORTS).
    bool portOpen(int slot) {
        return test_support::waitFor([&] {
            return core_->lineTable().read([&](const acquisition::LineTableData& t) {
                return t.lines[static_cast<std::size_t>(slot)].portOpen != 0;
            });
        });
    }

    admin::AdminContext context(const std::string& user = "root") {
        return admin::AdminContext{core_->lineTable(), core_->state(),
                                   admin::DirectBus(core_->busLocks(), core_->bus()),
                                   [this](platform::Message m) { return core_->post(std::move(m)); }, user};
    }

    int count(const std::string& sql) { return static_cast<int>(db_.query(sql).rowCount()); }

    // The audit rows as "user|action|object|old|new", oldest first, without
    // the core's own start and stop rows.
    std::vector<std::string> auditRows() {
        std::vector<std::string> out;
        store::AuditRows rows = store::readAudit(db_, 0, 4102444800);
        for (const store::AuditRow& r : rows.rows)
            if (r.entry.action != store::audit::kStationStart && r.entry.action != store::audit::kStationStop)
                out.push_back(r.entry.user + "|" + r.entry.action + "|" + r.entry.object + "|" +
                              r.entry.oldValue + "|" + r.entry.newValue);
        return out;
    }

    // Runs f on the line table under its read lock.
    template <class F>
    auto read(F&& f) {
        return core_->lineTable().read(std::forward<F>(f));
    }

    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    std::unique_ptr<hostsim::Host> host_;
    std::unique_ptr<station::core::StationCore> core_;
};

}  // namespace admin_ops_test
