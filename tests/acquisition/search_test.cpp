// 1190 against a simulated host: registering what the host's search found,
// keeping a previously registered logger's row, the search that never
// finishes, and the host without loggers.
#include "acquisition/ops_test_support.h"

#include "support/log_capture.h"
#include "support/station_rows.h"
#include "support/wait.h"

#include "store/tables.h"

namespace {

using namespace opstest;
using acquisition::MSG_SEARCH_DEVICES;
namespace dc = store::device_col;

constexpr int kPort = 3;

class Search : public Operations {
protected:
    // The base SetUp comes first because the inserts below need its database. The clock is pinned
    // so that the times written at registration can be compared exactly, as with 2014-09-17
    // 10:25:00 in DownLastTime.
    void SetUp() override {
        Operations::SetUp();
        clock_.setLocal({2014, 9, 17, 10, 25, 0});
        platform::setClock(&clock_);
        test_support::insertLine(db_, {.lineId = 1, .port = kPort});
        test_support::insertLine(db_, {.lineId = 2, .name = "二号线", .port = 6});
        // Number 7 was registered before, as list position 4, with limits.
        test_support::insertDevice(db_,
                                   {.lineId = 1, .number = 7, .deviceid = 4, .name = "旧名", .upper1 = 30});
        // Number 11 is no longer at the host.
        test_support::insertDevice(db_, {.lineId = 1, .number = 11, .deviceid = 5});
        test_support::insertDevice(db_, {.lineId = 2, .number = 5, .deviceid = 0, .name = "别的线"});
        // Taken before any search, so a test can tell a row that was kept from one deleted and
        // inserted again under a new id.
        id7_ = deviceRow(1, 7).toInt(dc::id);
    }

    // Counts rows not marked erased. An erased logger keeps its row with DeviceEraseSign=1, so
    // this can fall while the table keeps its size.
    int inUse(int lineId) {
        return count("select count(*) from Clemvordevicetable where DeviceEraseSign=0 and LineID=" +
                     std::to_string(lineId));
    }

    platform::FakeClock clock_;
    int id7_ = 0;
};

// Follows a search through to the settings read. The host lists 5 (new), 7 (known, now second in
// the list) and 9 (new), and no longer lists 11, so one pass covers insert, take back and erase.
TEST_F(Search, RegistersTheFoundLoggersAndKeepsTheRowOfOneRegisteredBefore) {
    hostsim::HostConfig c = hostConfig({logger(5, 25, 60, "冷库一"), logger(7, 25, 60, "冷库二"),
                                        logger(9, 25, 60, "库'); drop table Clemvordevicetable; --")});
    c.normalInterval = 5;
    c.alarmInterval = 2;
    // Limits are given in tenths: 400 and -100 must come back as 40.0 and -10.0 in the row, and
    // the 150 of the third logger as 15.0.
    c.loggers[0].limits = {true, false, 400, -100, 900, 100};
    c.loggers[2].limits = {true, true, 300, 20, 800, 150};
    hostsim::Host& host = startHost(kPort, c);
    load();

    handle(MSG_SEARCH_DEVICES, 0);
    EXPECT_EQ(state_.busyCode.load(), 0);
    EXPECT_TRUE(state_.lineTableChanged.load());
    EXPECT_EQ(host.state().searchesStarted, 1);

    acquisition::LineSlot line = lineSlot(0);
    EXPECT_EQ(line.deviceCount, 3);
    // Slots follow the order of the host's list, and deviceid is the position in it: logger 7
    // moves from position 4 to 1.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(line.devices[k].number, (std::array<int, 3>{5, 7, 9}[k])) << k;
        EXPECT_EQ(line.devices[k].deviceid, k);
    }

    // A row taken back gets the new position but keeps what the station had stored: the name stays
    // 旧名 although the host calls it 冷库二, and the upper limit stays 30.
    store::Row r7 = deviceRow(1, 7);
    EXPECT_EQ(r7.toInt(dc::id), id7_) << "the row is taken back, not inserted again";
    EXPECT_EQ(r7.toInt(dc::deviceid), 1);
    EXPECT_EQ(r7.toInt(dc::DeviceEraseSign), 0);
    EXPECT_EQ(r7.text(dc::DeviceName), "旧名");
    EXPECT_DOUBLE_EQ(r7.toDouble(dc::CHL1Upper), 30.0);

