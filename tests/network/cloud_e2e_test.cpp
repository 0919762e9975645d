// End to end: the station core with its acquisition thread, the real
// libloggerbus.so against a simulated line host, the private MariaDB, and
// the cloud link against the cloud-server simulator. Timers 101 and 102 are
// driven by the test (uploadTick(), startUp()).
#include "support/bus_station.h"
#include "support/fake_bus.h"
#include "support/hostsim_configs.h"
#include "support/library_bus.h"
#include "support/log_capture.h"
#include "support/qt_app.h"
#include "support/station_rows.h"
#include "support/wait.h"

#include "acquisition/library_bus.h"
#include "acquisition/messages.h"
#include "station/core/station_core.h"

#include "cloudsim/cloudsim.h"
#include "network/cloud_messages.h"
#include "network/cloud_settings.h"
#include "network/station_frames.h"
#include "network_test_support.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/records.h"
#include "store/schema.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace {

using namespace network;
using cloudsim::Received;

// Port stored in the line rows that the tests below insert.
constexpr int kPort = 3;
// Both ends must hold the same id: SetUp() gives it to the server and startCore() to the cloud
// link. A frame whose id differs from the receiver's fails its check as OtherStation.
const StationId kId{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// Takes the shared logger configuration and overrides its probe type. The uploads below show the
// difference: type 4 carries humidity in channel 2, type 1 has no second channel.
hostsim::LoggerConfig logger(int number, double v1, double v2, int probeType = 4) {
    hostsim::LoggerConfig l = test_support::logger(number, v1, v2);
    l.probeType = probeType;
    return l;
}

// SetUp() starts the cloud server but not the core. A test first fills the database and starts its
// host, then calls startCore(), because the link takes its address, port and switch from the
// settings row at start-up. From there the test moves time itself with interval() or single ticks
// and observes the result at the server, in the log, in the database and in the host.
class CloudEndToEnd : public test_support::BusStationTest {
protected:
    void SetUp() override {
        BusStationTest::SetUp();
        // A failed ASSERT in the base SetUp() returns from that function alone, so without this
        // check the server would be started on top of a half-built station.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_.start()) << server_.error();
        server_.setStationId(kId);
    }
    void TearDown() override {
        // The core goes first, while the server it talks to still exists, and the base fixture is
        // taken down last. core_ is null when a test fails before startCore().
        if (core_) core_->shutdown();
        core_.reset();
        server_.stop();
        BusStationTest::TearDown();
    }

    void cloudRow(int port, int enabled) {
        // The settings are read before they are saved, the same order the headless test uses. Call
        // this before startCore(), which connects according to the row.
        ASSERT_TRUE(readCloudSettings(db_));
        ASSERT_TRUE(saveCloudSettings(db_, {"127.0.0.1", port, enabled}));
    }
    // The core with its threads; the cloud start-up of timer 102.
    void startCore() {
        core_ = test_support::libraryBusCore();
        // Set before the start-up, so that the frames of the first connection already carry kId
        // and commands addressed to kId are accepted.
        core_->cloud().setStationIdSource([] { return kId; });
        core_->start();
        drain();
        // This only begins the connection, which completes or fails on its own time. Tests
        // therefore follow with waitConnected(), or with a wait for reconnectDue when nobody
        // listens.
        core_->cloud().startUp();
    }
    // Runs one scan pass and drains the core's messages before returning, so that the readings are
    // there when the caller starts ticking the upload timer.
    void pass() {
        ASSERT_TRUE(core_->post(acquisition::MSG_SCAN_PASS));
        drain();
    }
    // One upload interval of timer 101 ticks.
    void interval() {
        // The interval is in minutes and a tick stands for a second: an interval of 1 takes 60
        // ticks, an interval of 5 takes 300. No real time has to pass, so an upload falls due as
        // soon as the loop ends.
        for (int i = 0; i < core_->cloud().uploadInterval() * 60; ++i) core_->cloud().uploadTick();
    }
    CloudLinkState& link() { return core_->cloud().state(); }
    // Up: both ends, since the station's connect can complete before the
    // server has accepted the connection.
    bool waitConnected(bool up = true, cloudsim::Server* server = nullptr) {
        cloudsim::Server& peer = server ? *server : server_;
        return test_support::waitFor(
            [&] { return (link().connected.load() == 1) == up && (!up || peer.connected()); },
            std::chrono::seconds(20));
    }
    // Keeps the order of arrival, so index 0 is the earliest frame of that kind since the last
    // clearReceived().
    std::vector<Received> framesOf(StationFrameKind kind) {
        std::vector<Received> out;
        for (const Received& r : server_.received())
            if (stationFrameKind(r.frame) == kind) out.push_back(r);
        return out;
    }
    // n is a total since the last clearReceived(), not a number of further frames: a test that has
    // already seen one acknowledgement waits for 2 to catch the next.
    bool waitFrames(StationFrameKind kind, std::size_t n) {
        return server_.waitFor([&] { return framesOf(kind).size() >= n; }, std::chrono::seconds(30));
    }
    // The station logs a frame's outcome after the server has it: a line is
    // waited for, not expected at once.
    bool logged(const std::string& part) const {
        return test_support::waitFor([&] { return log_.contains(part); }, std::chrono::seconds(30));
    }
    // Device 5 on an open line (queries read open lines only) with `rows`
    // records, one a minute from `first`, channel 1 = row number mod 500.
    void deviceWithMinutes(const platform::LocalTime& first, int rows) {
        // The ASSERTs in here end this helper but not the test that called it, which is why
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        startHost({logger(5, 25.0, 60.0)});
        test_support::insertLine(db_, {.lineId = 1, .port = kPort});
        test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
        ASSERT_TRUE(store::records::createRecordTable(db_, 1005));
        // One statement carries the whole set of rows, so that even 40000 of them need a single
        // round trip to the database.
        std::string insert = "insert into Clemvordatatable_1005 (RecordDataTime,CHL1,CHL2) values ";
        for (int i = 0; i < rows; ++i) {
            // Adding the minutes in epoch seconds lets hours, days and months roll over correctly:
            // row 1500 counted from 2014-09-01 00:00 falls on 2014-09-02 01:00.
            const platform::LocalTime t = platform::toLocalTime(platform::fromLocalTime(first) + i * 60);
            // The comma goes before each row except the first, which keeps the value list well
            // formed for any number of rows from one up.
            insert += std::string(i ? "," : "") + "('" + store::formatDateTime(t) + "'," +
                      std::to_string(i % 500) + ",50)";
        }
        ASSERT_TRUE(db_.exec(insert + ";"));
    }
    // Everything posted to the link thread before now has been handled: it
    // takes its messages in order, and the clock acknowledgement posted last
    // reaches `peer` after whatever they sent. The probe for "nothing was sent".
    void linkThreadCaughtUp(cloudsim::Server& peer) {
        // Counted afresh at each call, since frames keep arriving while the test waits.
        auto acks = [&] {
            std::size_t n = 0;
            for (const Received& r : peer.received()) n += stationFrameKind(r.frame) == StationFrameKind::Ack;
            return n;
        };
        // Taken before the post. Counted afterwards, the total could already include the new
        // acknowledgement, and the wait below would then look for one more that does not come.
        const std::size_t before = acks();
        // The acknowledgement is provoked from inside the station, without a clock command from
        // the server. It stays in the peer's list, so a later count of Ack frames has to allow for
        // it.
        ASSERT_TRUE(core_->cloud().thread().post(platform::Message(MSG_ACK_CLOCK)));
        ASSERT_TRUE(peer.waitFor([&] { return acks() > before; }));
    }

    cloudsim::Server server_;
    // Constructed with the fixture, before SetUp() runs, so the lines of the core's start are
    // captured as well.
    test_support::LogCapture log_;
};

TEST_F(CloudEndToEnd, StoredReadingsAreUploadedAfterTheInterval) {
    startHost({logger(5, 25.3, 60.5), logger(7, -9.5, 40.0, 1)});
    // The normal record interval of 1 minute is what sets the upload interval to 1, as checked
    // below, and so makes 60 ticks the boundary.
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 1, .recordAlarm = 1});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0, .probeType = 4, .lower1 = -50});
    test_support::insertDevice(db_, {.lineId = 1, .number = 7, .deviceid = 1, .probeType = 1, .lower1 = -50});
    // Both records lie in the host before the core starts. The scan pass further down brings them
    // to the station.
    ASSERT_TRUE(host_->insertRecord(5, std::time(nullptr), 25.3, 60.5));
    ASSERT_TRUE(host_->insertRecord(7, std::time(nullptr), -9.5, 40.0));
    cloudRow(server_.port(), 1);
    startCore();
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(core_->cloud().uploadInterval(), 1);
    EXPECT_TRUE(logged("cloud link: connected to 127.0.0.1:" + std::to_string(server_.port())));
    pass();

    // Stops one tick short of the 60 that make up the one-minute interval.
    for (int i = 0; i < 59; ++i) core_->cloud().uploadTick();
    // Without this the zero below would also hold for an upload that is merely still on its way.
    linkThreadCaughtUp(server_);
    EXPECT_EQ(server_.uploads(), 0u) << "not before the interval";
    // The 60th tick makes the upload due.
    core_->cloud().uploadTick();
    ASSERT_TRUE(waitFrames(StationFrameKind::Upload, 1));
    auto u = decodeUpload(framesOf(StationFrameKind::Upload)[0].frame);
    ASSERT_TRUE(u);
    ASSERT_EQ(u->items.size(), 2u);
    EXPECT_EQ(u->items[0].device, 5);
    // Values travel in tenths: 25.3 becomes 253, and the humidity 60.5 becomes 605.
    EXPECT_EQ(u->items[0].value1, 253);
    EXPECT_EQ(u->items[0].kind2, kKindHumidity);
    EXPECT_EQ(u->items[0].value2, 605);
    EXPECT_EQ(u->items[1].device, 7);
    // -9.5 is -95 tenths, and as a 16-bit two's complement 65536 - 95 = 65441 = 0xFFA1.
    EXPECT_EQ(static_cast<std::uint16_t>(u->items[1].value1), 0xFFA1) << "-9.5";
    // Probe type 1 has no second channel, so the 40.0 in the host's record must not show up: the
    // kind says none and the value is 0.
    EXPECT_EQ(u->items[1].kind2, kKindNone);
    EXPECT_EQ(u->items[1].value2, 0);
    // The station counts the upload after the server has the frame, so the counter is waited for
    // before the status text built from it is checked.
    ASSERT_TRUE(test_support::waitFor([&] { return link().uploadCount.load() == 1; }));
    EXPECT_EQ(core_->cloud().statusTexts().count, "上传次数:1");
    EXPECT_EQ(core_->cloud().statusTexts().connection, "连接服务器:正常");
    EXPECT_TRUE(logged("cloud link: upload of 2 items"));

    // Nothing new: the next interval sends nothing.
    interval();
    // No scan pass ran since the first upload, so there are no fresh readings. The probe makes
    // sure a wrongly sent frame would have arrived before the count is compared.
    linkThreadCaughtUp(server_);
    EXPECT_EQ(server_.uploads(), 1u);
}

