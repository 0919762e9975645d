// The reading upload over latestReadings and the dispatch of the server's
// commands, on an in-memory line table: no socket, no database.
#include "network/cloud_link.h"
#include "network/cloud_messages.h"
#include "network/link_dispatch.h"
#include "network/reading_upload.h"
#include "network/station_frames.h"

#include "acquisition/messages.h"
#include "acquisition/remote_commands.h"
#include "acquisition/requests.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace network;

// Feeds readings and server commands to the network code in memory and checks what comes out. The
// upload tests fill a LineTable through addLine and a LatestReadings, call ReadingUpload::collect
// and decode the frames. The dispatch tests give dispatchCommand the targets of a Posted, which
// records the messages for the acquisition and upload threads and the audit entries. Tests that
// set the clock install a FakeClock first and clear it at the end. The last test derives the
// upload interval from the same kind of table.
const StationId kId{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// Appends one line to the table. The pairs in devices are device number and probe type. Only
// channel 1 gets limits here, 30.0 and -12.5; channel 2 keeps its defaults, which the limits test
// reads back as 0.
void addLine(acquisition::LineTable& table, int lineId, int port, int host,
             std::vector<std::pair<int, int>> devices, bool open = true, int recordNormal = 5) {
    table.write([&](acquisition::LineTableData& t) {
        // The next free slot is taken, so the order of the addLine calls fixes the slot index.
        // Tests use that index, which starts at 0, and not lineId, to name a line.
        acquisition::LineSlot& l = t.lines[static_cast<std::size_t>(t.lineCount++)];
        l.lineId = lineId;
        l.port = port;
        l.hostAddress = host;
        l.portOpen = open ? 1 : 0;
        l.recordNormal = recordNormal;
        l.deviceCount = static_cast<int>(devices.size());
        for (std::size_t i = 0; i < devices.size(); ++i) {
            l.devices[i].number = static_cast<std::uint16_t>(devices[i].first);
            l.devices[i].probeType = devices[i].second;
            l.devices[i].enable1 = 1;
            l.devices[i].upper1 = 30.0f;
            l.devices[i].lower1 = -12.5f;
        }
    });
}

TEST(ReadingUpload, NewEntriesGoOutOnceWithTheFirstEntrysTime) {
    acquisition::LineTable table;
    // The probe type decides the second value of an item: 4 sends humidity, 2 a second temperature
    // and 1 none, so device 7's 44.0 goes out as 0.
    addLine(table, 1, 3, 1, {{5, 4}, {7, 1}, {261, 2}});
    acquisition::LatestReadings latest;
    latest.set(5, acquisition::makeLatestReading(5, 2014, 9, 17, 10, 20, 25.3f, 60.5f));
    latest.set(7, acquisition::makeLatestReading(7, 2014, 9, 17, 10, 21, -12.5f, 44.0f));
    latest.set(261, acquisition::makeLatestReading(261, 2014, 9, 17, 10, 22, 1000.0f, 1000.0f));
    ReadingUpload upload;
    auto frames = upload.collect(latest, table, kId);
    ASSERT_EQ(frames.size(), 1u);
    auto u = decodeUpload(frames[0]);
    ASSERT_TRUE(u);
    // Years are sent as an offset from 1980, so 2014 becomes 34. The readings of 10:21 and 10:22
    // go out under 10:20.
    EXPECT_EQ(u->time, (TimeField{34, 9, 17, 10, 20})) << "only the first entry's time";
    ASSERT_EQ(u->items.size(), 3u);
    EXPECT_EQ(u->items[0].device, 5);
    EXPECT_EQ(u->items[0].kind2, kKindHumidity);
    EXPECT_EQ(u->items[0].value1, 253);
    EXPECT_EQ(u->items[1].kind2, kKindNone);
    EXPECT_EQ(u->items[1].value2, 0);
    // -12.5 is -125 tenths, and in 16-bit two's complement 65536 - 125 = 65411, or 0xFF83.
    EXPECT_EQ(static_cast<std::uint16_t>(u->items[1].value1), 0xFF83);
    // The frame has one byte for the device number, so 261 arrives as 5, the same number as the
    // first item.
    EXPECT_EQ(u->items[2].device, 261 % 256);
    EXPECT_EQ(u->items[2].kind2, kKindTemperature);
    // 1000.0 gets no special treatment on the way out: it is 10000 tenths, or 0x2710.
    EXPECT_EQ(static_cast<std::uint16_t>(u->items[2].value1), 0x2710);
    EXPECT_EQ(latest.get(5).number, 0) << "a sent entry is cleared";

    EXPECT_TRUE(upload.collect(latest, table, kId).empty()) << "nothing new: nothing sent";
    // The acquisition thread writes the same reading again: not sent twice.
    latest.set(5, acquisition::makeLatestReading(5, 2014, 9, 17, 10, 20, 25.3f, 60.5f));
    EXPECT_TRUE(upload.collect(latest, table, kId).empty());
    // A later minute and another value make this a new reading. Devices 7 and 261 were cleared by
    // the first collect, so the frame holds one item.
    latest.set(5, acquisition::makeLatestReading(5, 2014, 9, 17, 10, 25, 25.4f, 60.5f));
    frames = upload.collect(latest, table, kId);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(decodeUpload(frames[0])->items.size(), 1u);
}

// Both lines use the device numbers 1 to 10, so readings and probe types have to be looked up by
// line slot and number together. A lookup by number alone would give the second line's devices the
// type of the first.
TEST(ReadingUpload, TwoLinesOfDevicesOneToTenAreTwentyItemsEachWithItsLinesProbeType) {
    acquisition::LineTable table;
    std::vector<std::pair<int, int>> one, two;
    for (int n = 1; n <= 10; ++n) {
        one.push_back({n, 1});
        two.push_back({n, 4});
    }
    addLine(table, 1, 3, 1, one);
    addLine(table, 2, 4, 1, two);
    acquisition::LatestReadings latest;
    // The line argument is the slot index, 0 or 1, not the ids 1 and 2 given to addLine. Values
    // run from 1 to 10 on the first line and from 11 to 20 on the second, so a mix-up would show.
    for (int line : {0, 1})
        for (int n = 1; n <= 10; ++n)
            latest.set(line, n,
                       acquisition::makeLatestReading(n, 2014, 9, 17, 10, 20, 10.0f * line + n, 50.0f));
    ReadingUpload upload;
    auto frames = upload.collect(latest, table, kId);
    ASSERT_EQ(frames.size(), 1u);
    auto u = decodeUpload(frames[0]);
    ASSERT_TRUE(u);
    ASSERT_EQ(u->items.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        const DecodedItem& item = u->items[static_cast<std::size_t>(i)];
        // Items come out by slot and then by number: i = 13 is slot 1, device 4, with the value
        // (10 + 4) * 10 = 140 tenths.
        const int line = i / 10, n = i % 10 + 1;
        EXPECT_EQ(item.device, n) << i;
        EXPECT_EQ(item.value1, (10 * line + n) * 10) << i;
        EXPECT_EQ(item.kind2, line == 0 ? kKindNone : kKindHumidity) << i;
    }
    // A new reading of device 3 on the second line only: one item.
    latest.set(1, 3, acquisition::makeLatestReading(3, 2014, 9, 17, 10, 21, 1.5f, 50.0f));
    frames = upload.collect(latest, table, kId);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(decodeUpload(frames[0])->items.size(), 1u);
    EXPECT_EQ(decodeUpload(frames[0])->items[0].value1, 15);
    table.read([](const acquisition::LineTableData& t) {
        // With a slot given, the search stays within that line: device 3 has type 4 on slot 1 and
        // type 1 on slot 0, and a number the line does not hold gives -1.
        EXPECT_EQ(probeTypeOf(t, 1, 3), 4);
        EXPECT_EQ(probeTypeOf(t, 0, 3), 1);
        EXPECT_EQ(probeTypeOf(t, 1, 11), -1);
    });
}

// A frame takes at most 509 items, so 600 readings are split into 509 and 91. The line table stays
// empty on purpose: readings of devices it does not know are still sent, just without a second
// value.
TEST(ReadingUpload, MoreThan509ItemsGoInFurtherFrames) {
    acquisition::LineTable table;
    acquisition::LatestReadings latest;
    for (int n = 1; n <= 600; ++n)
        latest.set(n, acquisition::makeLatestReading(n, 2014, 9, 17, 10, n % 60, 1, 2));
    ReadingUpload upload;
    auto frames = upload.collect(latest, table, kId);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(decodeUpload(frames[0])->items.size(), 509u);
    auto second = decodeUpload(frames[1]);
    EXPECT_EQ(second->items.size(), 91u);
    // The second frame starts with device 510, whose minute was set to 510 % 60 = 30.
    EXPECT_EQ(second->time.minute, 510 % 60) << "each frame has its own first item's time";
    // The count covers the whole collect, 509 + 91, and not just the last frame.
    EXPECT_EQ(upload.lastItemCount(), 600u);
    for (const auto& i : second->items) EXPECT_EQ(i.kind2, kKindNone) << "unknown devices: probe type -1";
}

// Without a slot the lines are searched in slot order and the first match wins: device 5 is on
// both lines and gets type 1 from the first. A number on no line gives -1.
TEST(ReadingUpload, ProbeTypeOfTheFirstSlotWithTheNumber) {
    acquisition::LineTable table;
    addLine(table, 1, 3, 1, {{5, 1}});
    addLine(table, 2, 4, 1, {{5, 4}, {6, 2}});
    table.read([](const acquisition::LineTableData& t) {
        EXPECT_EQ(probeTypeOf(t, 5), 1);
        EXPECT_EQ(probeTypeOf(t, 6), 2);
        EXPECT_EQ(probeTypeOf(t, 9), -1);
    });
}

// What the dispatch handed on. The acquisition thread's commands arrive
// wrapped as MSG_REMOTE_COMMAND; `acquisition` holds what they carry.
struct Posted {
    std::vector<platform::Message> acquisition, upload;
    std::vector<store::AuditEntry> audit;
    // Stands for the station's switch for remote changes. Queries are not subject to it.
    bool allow = true;
    // Makes the acquisition target return false, as it would for a message it could not take.
    bool queueFull = false;
    // The callbacks capture this, so the Posted has to stay in place while the targets are in use.
    // The address given here comes back in the actor name of messages and audit entries and in the
    // refusal texts.
    DispatchTargets targets() {
        return {[this](platform::Message m) {
                    // The member acquisition has the same name as the namespace, but before ::
                    // only namespaces, types and templates are looked up, so this still means the
                    // namespace.
                    EXPECT_EQ(m.id, acquisition::MSG_REMOTE_COMMAND);
                    const auto* c = m.payloadAs<acquisition::RemoteCommand>();
                    EXPECT_TRUE(c);
                    if (queueFull || !c) return false;
                    // Stores the inner command, so that the tests check what the acquisition
                    // thread would carry out and not the wrapper.
                    acquisition.push_back(c->command);
                    return true;
                },
                [this](platform::Message m) {
                    upload.push_back(std::move(m));
                    return true;
                },
                "192.0.2.7", allow, [this](const store::AuditEntry& e) { audit.push_back(e); }};
    }
};

// A clock that cannot be set is not a refused command: the loggers are still synchronised and the
// server still gets its acknowledgement. Only the returned text and the missing audit entry tell
// the two passes apart.
TEST(LinkDispatch, SetClockGoesThroughTheClockAndStillSyncsAndAcksWhenRefused) {
    platform::FakeClock clock;
    clock.setLocal({2014, 9, 17, 10, 0, 0});
    platform::setClock(&clock);
    acquisition::LineTable table;
    for (bool refuse : {false, true}) {
        clock.refuseSet(refuse);
        Posted p;
        // 10:30 is within an hour of the station's 10:00; a larger step would be turned down
        // before it reached the clock.
        std::string said = dispatchCommand(ClockCommand{{34, 9, 17, 10, 30}}, table, p.targets());
        ASSERT_EQ(p.acquisition.size(), 1u);
        EXPECT_EQ(p.acquisition[0].id, acquisition::MSG_SYNC_HOST_CLOCKS);
        ASSERT_EQ(p.upload.size(), 1u);
        EXPECT_EQ(p.upload[0].id, MSG_ACK_CLOCK);
        EXPECT_EQ(said.find("could not be set") != std::string::npos, refuse) << said;
        // Only a clock that was set is a change of the audit trail.
        ASSERT_EQ(p.audit.size(), refuse ? 0u : 1u);
        if (!refuse) {
            EXPECT_EQ(p.audit[0].user, "cloud:192.0.2.7");
            EXPECT_EQ(p.audit[0].oldValue, "2014-09-17 10:00:00");
            EXPECT_EQ(p.audit[0].newValue, "2014-09-17 10:30:00");
        }
        EXPECT_EQ(p.acquisition[0].payloadAs<acquisition::RemoteOrigin>()->actor, "cloud:192.0.2.7");
    }
    // The refused attempt is recorded too, so both passes have asked the clock.
    ASSERT_EQ(clock.setRequests().size(), 2u);
    EXPECT_EQ(clock.setRequests()[0], (platform::LocalTime{2014, 9, 17, 10, 30, 0}));
    // The fake is a local of this test, so the global pointer must not outlive it.
    platform::setClock(nullptr);
}

TEST(LinkDispatch, LimitsFindTheFirstSlotAndKeepAChannelTheFrameLeavesOut) {
    acquisition::LineTable table;
    addLine(table, 19, 77, 1, {{9, 4}});  // the web-service line has no host
    addLine(table, 1, 3, 1, {{8, 4}}, false);
    addLine(table, 2, 4, 6, {{5, 4}, {9, 4}});
    Posted p;
    // 300 is 30.0 and 0xFF38 is -200 in two's complement, or -20.0. The empty last block stands
    // for a channel the frame did not carry.
    LimitsCommand c{9, {true, true, 300, 0xFF38}, {}};
    dispatchCommand(c, table, p.targets());
    ASSERT_EQ(p.acquisition.size(), 1u);
    EXPECT_EQ(p.acquisition[0].id, acquisition::MSG_SET_LIMITS);
    const auto* r = p.acquisition[0].payloadAs<acquisition::RemoteLimitsRequest>();
    ASSERT_TRUE(r);
    // line and device are indexes, not ids. Device 9 is also in slot 0, but that is the
    // web-service line and is passed over, so the match is slot 2, second device. Port, host and
    // number travel along with the indexes.
    EXPECT_EQ(r->line, 2);
    EXPECT_EQ(r->device, 1);
    EXPECT_EQ(r->port, 4);
    EXPECT_EQ(r->hostAddress, 6);
    EXPECT_EQ(r->deviceNumber, 9);
    EXPECT_EQ(r->actor, "cloud:192.0.2.7");
    EXPECT_EQ(r->enable1, 1);
    EXPECT_EQ(r->upper1, 300);
    EXPECT_EQ(r->lower1, 0xFF38);
    // Channel 2's block was not there: the slot's own values stay.
    EXPECT_EQ(r->enable2, 0);
    EXPECT_EQ(r->upper2, 0);
    ASSERT_EQ(p.upload.size(), 1u);
    EXPECT_EQ(p.upload[0].id, MSG_ACK_LIMITS);
    // The acknowledgement carries the device number from the command, not the index found in the
    // table.
    EXPECT_EQ(p.upload[0].wParam, 9);

    Posted none;
    dispatchCommand(LimitsCommand{8, {true, true, 2, 1}, {}}, table, none.targets());
    EXPECT_EQ(none.acquisition.size(), 1u) << "closed lines are searched too";
    Posted missing;
    // A device that is on no line is reported in the returned text, but the server still gets its
    // acknowledgement; only the acquisition thread is left out.
    std::string said = dispatchCommand(LimitsCommand{44, {}, {}}, table, missing.targets());
    EXPECT_TRUE(missing.acquisition.empty());
    EXPECT_EQ(missing.upload.size(), 1u) << "acknowledged without waiting for a logger";
    EXPECT_NE(said.find("no such device"), std::string::npos);
}

TEST(LinkDispatch, IntervalsAndQueries) {
    acquisition::LineTable table;
    Posted p;
    dispatchCommand(IntervalsCommand{5, 2}, table, p.targets());
    ASSERT_EQ(p.acquisition.size(), 1u);
    EXPECT_EQ(p.acquisition[0].id, acquisition::MSG_SET_RECORD_INTERVALS);
    EXPECT_EQ(p.acquisition[0].wParam, 5);
    EXPECT_EQ(p.acquisition[0].lParam, 2);
    EXPECT_EQ(p.acquisition[0].payloadAs<acquisition::RemoteOrigin>()->actor, "cloud:192.0.2.7");
    EXPECT_EQ(p.upload.at(0).id, MSG_ACK_INTERVALS);

    Posted q;
    // A query changes nothing on the station, so it goes whole to the upload thread and leaves the
    // acquisition thread alone.
    QueryCommand query{kAllDevices, {34, 9, 17, 10, 0}, {34, 9, 17, 11, 0}};
    dispatchCommand(query, table, q.targets());
    EXPECT_TRUE(q.acquisition.empty());
    ASSERT_EQ(q.upload.size(), 1u);
    EXPECT_EQ(q.upload[0].id, MSG_CLOUD_QUERY);
    EXPECT_EQ(*q.upload[0].payloadAs<QueryCommand>(), query);

    Posted nothing;
    // A default Command carries nothing to do: no text, no message and no acknowledgement.
    EXPECT_EQ(dispatchCommand(Command{}, table, nothing.targets()), "");
    EXPECT_TRUE(nothing.acquisition.empty() && nothing.upload.empty());
}

// Rounds instead of cutting off: if 70.1 * 10 fell just below 701 in binary, cutting would give
// 700, which is still allowed, and the test of the bound would miss.
std::int16_t tenths(double v) { return static_cast<std::int16_t>(std::lround(v * 10)); }
// Builds a block that is present in the frame. Negative limits go through int16_t first: -40 is
// -400 tenths and travels as 0xFE70.
LimitBlock block(double upper, double lower, bool enabled = true) {
    return {true, enabled, static_cast<std::uint16_t>(tenths(upper)),
            static_cast<std::uint16_t>(tenths(lower))};
}

// A refused command reaches neither a logger nor the upload thread (no
// acknowledgement) and is logged with the server's address and the reason.
TEST(LinkDispatch, ValuesThePagesWouldRefuseAreRefusedAndNotAcknowledged) {
    platform::FakeClock clock;
    clock.setLocal({2014, 9, 17, 10, 0, 0});
    platform::setClock(&clock);
    acquisition::LineTable table;
    // Device 4: temperature and humidity; 2: two temperatures; 1: one.
    addLine(table, 1, 3, 1, {{4, 4}, {2, 2}, {1, 1}});
    // Most limit rows sit next to a bound: 70 passes and 70.1 does not. Channel 2 is judged by
    // probe type: humidity on device 4 must lie within 0 to 100, the second temperature of device
    // 2 may not exceed 70, and on device 1, which has no second channel, only the order of the two
    // limits counts.
    const struct Case {
        const char* what;
        Command command;
        const char* reason;  // empty: accepted
        bool allow = true;
        bool queueFull = false;
    } cases[] = {
        {"intervals 0/0", IntervalsCommand{0, 0}, "not one of 1, 2, 5, 10, 15, 30, 60, 120, 180, 240"},
        {"intervals 7/2", IntervalsCommand{7, 2}, "not one of"},
        {"intervals 5/255", IntervalsCommand{5, 255}, "not one of"},
        {"intervals 240/1", IntervalsCommand{240, 1}, ""},
        {"channel 1 upper 70.1", LimitsCommand{1, block(70.1, 0), {}}, "通道一上限最大值为:70"},
        {"channel 1 upper 70", LimitsCommand{1, block(70, -40), {}}, ""},
        {"channel 1 upper below lower", LimitsCommand{1, block(20, 30.5), {}}, "下限不能大于上限"},
        {"humidity upper 100.1", LimitsCommand{4, block(30, 0), block(100.1, 10)}, "通道二上限最大值为:100"},
        {"humidity lower -0.1", LimitsCommand{4, block(30, 0), block(80, -0.1)}, "通道二下限最小值为:0"},
        {"second temperature upper 70.1", LimitsCommand{2, block(30, 0), block(70.1, 0)},
         "通道二上限最大值为:70"},
        {"single temperature channel 2 any range", LimitsCommand{1, block(30, 0), block(500, -500)}, ""},
        {"channel 2 order", LimitsCommand{1, block(30, 0), block(1, 2)}, "下限不能大于上限"},
        {"both channels off", LimitsCommand{1, block(30, 0, false), block(40, 10, false)}, ""},
        {"clock 61 minutes ahead", ClockCommand{{34, 9, 17, 11, 1}}, "more than an hour"},
        {"clock 60 minutes behind", ClockCommand{{34, 9, 17, 9, 0}}, ""},
        {"clock a year off", ClockCommand{{35, 9, 17, 10, 0}}, "more than an hour"},
        {"clock month 13", ClockCommand{{34, 13, 17, 10, 0}}, "not a date"},
        {"clock 31 September", ClockCommand{{34, 9, 31, 10, 0}}, "not a date"},
        {"limits switched off", LimitsCommand{1, block(30, 0), {}}, "switched off", false},
        {"intervals switched off", IntervalsCommand{5, 2}, "switched off", false},
        {"clock switched off", ClockCommand{{34, 9, 17, 10, 5}}, "switched off", false},
        {"limits with the queue full", LimitsCommand{1, block(30, 0), {}}, "too many", true, true},
        {"intervals with the queue full", IntervalsCommand{5, 2}, "too many", true, true},
    };
    // The rows run in order against one clock. An hour's difference is still allowed: 9:00 against
    // 10:00 passes, 11:01 is 61 minutes away and fails.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Posted p;
        p.allow = k.allow;
        p.queueFull = k.queueFull;
        const std::string said = dispatchCommand(k.command, table, p.targets());
        // An accepted row must reach both sides, one command for the acquisition thread and one
        // acknowledgement for the upload thread.
        if (*k.reason == 0) {
            EXPECT_EQ(p.acquisition.size(), 1u) << said;
            EXPECT_EQ(p.upload.size(), 1u) << said;
            EXPECT_EQ(said.find("refused"), std::string::npos) << said;
            continue;
        }
        EXPECT_TRUE(p.acquisition.empty());
        EXPECT_TRUE(p.upload.empty()) << "a refused command is not acknowledged";
        EXPECT_TRUE(p.audit.empty());
        EXPECT_NE(said.find("refused"), std::string::npos) << said;
        EXPECT_NE(said.find("from 192.0.2.7"), std::string::npos) << said;
        EXPECT_NE(said.find(k.reason), std::string::npos) << said;
    }
    EXPECT_EQ(clock.setRequests().size(), 1u) << "only the accepted clock was set";
    // Queries go on with the switch off.
    Posted q;
    q.allow = false;
    dispatchCommand(QueryCommand{kAllDevices, {34, 9, 17, 10, 0}, {34, 9, 17, 11, 0}}, table, q.targets());
    EXPECT_EQ(q.upload.size(), 1u);
    platform::setClock(nullptr);
}

TEST(CloudLink, UploadIntervalIsTheShortestOpenLinesAndOneWithoutLines) {
    acquisition::LineTable table;
    table.read([](const acquisition::LineTableData& t) { EXPECT_EQ(shortestRecordInterval(t), 1); });
    addLine(table, 1, 3, 1, {}, true, 5);
    // This closed line has the smallest interval, 2, and must not count: the open lines have 5 and
    // 3, so the answer is 3.
    addLine(table, 2, 4, 1, {}, false, 2);
    addLine(table, 3, 5, 1, {}, true, 3);
    table.read([](const acquisition::LineTableData& t) { EXPECT_EQ(shortestRecordInterval(t), 3); });
}

}  // namespace