    store::Row r5 = deviceRow(1, 5);
    EXPECT_EQ(r5.toInt(dc::deviceid), 0);
    EXPECT_EQ(r5.text(dc::DeviceName), "冷库一") << "the host's GBK name, stored as UTF-8";
    EXPECT_EQ(r5.toInt(dc::DeviceProbeType), 4);
    EXPECT_EQ(r5.text(dc::CHL1Type), "温度");
    EXPECT_EQ(r5.text(dc::CHL1Unit), "℃");
    EXPECT_EQ(r5.text(dc::CHL2Type), "湿度");
    EXPECT_EQ(r5.text(dc::CHL2Unit), "%");
    EXPECT_EQ(r5.text(dc::CHL4Type), "湿度");
    EXPECT_EQ(r5.toInt(dc::SamplingInter), 5) << "the host's normal interval";
    EXPECT_EQ(r5.toInt(dc::AlarmSoundDuration), 2) << "the host's alarm interval";
    EXPECT_EQ(r5.toInt(dc::RecordInter), 1);
    EXPECT_EQ(r5.toInt(dc::LCDOFFDelay), 45);
    EXPECT_EQ(r5.toInt(dc::SMSRepInter), 30);
    EXPECT_EQ(r5.toInt(dc::SMSCHL3Unit), 67);
    EXPECT_EQ(r5.toInt(dc::DownHour2Timer), 59);
    EXPECT_EQ(r5.text(dc::DownLastTime), "2014-09-17 10:25:00");
    EXPECT_EQ(r5.text(dc::DownTime3Hour), "2014-09-17 10:25:00");
    EXPECT_EQ(r5.text(dc::DownTime10M), "1999-12-12 12:12:12");
    EXPECT_EQ(r5.toInt(dc::SqlRecord), 0) << "not yet read from the logger";
    EXPECT_EQ(deviceRow(1, 9).text(dc::DeviceName), "库'); drop table Clemvordevicetable; --");
    EXPECT_EQ(deviceRow(1, 9).toInt(dc::deviceid), 2);

    EXPECT_EQ(deviceRow(1, 11).toInt(dc::DeviceEraseSign), 1)
        << "a logger the host no longer lists stays erased";
    EXPECT_EQ(inUse(1), 3);
    EXPECT_EQ(deviceRow(2, 5).text(dc::DeviceName), "别的线") << "other lines are not touched";
    EXPECT_EQ(inUse(2), 1);

    // The search asks for a round of background settings reads (the passes
    // after the window's reload carry it out) instead of reading them all
    // in one message that would hold every line's scan.
    EXPECT_EQ(state_.settingsReadRequests.load(), 1u);
    // Started only now, so the checks above saw the state the search itself left, before any
    // queued message could change it.
    thread_->start();

    reload();
    thread_->post(acquisition::MSG_READ_DEVICE_SETTINGS);
    // The box of MSG_TEST serves as the end marker: it is posted after the settings read, so once
    // it shows, that read is done. Clearing first keeps an earlier box from ending the wait too
    // soon.
    boxes_.clear();
    thread_->post(acquisition::MSG_TEST);
    ASSERT_TRUE(test_support::waitFor([&] { return !boxes_.texts().empty(); }, std::chrono::seconds(120)));
    // Fetched again, because the earlier r5 was read before the settings arrived.
    r5 = deviceRow(1, 5);
    EXPECT_EQ(r5.toInt(dc::SqlRecord), 1);
    EXPECT_EQ(r5.toInt(dc::CHL1Enable), 1);
    EXPECT_DOUBLE_EQ(r5.toDouble(dc::CHL1Upper), 40.0);
    EXPECT_DOUBLE_EQ(r5.toDouble(dc::CHL1Lower), -10.0);
    EXPECT_DOUBLE_EQ(deviceRow(1, 9).toDouble(dc::CHL2Lower), 15.0);
    EXPECT_EQ(deviceRow(1, 9).toInt(dc::SqlRecord), 1);
}

