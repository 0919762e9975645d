// The scan pass with a worker per line: the station core with the real
// libloggerbus.so over two simulated hosts on two pseudo-terminals.
#include "acquisition/messages.h"
#include "station/core/station_core.h"
#include "support/bus_station.h"
#include "support/fake_bus.h"
#include "support/library_bus.h"
#include "support/log_capture.h"
#include "support/qt_app.h"
#include "support/station_rows.h"
#include "support/wait.h"

#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/sql_text.h"
#include "support/hostsim_configs.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;
using test_support::logger;

class ScanWorkers : public test_support::BusStationTest {
protected:
    void TearDown() override {
        if (core_) core_->shutdown();
        core_.reset();
        hosts_.clear();
        BusStationTest::TearDown();
    }

    // A host on port `port` and line `lineId` with its loggers numbered 1..,
    // registered at list positions 0.. with their last record just now
    // (no record due, no gap).
    hostsim::Host& line(int lineId, int port, std::vector<hostsim::LoggerConfig> loggers, int sqlRecord = 1) {
        test_support::insertLine(db_,
                                 {.lineId = lineId, .name = "线" + std::to_string(lineId), .port = port});
        const std::string now = store::formatDateTime(platform::toLocalTime(std::time(nullptr)));
        for (std::size_t k = 0; k < loggers.size(); ++k)
            test_support::insertDevice(db_, {.lineId = lineId,
                                             .number = loggers[k].number,
                                             .deviceid = static_cast<int>(k),
                                             .recordInter = 5,
                                             .downLastTime = now,
                                             .sqlRecord = sqlRecord});
        hosts_.push_back(std::make_unique<hostsim::Host>(test_support::hostConfig(std::move(loggers)),
                                                         platform::portDirectory(), port));
        EXPECT_TRUE(hosts_.back()->ok()) << hosts_.back()->error();
        return *hosts_.back();
    }

    void startCore() {
        core_ = test_support::libraryBusCore();
        core_->start();
        drain();
    }
    static std::size_t reads(const hostsim::Host& h) {
        std::size_t n = 0;
        for (const auto& e : h.exchanges()) n += e.command == hostsim::Command::ReadInput ? 1 : 0;
        return n;
    }
    acquisition::DeviceSlot slot(int line, int device) { return core_->lineTable().device({line, device}); }

    std::vector<std::unique_ptr<hostsim::Host>> hosts_;
};

// Line 1's first two loggers are silent: one after the other they hold its
// worker for the library's 2 s each before its third logger is asked. Line
// 2's request goes out meanwhile; a pass that took the lines in turn would
// ask line 2 only after all three of line 1.
TEST_F(ScanWorkers, TwoLinesOnTwoPortsAreScannedAtOnce) {
    hostsim::Host& slow = line(1, 3, {logger(1), logger(2), logger(3, 21.5, 40.0)});
    hostsim::Host& quick = line(2, 4, {logger(1, 23.5, 55.0)});
    startCore();
    ASSERT_TRUE(slow.setAnswering(1, false));
    ASSERT_TRUE(slow.setAnswering(2, false));
    slow.clearExchanges();
    quick.clearExchanges();

    ASSERT_TRUE(core_->post(acquisition::MSG_SCAN_PASS));
    ASSERT_TRUE(quick.waitForExchanges(1, 60s)) << "line 2 was not asked";
    const std::size_t slowAsked = reads(slow);
    EXPECT_LT(slowAsked, 3u) << "line 2 was asked only after line 1's silent loggers had timed out";
    drain();
    EXPECT_EQ(reads(slow), 3u) << "line 1 went on in its own order";
    EXPECT_EQ(reads(quick), 1u);
    EXPECT_FLOAT_EQ(slot(0, 2).value1, 21.5f);
    EXPECT_FLOAT_EQ(slot(1, 0).value1, 23.5f);
    const auto& f = core_->state().lastPass;
    EXPECT_EQ(f.devicesRead.load(), 2);
}