TEST_F(CloudEndToEnd, DataQueriesAreAnsweredFromTheRecordTables) {
    startHost({logger(5, 25.0, 60.0), logger(7, 20.0, 50.0)});
    test_support::insertLine(db_, {.lineId = 1, .port = kPort});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
    test_support::insertDevice(db_, {.lineId = 1, .number = 7, .deviceid = 1});
    ASSERT_TRUE(store::records::createRecordTable(db_, 1005));
    ASSERT_TRUE(store::records::createRecordTable(db_, 1007));
    // 73 rows are one more than the 72 records a frame holds. They run a minute apart from 08:00
    // (i = 0) over 08:59 (i = 59) to 09:12 (i = 72, 8 + 72 / 60 and 72 % 60).
    for (int i = 0; i < 73; ++i)
        ASSERT_TRUE(store::records::replaceLiveReading(db_, 1005, {2014, 9, 17, 8 + i / 60, i % 60, 0}, -12.5,
                                                       60.0, 0));
    // 1000.0 stands for a missing reading. The all-devices query below expects it back as
    // kMissingValue.
    ASSERT_TRUE(store::records::replaceLiveReading(db_, 1007, {2014, 9, 17, 9, 30, 0}, 1000.0, 1000.0, 0));
    cloudRow(server_.port(), 1);
    startCore();
    ASSERT_TRUE(waitConnected());

    // Years count from 1980, so 34 is 2014. Both ends belong to the range: 08:00 to 09:12
    // inclusive is exactly the 73 rows, and the last frame must end with the record at `to`.
    const TimeField from{34, 9, 17, 8, 0}, to{34, 9, 17, 9, 12};
    ASSERT_TRUE(server_.send(queryFrame(kId, 5, from, to)));
    ASSERT_TRUE(waitFrames(StationFrameKind::Answer, 2));
    auto frames = framesOf(StationFrameKind::Answer);
    auto first = decodeAnswer(frames[0].frame), second = decodeAnswer(frames[1].frame);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->records.size(), 72u);
    // The first frame announces more to come and the second closes the answer. A reader depends on
    // this mark, not on the number of records, to know when it has everything.
    EXPECT_FALSE(first->complete) << "%CONT";
    EXPECT_EQ(second->records.size(), 1u);
    EXPECT_TRUE(second->complete) << "%OK";
    EXPECT_EQ(first->records[0].time, from);
    // -12.5 is -125 tenths, which is 65536 - 125 = 0xFF83 as an unsigned 16-bit number.
    EXPECT_EQ(static_cast<std::uint16_t>(first->records[0].value1), 0xFF83);
    EXPECT_EQ(second->records[0].time, to);

    // Every device: 73 rows of 5 (in range 08:00 .. 09:40) then 7's missing reading.
    server_.clearReceived();
    // The list was cleared first, so the count of 2 and index 1 refer to this answer and not to
    // the one before. 73 + 1 records split into 72 and 2: the second frame holds device 5's row of
    // 09:12 and then device 7's row of 09:30.
    ASSERT_TRUE(server_.send(allDevicesQueryFrame(kId, from, {34, 9, 17, 9, 40})));
    ASSERT_TRUE(waitFrames(StationFrameKind::Answer, 2));
    frames = framesOf(StationFrameKind::Answer);
    second = decodeAnswer(frames[1].frame);
    ASSERT_EQ(second->records.size(), 2u);
    EXPECT_EQ(second->records[1].device, 7);
    EXPECT_EQ(second->records[1].value1, kMissingValue);
    EXPECT_TRUE(second->complete);

    // No rows: no answer. The acknowledgement of a later command shows the
    // query was handled (the thread works in order).
    server_.clearReceived();
    // Year 35 is 2015, for which the table has no rows.
    ASSERT_TRUE(server_.send(queryFrame(kId, 5, {35, 1, 1, 0, 0}, {35, 1, 2, 0, 0})));
    // The 5 here is the normal interval in minutes, not a device number, and the 2 is the alarm
    // interval.
    ASSERT_TRUE(server_.send(intervalsFrame(kId, 5, 2)));
    ASSERT_TRUE(waitFrames(StationFrameKind::Ack, 1));
    // Meaningful only after the wait above. The link thread takes commands in order, so an answer
    // to the query would have been sent before the acknowledgement.
    EXPECT_TRUE(framesOf(StationFrameKind::Answer).empty());
}