// As a signed byte 200 would be 200 - 256 = -56. The list is also not in numeric order, which
// shows that positions come from the list and not from sorting.
TEST_F(Search, AListByteAbove127IsADeviceNumberNotANegativeOne) {
    startHost(kPort, hostConfig({logger(200), logger(3)}));
    load();
    handle(MSG_SEARCH_DEVICES, 0);
    EXPECT_EQ(slot(0, 0).number, 200);
    EXPECT_EQ(slot(0, 1).number, 3);
    EXPECT_EQ(deviceRow(1, 200).toInt(dc::deviceid), 0);
    EXPECT_EQ(count("select count(*) from Clemvordevicetable where DeviceNumber<0"), 0);
}

TEST_F(Search, ASearchThatNeverFinishesEndsWithTheTimeoutMessage) {
    hostsim::HostConfig c = hostConfig({logger(5)});
    // An hour outlasts the 300 polls, so the search is still running when the station gives up.
    c.timing.searchTime = std::chrono::hours(1);
    hostsim::Host& host = startHost(kPort, c);
    load();
    // Changes one pause in the current set and hands the whole set back, leaving the others as
    // they were. With no wait between polls the 300 take little time.
    acquisition::CMyThread::Pauses p = thread_->pauses();
    p.searchPoll = std::chrono::milliseconds(0);
    thread_->setPauses(p);
    host.clearExchanges();

    handle(MSG_SEARCH_DEVICES, 0);
    std::vector<platform::BoxRequest> shown = boxes_.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "扫描超时，请检查后再打开软件!");
    EXPECT_EQ(shown[0].caption, "提示");
    EXPECT_EQ(shown[0].icon, platform::BoxIcon::Warning);
    EXPECT_EQ(exchanges(host, hostsim::Command::ReadHolding, 120), 300u) << "300 polls of a searching host";
    EXPECT_EQ(state_.busyCode.load(), 0);
    EXPECT_FALSE(state_.lineTableChanged.load()) << "no reload after a timeout";
    EXPECT_EQ(deviceRow(1, 7).toInt(dc::DeviceEraseSign), 0) << "nothing registered";
    EXPECT_EQ(inUse(1), 2);
}

// An empty list differs from one that lacks a logger: 7 and 11 both stay in use here, while a list
// of other loggers would mark 11 erased. Unlike the timeout, it still asks for the reload.
TEST_F(Search, AHostWithoutLoggersRegistersNothing) {
    startHost(kPort, hostConfig({}));
    load();
    handle(MSG_SEARCH_DEVICES, 0);
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_EQ(inUse(1), 2) << "the rows stay as they were";
    EXPECT_EQ(deviceRow(1, 7).toInt(dc::deviceid), 4);
    EXPECT_EQ(lineSlot(0).deviceCount, 2);
    EXPECT_EQ(slot(0, 0).number, 7);
    EXPECT_TRUE(state_.lineTableChanged.load()) << "the reload and the settings reads still follow";
    EXPECT_EQ(state_.settingsReadRequests.load(), 1u);
    EXPECT_EQ(state_.busyCode.load(), 0);
}

