// The headless lost-data download: when the start-up load found overdue
// readings, the station core downloads all devices from the oldest overdue
// reading (at most seven days back) to now, as the lost-data dialog does
// when its countdown runs out. The station clock is a fake one.
#include "support/bus_station.h"
#include "support/fake_bus.h"
#include "support/log_capture.h"
#include "support/qt_app.h"
#include "support/station_rows.h"
#include "support/wait.h"

#include "acquisition/ops_test_support.h"

#include "station/core/station_core.h"

namespace {

using namespace opstest;
using hostsim::Command;

constexpr int kPort = 3;

class LostData : public Operations {
protected:
    void SetUp() override {
        Operations::SetUp();
        test_support::coreApp();
        clock_.setLocal({2014, 9, 17, 10, 25, 0});
        platform::setClock(&clock_);
        host_ = &startHost(kPort, hostConfig({logger(5, 22.0, 50.0), logger(7)}));
        host_->fillHistory(5, {2014, 9, 17, 8, 0}, {2014, 9, 17, 10, 25}, 5);
        test_support::insertLine(db_, {.lineId = 1, .port = kPort});
    }
    void TearDown() override {
        if (core_) core_->shutdown();
        core_.reset();
        Operations::TearDown();
    }

    void startCore() {
        core_ = test_support::libraryBusCore();
        core_->start();
    }
    std::vector<std::string> requests(int device) {
        std::vector<std::string> out;
        for (const auto& e : host_->exchanges())
            if (e.command == Command::GetData && e.addressed && e.reg == device) out.push_back(e.request);
        return out;
    }
    bool logged(const std::string& text) const { return log_.contains(text); }

    platform::FakeClock clock_;
    hostsim::Host* host_ = nullptr;
    std::unique_ptr<station::core::StationCore> core_;
    test_support::LogCapture log_;
};

TEST_F(LostData, AllDevicesFromTheOldestOverdueReadingButNoMoreThanSevenDaysBack) {
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = "2014-09-17 08:30:00"});
    // A logger that never stored a reading since long ago.
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 7, .deviceid = 1, .downLastTime = "2014-09-01 00:00:00"});
    startCore();
    ASSERT_TRUE(core_->lostDataFound());
    host_->clearExchanges();

    ASSERT_TRUE(core_->startLostDataDownload());
    EXPECT_EQ(core_->state().historyStart.load(), clock_.now() - 7 * 24 * 3600);
    EXPECT_EQ(core_->state().historyEnd.load(), clock_.now());
    ASSERT_TRUE(test_support::waitFor([&] { return core_->state().historyRunning.load() == 0; },
                                      std::chrono::seconds(240)));

    // The minutes of the start-up gaps are left to the refill. Logger 5: 10:25
    // to 23:59 in seven fetches, six full days, today to 08:30 in five, then
    // the current minute.
    std::vector<std::string> sent = requests(5);
    ASSERT_EQ(sent.size(), 7u + 6 * 12 + 5 + 1);
    EXPECT_EQ(sent.front(), "getdata:1,5,2014-09-10,10:25,12:25\r\n");
    EXPECT_EQ(sent[sent.size() - 2], "getdata:1,5,2014-09-17,08:00,08:30\r\n");
    EXPECT_EQ(sent.back(), "getdata:1,5,2014-09-17,10:25,10:25\r\n");
    // Logger 7's gap covers the whole week.
    EXPECT_EQ(requests(7), (std::vector<std::string>{"getdata:1,7,2014-09-17,10:25,10:25\r\n"}));
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1005;"), 8) << "08:00 to 08:30 and 10:25";
    EXPECT_EQ(count("select count(*) from ClemvorGapTable where GapState=0;"), 2);
    EXPECT_TRUE(
        logged("history download of all devices from 2014-09-10 10:25:00 to 2014-09-17 10:25:00 started"));
    EXPECT_TRUE(logged("history download ended"));
}

TEST_F(LostData, FromTheOldestOverdueReadingWithinTheWeek) {
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = "2014-09-17 08:30:00"});
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 7, .deviceid = 1, .downLastTime = "2014-09-17 10:24:00"});
    startCore();
    host_->clearExchanges();
    ASSERT_TRUE(core_->startLostDataDownload());
    ASSERT_TRUE(test_support::waitFor([&] { return core_->state().historyRunning.load() == 0; },
                                      std::chrono::seconds(120)));
    // The start-up gap 08:31 to 10:24 is the refill's.
    EXPECT_EQ(requests(5), (std::vector<std::string>{"getdata:1,5,2014-09-17,08:30,08:30\r\n",
                                                     "getdata:1,5,2014-09-17,10:25,10:25\r\n"}));
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1005;"), 2);
    ASSERT_TRUE(core_->post(acquisition::MSG_SCAN_PASS));
    ASSERT_TRUE(test_support::waitFor(
        [&] {
            core_->post(acquisition::MSG_REFILL_GAPS);
            return count("select count(*) from Clemvordatatable_1005;") == 24;
        },
        std::chrono::seconds(60)))
        << "08:30 to 10:25 every 5 minutes, the gap refilled";
}

TEST_F(LostData, NothingOverdueStartsNothing) {
    test_support::insertDevice(
        db_, {.lineId = 1, .number = 5, .deviceid = 0, .downLastTime = "2014-09-17 10:25:00"});
    startCore();
    EXPECT_FALSE(core_->lostDataFound());
    EXPECT_FALSE(core_->startLostDataDownload());
    EXPECT_EQ(core_->state().historyRunning.load(), 0);
}

}  // namespace