TEST_F(CloudEndToEnd, LimitsAndIntervalsReachTheHostAndTheRows) {
    startHost({logger(5, 25.0, 60.0)});
    // The starting intervals 5/2 differ from the 10/1 sent later, so the change is visible in the
    // host, in the row and in the old value of the audit entry.
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 5, .recordAlarm = 2});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
    cloudRow(server_.port(), 1);
    startCore();
    ASSERT_TRUE(waitConnected());

    // In 0x11 and 0x12 the low bits name the channel and the high bits enable it. The limits are
    // in tenths, upper before lower: 30.0 and -20.0 for channel 1, 80.0 and 20.0 for channel 2.
    ASSERT_TRUE(server_.send(limitsFrame(kId, 5, 0x11, 300, -200, 0x12, 800, 200)));
    ASSERT_TRUE(waitFrames(StationFrameKind::Ack, 1));
    EXPECT_EQ(decodeAck(framesOf(StationFrameKind::Ack)[0].frame)->device, 5);
    // The acknowledgement at the server does not by itself show that the core is through with its
    // messages, so they are drained before the host and the row are read.
    drain();
    EXPECT_EQ(host_->logger(5)->limits, (hostsim::Limits{true, true, 300, -200, 800, 200}));
    store::Row row = db_.query("select * from Clemvordevicetable where DeviceNumber=5;").first();
    // The row holds degrees while frame and host hold tenths: -200 becomes -20.0, and 800 becomes
    // 80.0.
    EXPECT_DOUBLE_EQ(row.toDouble(store::device_col::CHL1Lower), -20.0);
    EXPECT_DOUBLE_EQ(row.toDouble(store::device_col::CHL2Upper), 80.0);

    ASSERT_TRUE(server_.send(intervalsFrame(kId, 10, 1)));
    // The total includes the acknowledgement of the limits, hence 2.
    ASSERT_TRUE(waitFrames(StationFrameKind::Ack, 2));
    drain();
    EXPECT_EQ(host_->state().normalInterval, 10);
    EXPECT_EQ(host_->state().alarmInterval, 1);
    store::Row line = db_.query("select * from Clemvorlinetable where lineid=1;").first();
    EXPECT_EQ(line.toInt(store::line_col::RecordNormal), 10);
    EXPECT_EQ(line.toInt(store::line_col::RecordAlarm), 1);
    EXPECT_EQ(core_->cloud().uploadInterval(), 10) << "the new normal interval paces the upload";
    EXPECT_TRUE(logged("station link: record intervals 10/1 min"));
    // Both changes are in the audit trail under the link's name.
    store::Result audit =
        db_.query("select UserName,Action,OldValue,NewValue from ClemvorAuditLog order by id;");
    // Ordered by id, the limits come first and the intervals second, as they were sent. An entry
    // more or less would mean a change recorded twice or not at all.
    ASSERT_EQ(audit.rows.size(), 2u);
    EXPECT_EQ(audit.rows[0].text(0), "cloud:127.0.0.1");
    EXPECT_EQ(audit.rows[0].text(1), "报警设置");
    EXPECT_EQ(audit.rows[1].text(0), "cloud:127.0.0.1");
    EXPECT_EQ(audit.rows[1].text(1), "记录间隔");
    EXPECT_EQ(audit.rows[1].text(2), "5/2");
    EXPECT_EQ(audit.rows[1].text(3), "10/1");
}