// One row that the server refuses must not leave the line's loggers erased
// while the log says they were registered.
TEST_F(Search, ARefusedRowRollsTheWholeRegistrationBack) {
    startHost(kPort, hostConfig({logger(5), logger(7), logger(9)}));
    load();
    // The trigger fires on inserts only, and 9 has no row yet, so its registration is refused. 5
    // and 7 stand before it in the list, which leaves work to be undone.
    ASSERT_TRUE(
        db_.exec("create trigger refuse_nine before insert on Clemvordevicetable for each row begin "
                 "if new.DeviceNumber = 9 then signal sqlstate '45000' set message_text = 'no room for 9'; "
                 "end if; end"))
        << db_.lastError();
    test_support::LogCapture log;
    handle(MSG_SEARCH_DEVICES, 0);
    // Dropped before the second search below, which has to be able to insert 9.
    ASSERT_TRUE(db_.exec("drop trigger refuse_nine"));

    EXPECT_TRUE(log.contains("nothing registered")) << "the failure is told";
    EXPECT_TRUE(log.contains("no room for 9")) << "with the server's message";
    EXPECT_FALSE(log.contains("loggers registered"));
    EXPECT_EQ(deviceRow(1, 7).toInt(dc::DeviceEraseSign), 0) << "rolled back";
    EXPECT_EQ(deviceRow(1, 7).toInt(dc::deviceid), 4);
    EXPECT_EQ(deviceRow(1, 11).toInt(dc::DeviceEraseSign), 0);
    // Counts without the erase sign, so even an erased leftover row for 5 would show.
    EXPECT_EQ(count("select count(*) from Clemvordevicetable where LineID=1 and DeviceNumber=5"), 0);
    EXPECT_EQ(inUse(1), 2);
    acquisition::LineSlot line = lineSlot(0);
    EXPECT_EQ(line.deviceCount, 2) << "the slots stay as they were";
    EXPECT_EQ(line.devices[0].number, 7);
    EXPECT_TRUE(state_.lineTableChanged.load()) << "the reload and the settings reads still follow";
    EXPECT_EQ(state_.settingsReadRequests.load(), 1u);

    // Without the refusal the same search registers all three.
    log.clear();
    handle(MSG_SEARCH_DEVICES, 0);
    EXPECT_TRUE(log.contains("3 loggers registered (5,7,9)"));
    EXPECT_EQ(inUse(1), 3);
}

TEST_F(Search, HostileNamesFromTheHostsListAreStoredAsTextAndNeverBlockTheRegistration) {
    // Names as a noisy line or a badly set up host may deliver them (GBK on
    // the wire). Each reaches the database as text: never as part of a
    // statement, never as bytes that are not UTF-8, never beyond its column.
    struct Case {
        int number;
        std::string gbk;
        std::string stored;  // what the name column must hold
    } cases[] = {
        {21, "a' or '1'='1", "a' or '1'='1"},
        {22, "x\\'); drop table Clemvordevicetable; --", "x\\'); drop table Clemvordevicetable; --"},
        {23, "\xff\xff\xff", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // 0xFF is no GBK byte: replaced
        {24, "\xc0\xe4\xbf\xe2", "冷库"},
        {25, std::string(200, 'L'), std::string(120, 'L')},  // the column holds 120
        {26, "%s%n%d", "%s%n%d"},
    };
    std::vector<hostsim::LoggerConfig> loggers;
    for (const Case& c : cases) loggers.push_back(logger(c.number));
    hostsim::HostConfig config = hostConfig(loggers);
    // Lets the 200-byte name leave the host whole, so the cut to 120 is the station's own.
    config.maxNameBytes = 200;  // a host that keeps longer names than the station's column
    hostsim::Host& host = startHost(kPort, config);
    // Sets the raw bytes, since a name such as three 0xFF has no text form to configure it with.
    for (const Case& c : cases) ASSERT_TRUE(host.setNameGbk(c.number, c.gbk)) << c.number;
    load();

    test_support::LogCapture log;
    handle(MSG_SEARCH_DEVICES, 0);
    // Six in use means that all cases were registered and that 7 and 11, absent from this host,
    // were erased. A single refused name would have rolled back the lot, so the log is printed to
    // show which.
    EXPECT_EQ(inUse(1), static_cast<int>(std::size(cases))) << ::testing::PrintToString(log.lines());
    for (const Case& c : cases) {
        store::Row r = deviceRow(1, c.number);
        EXPECT_EQ(r.text(dc::DeviceName), c.stored) << c.number;
        EXPECT_EQ(r.toInt(dc::DeviceEraseSign), 0) << c.number;
    }
    EXPECT_EQ(count("select count(*) from Clemvordevicetable where LineID=2"), 1) << "other lines untouched";
}

}  // namespace
