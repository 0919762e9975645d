// The acquisition thread's dispatch table, its locks and the port messages,
// on a scripted bus (no database involved).
#include "support/fake_bus.h"
#include "support/log_capture.h"

#include "acquisition/acquisition_thread.h"
#include "acquisition/messages.h"
#include "acquisition/remote_commands.h"
#include "acquisition/requests.h"

#include "platform/log.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using acquisition::CMyThread;
using Lock = CMyThread::Lock;

using test_support::LogCapture;

// The thread under test works on these very objects, so a test can fill the table beforehand, hold
// a lock while a message runs, and read flags, locks and recorded calls afterwards. Tests create
// their CMyThread as a local, which therefore ends before these members do.
struct Fixture : ::testing::Test {
    acquisition::LineTable table;
    acquisition::AcquisitionState state;
    acquisition::BusLocks locks;
    test_support::FakeBus bus;
};

// Pins the lock of each message id. 1174 alone runs without a lock; 1197 is a hole in the range
// and has no entry.
TEST(DispatchTable, EveryMessageOfTheThreadWithItsLock) {
    struct Case {
        int id;
        Lock lock;
        bool built;
    } cases[] = {
        {1174, Lock::None, true}, {1175, Lock::A, true}, {1176, Lock::A, true}, {1177, Lock::A, true},
        {1178, Lock::A, true},    {1179, Lock::A, true}, {1180, Lock::A, true}, {1181, Lock::A, true},
        {1182, Lock::A, true},    {1183, Lock::A, true}, {1184, Lock::B, true}, {1185, Lock::B, true},
        {1186, Lock::B, true},    {1187, Lock::B, true}, {1188, Lock::B, true}, {1189, Lock::B, true},
        {1190, Lock::A, true},    {1191, Lock::B, true}, {1192, Lock::B, true}, {1193, Lock::B, true},
        {1194, Lock::B, true},    {1195, Lock::B, true}, {1196, Lock::B, true}, {1198, Lock::B, true},
        {1199, Lock::A, true},    {1200, Lock::A, true}, {1201, Lock::A, true},
    };
    for (const Case& c : cases) {
        const CMyThread::Entry* e = CMyThread::entryFor(c.id);
        // Stops the test on a missing entry, since the lines below dereference it.
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_EQ(e->lock, c.lock) << c.id;
        EXPECT_EQ(e->handler != nullptr, c.built) << c.id;
        // rfind with position 0 can match only at the start, so this checks the prefix.
        EXPECT_EQ(std::string(e->name).rfind("MSG_", 0), 0u) << c.id;
    }
    for (int id : {1173, 1197, 1202, 1325, 0}) EXPECT_EQ(CMyThread::entryFor(id), nullptr) << id;
}

TEST_F(Fixture, AMessageOfNoHandlerIsLoggedAndTouchesNoLock) {
    LogCapture log;
    CMyThread thread(table, state, locks, bus);
    // Both locks stay taken until handle has returned on the other thread. Its return within the
    // wait thus shows that an unknown id asks for neither of them.
    locks.a.acquire();
    locks.b.acquire();
    auto done = std::async(std::launch::async, [&] { thread.handle(platform::Message(1197)); });
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready)
        << "a message without handler must not wait for a lock";
    locks.a.release();
    locks.b.release();
    EXPECT_TRUE(log.contains("1197 is not one of this thread's"));
    EXPECT_EQ(state.busyCode.load(), 0);
    EXPECT_TRUE(bus.calls().empty());
}

TEST_F(Fixture, MessagesWaitForTheirLockInPostingOrder) {
    platform::ScriptedMessageBoxes boxes;
    // Registers a pointer to a local object for the whole process. It has to be reset before this
    // test returns, or later message boxes would go to a destroyed object.
    platform::setMessageBoxes(&boxes);
    CMyThread thread(table, state, locks, bus);
    thread.start();
    // Taken before the posts, so that 1184 is sure to find lock B held and block the queue.
    locks.b.acquire();
    thread.post(acquisition::MSG_ALARM_ACTIVE);
    thread.post(acquisition::MSG_TEST);  // no lock, but queued behind 1184
    // Gives the thread time to show the box wrongly. A slow thread can only make this check
    // weaker, not make it fail.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(boxes.texts().empty()) << "1184 holds the queue while busLockB is taken";
    locks.b.release();
    // The box of MSG_TEST is expected after quit and join although the message was still queued
    // shortly before, so quit must let messages posted earlier run first.
    thread.quit();
    thread.join();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"test"});
    EXPECT_TRUE(locks.a.isFree());
    EXPECT_TRUE(locks.b.isFree()) << "1184 sets its lock again";
    platform::setMessageBoxes(nullptr);
}