TEST_F(CloudEndToEnd, SetClockAsksTheClockSyncsTheHostsAndAcknowledgesEvenWhenRefused) {
    platform::FakeClock clock(std::time(nullptr));
    // Installed before the core starts, so that the start already runs on the fake clock and the
    // PC's own clock is left alone.
    platform::setClock(&clock);
    startHost({logger(5, 25.0, 60.0)});
    test_support::insertLine(db_, {.lineId = 1, .port = kPort});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
    cloudRow(server_.port(), 1);
    startCore();
    ASSERT_TRUE(waitConnected());
    clock.refuseSet(true);
    // The start may already have written host clocks, so a later write is recognised by a rise
    // over this number and not by a fixed count.
    const int writesBefore = host_->state().clockWrites;
    // Ten minutes ahead, computed in epoch seconds so that it stays a valid date when the test
    // runs shortly before midnight.
    const platform::LocalTime soon = platform::toLocalTime(clock.now() + 600);
    ASSERT_TRUE(server_.send(clockFrame(kId, timeField(soon))));
    ASSERT_TRUE(waitFrames(StationFrameKind::Ack, 1));
    // A clock command names no device, and its acknowledgement carries device 0.
    EXPECT_EQ(decodeAck(framesOf(StationFrameKind::Ack)[0].frame)->device, 0);
    // The fake records a request even when it refuses it, which shows that the station did ask,
    // and did so once.
    ASSERT_EQ(clock.setRequests().size(), 1u);
    // The time field ends at the minute, so the seconds of `soon` are lost on the way: 10:25:41
    // would arrive as 10:25:00.
    EXPECT_EQ(clock.setRequests()[0],
              (platform::LocalTime{soon.year, soon.month, soon.day, soon.hour, soon.minute, 0}));
    drain();
    EXPECT_GT(host_->state().clockWrites, writesBefore) << "the host clocks are synchronised anyway";
    EXPECT_TRUE(logged("the PC clock could not be set"));
}

