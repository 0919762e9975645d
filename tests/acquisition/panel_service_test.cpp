// The display-panel service with the real libQuboDll against the panel
// simulator on a pseudo-terminal, answering from the private MariaDB; and
// its start by the station core when line slot 0 names a monitor port.
#include "support/bus_station.h"
#include "support/fake_bus.h"
#include "support/log_capture.h"
#include "support/qt_app.h"
#include "support/station_rows.h"
#include "support/wait.h"

#include "acquisition/ops_test_support.h"

#include "acquisition/bus_binding.h"
#include "acquisition/panel_service.h"
#include "panelsim/panelsim.h"
#include "station/core/station_core.h"
#include "store/records.h"

namespace {

using namespace opstest;
using namespace std::chrono_literals;

constexpr int kPanelPort = 4;
constexpr auto kLimit = 20s;

// The entry points are read after libraryBus() has run, because that call binds them. The tests
// check bound() in SetUp, so a missing panel library fails there and not inside a service.
acquisition::PanelCalls boundPanelCalls() {
    libraryBus();  // binds both libraries
    acquisition::BusEntryPoints e = acquisition::busEntryPoints();
    return {e.Qubo_OpenCom, e.Qubo_CloseCom, e.Qubo_ReadRegister, e.Qubo_BackRegister};
}

class PanelService : public Operations {
protected:
    void SetUp() override {
        Operations::SetUp();
        ASSERT_TRUE(sim_.ok()) << sim_.error();
        ASSERT_TRUE(boundPanelCalls().bound()) << "libQuboDll.so must be built beside the tests";
        test_support::insertDevice(db_, {.lineId = 1, .number = 5});
        test_support::insertDevice(db_, {.lineId = 2, .number = 6});
        test_support::insertDevice(db_, {.lineId = 1, .number = 8});  // no machine code
        test_support::insertDevice(db_, {.lineId = 1, .number = 9});  // no record
        test_support::insertDevice(db_, {.lineId = 1, .number = 10, .erased = 1});
        reading(1005, {2014, 9, 17, 10, 0, 0}, 19.0, 50.0);
        // The newest reading is written between two older ones, so taking the first or the last
        // row written would give the wrong values.
        reading(1005, {2014, 9, 17, 10, 5, 0}, 23.5, -2.5);  // the newest
        reading(1005, {2014, 9, 17, 9, 55, 0}, 11.0, 12.0);
        reading(2006, {2014, 9, 17, 10, 0, 0}, -30.0, 1000.0);
        reading(1008, {2014, 9, 17, 10, 0, 0}, 1.0, 2.0);
        reading(1010, {2014, 9, 17, 10, 0, 0}, 1.0, 2.0);
        for (auto [number, code] :
             {std::pair{5, "AB12345678"}, {6, "XY0000000Z"}, {9, "NOREC00009"}, {10, "GONE000010"}})
            ASSERT_TRUE(db_.execBound(
                "insert into ClemvorMachinecodetable (Deviceid,LineID,Machinecode) values (?,1,?)",
                {number, std::string(code)}));
    }

    // Runs three times for table 1005, so creating a table that already exists has to succeed.
    void reading(int n, const platform::LocalTime& t, double v1, double v2) {
        ASSERT_TRUE(store::records::createRecordTable(db_, n));
        ASSERT_TRUE(store::records::replaceLiveReading(db_, n, t, v1, v2, 0));
    }