// Within a line the order stays: device by device, as the slots go.
TEST_F(ScanWorkers, EachLineKeepsItsDeviceOrder) {
    hostsim::Host& a = line(1, 3, {logger(4), logger(2), logger(9)});
    hostsim::Host& b = line(2, 4, {logger(7), logger(5)});
    startCore();
    a.clearExchanges();
    b.clearExchanges();
    ASSERT_TRUE(core_->post(acquisition::MSG_SCAN_PASS));
    drain();
    auto order = [](const hostsim::Host& h) {
        std::vector<int> regs;
        for (const auto& e : h.exchanges())
            if (e.command == hostsim::Command::ReadInput) regs.push_back(e.reg);
        return regs;
    };
    // The register pair of list position k starts at 2k.
    EXPECT_EQ(order(a), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(order(b), (std::vector<int>{0, 2}));
}

// After start-up the values come first; the loggers' settings are read in
// the background after the first pass, on both lines, and the slots say so.
TEST_F(ScanWorkers, SettingsAreReadAfterTheFirstPassOnEveryLine) {
    std::vector<hostsim::LoggerConfig> a{logger(1)}, b{logger(1)};
    a[0].limits = {true, false, 355, -205, 900, 100};
    b[0].limits = {true, true, 400, -100, 900, 100};
    line(1, 3, a, 0);
    line(2, 4, b, 0);
    startCore();
    EXPECT_EQ(slot(0, 0).settingsRead, 0) << "not yet: the values first";
    EXPECT_EQ(slot(1, 0).settingsRead, 0);
    EXPECT_GT(slot(0, 0).lastReadTime, 0) << "the initial read showed the value";
    ASSERT_TRUE(core_->post(acquisition::MSG_SCAN_PASS));
    drain();
    EXPECT_EQ(slot(0, 0).settingsRead, 1);
    EXPECT_EQ(slot(1, 0).settingsRead, 1);
    EXPECT_FLOAT_EQ(slot(0, 0).upper1, 35.5f);
    EXPECT_FLOAT_EQ(slot(1, 0).lower1, -10.0f);
    EXPECT_EQ(slot(1, 0).enable2, 1);
    EXPECT_EQ(db_.query("select count(*) from Clemvordevicetable where SqlRecord=1").first().toInt(0), 2);
}

// A search that finds a new logger does not stop the scan to read its
// settings: the passes after the reload read them in the time they leave.
TEST_F(ScanWorkers, ASearchedLoggersSettingsAreReadByThePasses) {
    std::vector<hostsim::LoggerConfig> found{logger(1), logger(2, 5.5, 40.0)};
    found[1].limits = {true, false, 255, -55, 900, 100};
    hostsim::Host& host = line(1, 3, found);
    // Only logger 1 was registered before the search.
    ASSERT_TRUE(db_.exec("delete from Clemvordevicetable where DeviceNumber=2"));
    startCore();
    test_support::LogCapture log;
    ASSERT_TRUE(core_->post(acquisition::MSG_SEARCH_DEVICES));
    drain();
    EXPECT_EQ(host.state().searchesStarted, 1);
    auto sqlRecord = [&] {
        return db_
            .query("select SqlRecord from Clemvordevicetable where DeviceEraseSign=0 and DeviceNumber=2")
            .first()
            .toInt(0);
    };
    const std::uint64_t asked = core_->state().settingsReadRequests.load();
    core_->reloadTick();
    drain();
    EXPECT_GT(core_->state().settingsReadRequests.load(), asked) << "the reload asks for a round too";
    ASSERT_EQ(slot(0, 1).number, 2);
    EXPECT_EQ(slot(0, 1).settingsRead, 0) << "no settings read before the next pass";
    EXPECT_GT(slot(0, 1).lastReadTime, 0) << "its value is read at once";
    ASSERT_TRUE(core_->post(acquisition::MSG_SCAN_PASS));
    drain();
    EXPECT_EQ(slot(0, 1).settingsRead, 1);
    EXPECT_FLOAT_EQ(slot(0, 1).upper1, 25.5f);
    // Read once, by the pass: never in a message of its own that holds the line.
    EXPECT_EQ(log.count("logger settings read: "), 1u);
    EXPECT_EQ(log.count("logger settings read: 1 of 1 loggers not read before (in the background"), 1u);
    EXPECT_EQ(sqlRecord(), 1);
}

}  // namespace