TEST_F(CloudEndToEnd, AClosedLinkAndAFailedFirstConnectAreRetriedAtTheNextInterval) {
    // Nobody listens at first.
    cloudsim::Server later;
    ASSERT_TRUE(later.start());
    // Read while the server still runs. Starting and stopping it yields a port that was free a
    // moment ago, so the station's connection attempt is refused.
    const int port = later.port();
    later.stop();
    cloudRow(port, 1);
    startCore();
    // The failed attempt is recognised by this flag. `connected` is 0 from the beginning and could
    // not tell a failure from an attempt still in progress.
    ASSERT_TRUE(
        test_support::waitFor([&] { return link().reconnectDue.load() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(link().connected.load(), 0);
    EXPECT_TRUE(logged("cloud link: cannot connect to 127.0.0.1:" + std::to_string(port)));

    // Takes the same port again, so the station finds a listener without any change to its
    // settings.
    cloudsim::Server server(port);
    ASSERT_TRUE(server.start()) << server.error();
    // A lost link is taken up again by the tick that completes an interval, not as soon as a
    // listener appears.
    interval();
    ASSERT_TRUE(waitConnected(true, &server));
    EXPECT_EQ(link().reconnectDue.load(), 0);

    server.closeConnection();
    ASSERT_TRUE(waitConnected(false, &server));
    EXPECT_EQ(link().reconnectDue.load(), 1);
    EXPECT_TRUE(logged("cloud link: disconnected"));
    // Set directly in the core's state, since this test runs no host. With a reading waiting, the
    // missing upload below is owed to the reconnecting tick and not to a lack of data.
    core_->state().latestReadings.set(5, acquisition::makeLatestReading(5, 2014, 9, 17, 10, 0, 1, 2));
    interval();
    ASSERT_TRUE(waitConnected(true, &server));
    EXPECT_EQ(server.connections(), 2);
    // The reconnected link has handled its messages by now, so an upload posted by the same tick
    // would have been counted.
    linkThreadCaughtUp(server);
    EXPECT_EQ(server.uploads(), 0u) << "the reconnecting tick uploads nothing";
    // The reading was kept through the reconnection and goes out one interval later.
    interval();
    ASSERT_TRUE(server.waitFor([&] { return server.uploads() == 1; }));

    // Switched off: the socket closes at once, and no tick reconnects.
    core_->cloud().switchOff();
    ASSERT_TRUE(server.waitFor([&] { return !server.connected(); }));
    // With the link off this interval must pass without a connection attempt. The connection count
    // at the end of the test is what checks it.
    interval();
    EXPECT_EQ(core_->cloud().statusTexts().upload, "上传数据:关闭");
    // Switched on again: once that connection carries a frame, every connect
    // posted before it has reached the server; only this one is new.
    core_->cloud().switchOn("127.0.0.1", server.port());
    ASSERT_TRUE(waitConnected(true, &server));
    linkThreadCaughtUp(server);
    // The three are the first successful connect, the one after closeConnection(), and the one
    // after switchOn().
    EXPECT_EQ(server.connections(), 3) << "the ticks while switched off connected";
}

TEST_F(CloudEndToEnd, TheSettingsRowIsCreatedWithItsDefaultsAndSavedWithBoundValues) {
    // No settings row was prepared here, so the start has to create table and row itself. SignIP
    // is 0 in the defaults, which is why the link stays unconnected.
    startCore();
    store::Row row = db_.query("select * from ClemvorCloudDataSQL;").first();
    EXPECT_EQ(row.text(store::cloud_col::CloudAddrIP), "127.0.0.1");
    EXPECT_EQ(row.toInt(store::cloud_col::CloudPort), 10086);
    EXPECT_EQ(row.text(store::cloud_col::CloudDevID), "000000");
    EXPECT_EQ(row.toInt(store::cloud_col::SignIP), 0);
    EXPECT_EQ(link().connected.load(), 0);

    // Connects with the values passed in, ahead of any save. The row changes only with
    // saveIfChanged() below.
    core_->cloud().switchOn("127.0.0.1", server_.port());
    EXPECT_EQ(core_->cloud().statusTexts().count, "上传次数:0");
    ASSERT_TRUE(waitConnected());
    EXPECT_TRUE(core_->cloud().saveIfChanged());
    row = db_.query("select * from ClemvorCloudDataSQL;").first();
    EXPECT_EQ(row.toInt(store::cloud_col::CloudPort), server_.port());
    EXPECT_EQ(row.toInt(store::cloud_col::SignIP), 1);

    // If this text were pasted into the statement, its quote would end the string early and 'x'
    // would land in the next column. Bound as a value it comes back unchanged, and CloudDevID
    // keeps its default.
    core_->cloud().keepFields("10.0.0.1','x", 99, false);
    EXPECT_TRUE(core_->cloud().saveIfChanged());
    row = db_.query("select * from ClemvorCloudDataSQL;").first();
    EXPECT_EQ(row.text(store::cloud_col::CloudAddrIP), "10.0.0.1','x") << "bound, not spliced";
    EXPECT_EQ(row.text(store::cloud_col::CloudDevID), "000000");
    // Repeated saves change the one row and add no further ones.
    EXPECT_EQ(db_.query("select count(*) from ClemvorCloudDataSQL;").first().toInt(0), 1);
}

TEST_F(CloudEndToEnd, TheChangesSwitchIsOnByDefaultSavedBesideTheOtherSettingsAndRefusesChanges) {
    startHost({logger(5, 25.0, 60.0)});
    test_support::insertLine(db_, {.lineId = 1, .port = kPort, .recordNormal = 5, .recordAlarm = 2});
    test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
    // A table made before the switch: the column comes, on.
    ASSERT_TRUE(db_.exec(store::schema::createCloudTable()));
    // The insert names four columns and leaves AllowRemote out, so the value 1 checked below can
    // only come from the station's own upgrade of the table.
    ASSERT_TRUE(db_.exec(
        "insert into ClemvorCloudDataSQL(CloudAddrIP,CloudPort,CloudDevID,SignIP) values ('127.0.0.1'," +
        std::to_string(server_.port()) + ",'000000',1);"));
    startCore();
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(link().allowRemoteChanges.load(), 1);
    EXPECT_EQ(db_.query("select AllowRemote from ClemvorCloudDataSQL;").first().toInt(0), 1);

    core_->cloud().allowRemoteChanges(false);
    EXPECT_TRUE(core_->cloud().saveIfChanged());
    EXPECT_EQ(db_.query("select AllowRemote from ClemvorCloudDataSQL;").first().toInt(0), 0);
    // Compared again at the end, to show that the refused limits did not reach the host.
    const hostsim::Limits before = host_->logger(5)->limits;
    ASSERT_TRUE(server_.send(limitsFrame(kId, 5, 0x11, 300, -200, 0x12, 800, 200)));
    ASSERT_TRUE(server_.send(intervalsFrame(kId, 10, 1)));
    ASSERT_TRUE(server_.send(clockFrame(kId, timeField(platform::clock().localNow()))));
    // A query still gets its answer (none: no rows, so an upload shows the link works).
    ASSERT_TRUE(server_.send(queryFrame(kId, 5, {34, 9, 17, 8, 0}, {34, 9, 17, 9, 0})));
    // One line for each of the three commands: limits, intervals and clock. Waiting for all three
    // makes sure they were handled before the upload is made due.
    ASSERT_TRUE(test_support::waitFor([&] { return log_.count("switched off (允许云端修改设置)") == 3; }));
    core_->state().latestReadings.set(5, acquisition::makeLatestReading(5, 2014, 9, 17, 10, 0, 1, 2));
    interval();
    ASSERT_TRUE(server_.waitFor([&] { return server_.uploads() == 1; }));
    drain();
    // The upload was sent after the refusals by the same thread, so an acknowledgement would have
    // reached the server before it.
    EXPECT_TRUE(framesOf(StationFrameKind::Ack).empty()) << "refused commands are not acknowledged";
    EXPECT_EQ(host_->logger(5)->limits, before);
    EXPECT_EQ(host_->state().normalInterval, 5);
    EXPECT_EQ(db_.query("select RecordNormal from Clemvorlinetable where lineid=1;").first().toInt(0), 5);
    // A refused command changes nothing and therefore leaves no audit entry either.
    EXPECT_EQ(db_.query("select count(*) from ClemvorAuditLog;").first().toInt(0), 0);
    EXPECT_TRUE(logged("station link: refused limits for device 5 from 127.0.0.1"));
}

// 3000 rows: 42 answer frames at the usual pause, read in pieces; an upload
// due meanwhile goes out between them.
TEST_F(CloudEndToEnd, ALargeQueryIsStreamedAndUploadsGoOnMeanwhile) {
    // 3000 minutes are 50 hours, so the rows end on 2014-09-03 at 01:59, well inside the range
    // asked for below.
    constexpr int kRows = 3000;
    ASSERT_NO_FATAL_FAILURE(deviceWithMinutes({2014, 9, 1, 0, 0, 0}, kRows));
    cloudRow(server_.port(), 1);
    startCore();
    ASSERT_TRUE(waitConnected());

    ASSERT_TRUE(server_.send(queryFrame(kId, 5, {34, 9, 1, 0, 0}, {34, 12, 1, 0, 0})));
    // Two frames show that the answer is under way with most of it still to come, so the upload
    // made due next has to find its way in between.
    ASSERT_TRUE(waitFrames(StationFrameKind::Answer, 2));
    core_->state().latestReadings.set(5, acquisition::makeLatestReading(5, 2014, 9, 17, 10, 0, 1, 2));
    interval();
    ASSERT_TRUE(server_.waitFor([&] { return server_.uploads() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(server_.waitFor(
        [&] {
            // Looks at the newest answer frame: the answer is over when that one carries the
            // closing mark.
            auto a = framesOf(StationFrameKind::Answer);
            return !a.empty() && decodeAnswer(a.back().frame)->complete;
        },
        std::chrono::seconds(60)));
    // The upload came before the answer's end.
    bool uploadSeen = false, uploadBeforeEnd = false;
    for (const Received& r : server_.received()) {
        if (stationFrameKind(r.frame) == StationFrameKind::Upload) uploadSeen = true;
        // Assigned when the closing frame is met, with whatever uploadSeen holds at that moment.
        // An upload arriving after that frame would leave the result false.
        if (auto a = decodeAnswer(r.frame); a && a->complete) uploadBeforeEnd = uploadSeen;
    }
    EXPECT_TRUE(uploadBeforeEnd);
    const auto answer = framesOf(StationFrameKind::Answer);
    // Division rounded up: (3000 + 71) / 72 = 42. The first 41 frames hold 2952 records and the
    // last one 48.
    ASSERT_EQ(answer.size(), static_cast<std::size_t>((kRows + 71) / 72));
    int records = 0;
    for (std::size_t i = 0; i < answer.size(); ++i) {
        auto a = decodeAnswer(answer[i].frame);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->complete, i + 1 == answer.size()) << i;
        for (const DecodedRecord& r : a->records) {
            // Row number mod 500 in tenths: record 501 must read 1 * 10 = 10. Counting on across
            // the frames makes a lost, doubled or misplaced row show up at the spot where it
            // happens.
            EXPECT_EQ(r.value1, (records % 500) * 10) << records;
            ++records;
        }
    }
    EXPECT_EQ(records, kRows);
    EXPECT_TRUE(logged("cloud link: query answer sent, 3000 of 3000 records"));
}

// A server that stops reading: the answer fills the buffers, the write
// times out, the link is closed and connected again at the next interval.
TEST_F(CloudEndToEnd, AServerThatStopsReadingIsNoticedAndReconnected) {
    // At 14 bytes a record the answer is over half a megabyte, far more than the small receive
    // buffer set below can take.
    ASSERT_NO_FATAL_FAILURE(deviceWithMinutes({2014, 1, 1, 0, 0, 0}, 40000));
    // Set before the station connects, so that the buffer of the new connection is small from its
    // beginning.
    server_.setReceiveBuffer(4096);
    cloudRow(server_.port(), 1);
    startCore();
    // Removes the pauses between answer frames, so the data piles up quickly against the server
    // that does not read.
    core_->cloud().thread().setPauses({std::chrono::milliseconds(0)});
    ASSERT_TRUE(waitConnected());
    // Reading stops after the connection stands and before the query goes out, so the station
    // meets a peer that is still connected but takes nothing.
    server_.setReading(false);
    ASSERT_TRUE(server_.send(queryFrame(kId, 5, {34, 1, 1, 0, 0}, {35, 1, 1, 0, 0})));
    ASSERT_TRUE(
        test_support::waitFor([&] { return link().connected.load() == 0; }, std::chrono::seconds(60)));
    EXPECT_TRUE(logged("cloud link: disconnected from 127.0.0.1:" + std::to_string(server_.port())));
    EXPECT_TRUE(logged("query answers dropped: the link was lost"));
    // Switched back on before the interval ends, so that the new connection does not stall in the
    // same way.
    server_.setReading(true);
    interval();
    ASSERT_TRUE(
        test_support::waitFor([&] { return server_.connections() == 2 && link().connected.load() == 1; }));
    // The interval just spent went into reconnecting. The new reading goes out at the end of the
    // next one, which shows the second connection in full use.
    core_->state().latestReadings.set(5, acquisition::makeLatestReading(5, 2014, 9, 17, 10, 0, 1, 2));
    interval();
    ASSERT_TRUE(server_.waitFor([&] { return server_.uploads() == 1; }));
}

}  // namespace