    panelsim::PanelSimulator sim_{platform::portDirectory(), kPanelPort};
};

TEST_F(PanelService, AnswersWithTheNewestReadingAndTheMachineCode) {
    acquisition::PanelService service(state_, boundPanelCalls());
    ASSERT_TRUE(service.start(kPanelPort));
    // start() returns before the port is open. A request sent before panelRunning is 1 could reach
    // a port that nobody reads yet.
    ASSERT_TRUE(test_support::waitFor([&] { return state_.panelRunning.load() == 1; }, kLimit));
    EXPECT_FALSE(service.serviceLock().isFree()) << "held for the service's whole life";
    EXPECT_FALSE(service.start(kPanelPort)) << "one service at a time";

    panelsim::CheckedAnswer a = sim_.request(5, kLimit);
    ASSERT_EQ(a.check, panelsim::AnswerCheck::Ok)
        << panelsim::checkName(a.check) << " " << panelsim::hex(a.raw);
    EXPECT_EQ(panelsim::hex(std::span(a.payload).first(5)), "00 EB 00 E7 00") << "23.5 and -2.5";
    EXPECT_EQ(std::string(a.payload.begin() + 5, a.payload.end()), "AB12345678");

    a = sim_.request(6, kLimit);
    ASSERT_EQ(a.check, panelsim::AnswerCheck::Ok) << panelsim::checkName(a.check);
    // -30.0 is -300 tenths and gives FF D4. 1000.0 is 10000 tenths, 27 10 in hex, and is sent like
    // any other value.
    EXPECT_EQ(panelsim::hex(std::span(a.payload).first(5)), "FF D4 27 10 00")
        << "-30.0 and the missing 1000.0";
    EXPECT_EQ(panelsim::decodePayload(a.payload).machineCode, "XY0000000Z");

    // Unknown, erased, without record, without machine code: no answer.
    for (int number : {77, 10, 9, 8}) {
        // ask() sends the request without expecting an answer, and the silence is then watched for
        // 700 ms. Device 10 has both a reading and a code, so its erase sign alone keeps it
        // silent.
        ASSERT_TRUE(sim_.ask(number));
        EXPECT_TRUE(sim_.silentFor(700ms)) << number;
    }
    a = sim_.request(5, kLimit);
    EXPECT_EQ(a.check, panelsim::AnswerCheck::Ok) << "still serving";
    // Counts the answers to 5, 6 and 5 again. The four requests that stayed silent are not
    // included.
    EXPECT_EQ(service.answered(), 3);

    service.stop();
    EXPECT_EQ(state_.panelRunning.load(), 0);
    EXPECT_TRUE(service.serviceLock().isFree());
    ASSERT_TRUE(sim_.ask(5));
    EXPECT_TRUE(sim_.silentFor(300ms)) << "the port is closed";
}

// A panel unplugged from its USB socket hangs up the line; plugged in again
// it is a new device under the same port name and must be served again
// without a restart.
TEST_F(PanelService, APanelPluggedInAgainIsServedAgain) {
    // The fixture's own simulator holds kPanelPort for the whole test, so the panel that comes and
    // goes needs a port of its own.
    constexpr int kReplugPort = kPanelPort + 1;
    test_support::LogCapture log;
    auto panel = std::make_unique<panelsim::PanelSimulator>(platform::portDirectory(), kReplugPort);
    ASSERT_TRUE(panel->ok()) << panel->error();
    acquisition::PanelService service(state_, boundPanelCalls());
    ASSERT_TRUE(service.start(kReplugPort));
    ASSERT_TRUE(test_support::waitFor([&] { return state_.panelRunning.load() == 1; }, kLimit));
    ASSERT_EQ(panel->request(5, kLimit).check, panelsim::AnswerCheck::Ok);

    panel.reset();  // unplugged
    ASSERT_TRUE(test_support::waitFor([&] { return log.contains("hung up"); }, kLimit))
        << "the hang-up is told";
    EXPECT_EQ(state_.panelRunning.load(), 1) << "the service still owns the monitor port";
    // Twice the reopen pause lets the service try and fail while the port is missing, so the test
    // also covers a failed attempt and not just a quick swap.
    std::this_thread::sleep_for(acquisition::PanelService::kReopenPause * 2);  // a few cycles without a panel

    panel = std::make_unique<panelsim::PanelSimulator>(platform::portDirectory(), kReplugPort);  // plugged in
    ASSERT_TRUE(panel->ok()) << panel->error();
    ASSERT_TRUE(test_support::waitFor([&] { return log.contains("open again"); }, kLimit));
    panelsim::CheckedAnswer a = panel->request(6, kLimit);
    EXPECT_EQ(a.check, panelsim::AnswerCheck::Ok) << panelsim::checkName(a.check);
    EXPECT_EQ(panelsim::decodePayload(a.payload).machineCode, "XY0000000Z");

    // Stopping while the panel is away ends the service as well.
    panel.reset();
    // The first hang-up is still in the captured log, so contains() would be true at once.
    // Counting the lines lets the test wait for the second one.
    auto hangUps = [&] {
        int n = 0;
        for (const auto& l : log.lines()) n += l.find("hung up") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(test_support::waitFor([&] { return hangUps() == 2; }, kLimit));
    service.stop();
    EXPECT_EQ(state_.panelRunning.load(), 0);
    EXPECT_TRUE(service.serviceLock().isFree());
}

TEST_F(PanelService, APortThatCannotBeOpenedEndsTheServiceSilently) {
    acquisition::PanelService service(state_, boundPanelCalls());
    ASSERT_TRUE(service.start(9));  // no COM9 in the port directory
    // start() reports success here because the port is opened later by the service itself. The
    // lock becoming free is the sign that the service has ended by itself, without stop().
    ASSERT_TRUE(test_support::waitFor([&] { return service.serviceLock().isFree(); }, kLimit));
    EXPECT_EQ(state_.panelRunning.load(), 0);
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_FALSE(acquisition::PanelService(state_, {}).start(kPanelPort))
        << "without the library nothing starts";
}

TEST_F(PanelService, TheStationCoreStartsItForTheMonitorPortOfLineSlotZero) {
    test_support::coreApp();
    // The line uses port 3 and names port 4 as its monitor port, where the fixture's simulator is
    // listening.
    test_support::insertLine(db_, {.lineId = 1, .port = 3, .wired = kPanelPort});
    auto core = test_support::libraryBusCore();
    core->start();
    ASSERT_NE(core->panelService(), nullptr);
    ASSERT_TRUE(test_support::waitFor([&] { return core->state().panelRunning.load() == 1; }, kLimit));
    EXPECT_EQ(sim_.request(5, kLimit).check, panelsim::AnswerCheck::Ok);
    core->shutdown();
    EXPECT_EQ(core->state().panelRunning.load(), 0);

    // A monitor port that is a line's port would take the hosts' answers.
    ASSERT_TRUE(db_.exec("update Clemvorlinetable set wired=3;"));
    core = test_support::libraryBusCore();
    core->start();
    // With wired set to 3 the monitor port equals the line's own port, so the core creates no
    // service.
    EXPECT_EQ(core->panelService(), nullptr);
    core->shutdown();
}

}  // namespace