// The station link's commands run one per turn, each turn behind what was
// posted meanwhile; a newer command for a waiting device takes its place.
TEST_F(Fixture, LinkCommandsTakeTurnsWithWhatWasPostedMeanwhile) {
    LogCapture log;
    table.write([](acquisition::LineTableData& t) {
        t.lineCount = 1;
        t.lines[0].port = 3;
        t.lines[0].lineId = 1;
    });
    // Builds what the station link posts: a MSG_SET_LIMITS message wrapped in a
    // MSG_REMOTE_COMMAND. The outer message takes its turn in the queue; the inner one carries
    // port, device and limit.
    auto limits = [](int number, int upper) {
        acquisition::RemoteLimitsRequest r;
        r.port = 3;
        r.deviceNumber = number;
        r.upper1 = static_cast<std::uint16_t>(upper);
        return platform::Message(
            acquisition::MSG_REMOTE_COMMAND, 0, 0,
            acquisition::RemoteCommand{platform::Message(acquisition::MSG_SET_LIMITS, 0, 0, r)});
    };
    CMyThread thread(table, state, locks, bus);
    thread.start();
    // Holding lock A keeps command 1 from finishing while the others are posted, which makes the
    // resulting order predictable.
    locks.a.acquire();  // the first command waits for it
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(thread.post(limits(n, 100 * n)));
    ASSERT_TRUE(thread.post(acquisition::MSG_ALARM_OUTPUT_OFF));  // posted meanwhile, like a scan pass
    // Takes the place of the waiting command for device 2, not a new place at the end. That is why
    // 250 is sent before device 3's 300, and the 200 is not sent at all.
    ASSERT_TRUE(thread.post(limits(2, 250)));
    locks.a.release();
    // Waits for the four expected calls before quitting, because commands 2 and 3 get their turns
    // one after the other; 30 s is just the upper bound.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (bus.calls().size() < 4 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    thread.quit();
    thread.join();
    EXPECT_EQ(bus.calls(), (std::vector<std::string>{"setAlarm 3 1 100", "alarmring 3 0", "setAlarm 3 2 250",
                                                     "setAlarm 3 3 300"}));
    EXPECT_TRUE(log.contains("a newer command replaces the waiting one"));

    // A full queue refuses further commands (the link then answers nothing).
    CMyThread idle(table, state, locks, bus);
    // This thread is never started, so nothing drains its queue. Every command names another
    // device, so none replaces a waiting one and the count really reaches the limit.
    for (int n = 1; n <= static_cast<int>(acquisition::kRemoteCommandLimit); ++n)
        ASSERT_TRUE(idle.post(limits(n, 1)));
    EXPECT_FALSE(idle.post(limits(999, 1)));
}

TEST_F(Fixture, WithoutTheLibraryBusMessagesAreSkipped) {
    LogCapture log;
    bus.setAvailable(false);
    table.write([](acquisition::LineTableData& t) {
        t.lineCount = 1;
        t.lines[0].port = 3;
    });
    // The port could be opened, so the empty call list can come only from the library being
    // unavailable.
    bus.allowPort(3);
    CMyThread thread(table, state, locks, bus);
    thread.handle(platform::Message(acquisition::MSG_OPEN_PORTS));
    EXPECT_TRUE(bus.calls().empty());
    EXPECT_TRUE(log.contains("MSG_OPEN_PORTS skipped"));
}

TEST_F(Fixture, PortMessagesOpenCloseAndKeepFlagsAtExit) {
    table.write([](acquisition::LineTableData& t) {
        t.lineCount = 4;
        t.lines[0].port = 3;
        t.lines[0].lineId = 1;
        t.lines[1].port = 4;  // cannot be opened
        t.lines[1].lineId = 2;
        // For a web-service line, hostAddress serves as the on/off switch and is copied into the
        // open flag; its port number is not used.
        t.lines[2].lineId = acquisition::kWebServiceLineId;
        t.lines[2].hostAddress = 1;  // web-service switch on
        t.lines[2].port = 9;
        t.lines[3].lineId = acquisition::kWebServiceLineId;
        t.lines[3].hostAddress = 0;
        t.lines[4].port = 5;  // beyond lineCount
    });
    bus.allowPort(3);
    // Ports 5 and 9 would open if asked. Their absence from the calls therefore shows that those
    // lines were skipped, not that opening failed.
    bus.allowPort(5);
    bus.allowPort(9);
    CMyThread thread(table, state, locks, bus);
    thread.handle(platform::Message(acquisition::MSG_OPEN_PORTS));
    auto flags = [&] {
        return table.read([](const acquisition::LineTableData& t) {
            return std::vector<int>{t.lines[0].portOpen, t.lines[1].portOpen, t.lines[2].portOpen,
                                    t.lines[3].portOpen, t.lines[4].portOpen};
        });
    };
    EXPECT_EQ(flags(), (std::vector<int>{1, 0, 1, 0, 0}));
    EXPECT_EQ(bus.calls(), (std::vector<std::string>{"open 3", "open 4"}))
        << "the web-service line has no port";

    // Set by hand here as the one requesting the close would; the handler has to put it back to 0
    // when it is done.
    state.portClosing = 1;
    // The argument is the index of the line in the table, not its port: 0 stands for the line on
    // port 3.
    thread.handle(platform::Message(acquisition::MSG_CLOSE_LINE_PORT, 0));
    EXPECT_EQ(flags()[0], 0);
    EXPECT_FALSE(bus.isOpen(3));
    EXPECT_EQ(state.portClosing.load(), 0);
    thread.handle(platform::Message(acquisition::MSG_OPEN_LINE_PORT, 0));
    EXPECT_EQ(flags()[0], 1);
    EXPECT_TRUE(bus.isOpen(3));
    thread.handle(platform::Message(acquisition::MSG_OPEN_LINE_PORT, 1));
    EXPECT_EQ(flags()[1], 0) << "a failed open leaves the flag";
    thread.handle(platform::Message(acquisition::MSG_OPEN_LINE_PORT, 25));  // not a slot: ignored

    // Drops the earlier open and close calls, so the next check sees just what closing all ports
    // does.
    bus.clearCalls();
    thread.handle(platform::Message(acquisition::MSG_CLOSE_ALL_PORTS));
    EXPECT_EQ(bus.calls(), (std::vector<std::string>{"close 3"}));
    EXPECT_EQ(flags(), (std::vector<int>{1, 0, 1, 0, 0})) << "closing all ports keeps the flags";
    EXPECT_TRUE(locks.a.isFree());
    EXPECT_TRUE(locks.b.isFree());
}

}  // namespace
