// The queue of the station link's commands before the acquisition thread:
// bounded, a newer command for the same setting in place of the waiting one,
// one turn message at a time.
#include "acquisition/remote_commands.h"
#include "acquisition/messages.h"
#include "acquisition/requests.h"

#include <gtest/gtest.h>

namespace {

using acquisition::RemoteCommandQueue;
using Added = RemoteCommandQueue::Added;

// The line and the device number say which setting the command is for. The upper limit is the part
// that differs, so a test can tell from it which version survived.
platform::Message limits(int line, int number, std::uint16_t upper) {
    acquisition::RemoteLimitsRequest r;
    r.line = line;
    r.deviceNumber = number;
    r.upper1 = upper;
    return platform::Message(acquisition::MSG_SET_LIMITS, 0, 0, r);
}

TEST(RemoteCommands, ANewerCommandForTheSameSettingTakesThePlaceOfTheWaitingOne) {
    RemoteCommandQueue q;
    bool turn = false;
    EXPECT_EQ(q.add(limits(0, 5, 100), turn), Added::Queued);
    EXPECT_TRUE(turn) << "the first command asks for a turn";
    EXPECT_EQ(q.add(limits(1, 5, 110), turn), Added::Queued)
        << "the same number on another line is another device";
    EXPECT_FALSE(turn) << "one turn message at a time";
    EXPECT_EQ(q.add(platform::Message(acquisition::MSG_SET_RECORD_INTERVALS, 5, 2), turn), Added::Queued);
    for (std::uint16_t u = 200; u < 230; ++u) EXPECT_EQ(q.add(limits(0, 5, u), turn), Added::Replaced);
    // The two interval commands differ in both parameters and still count as the same setting, so
    // the one with 5 is gone and 10 comes out.
    EXPECT_EQ(q.add(platform::Message(acquisition::MSG_SET_RECORD_INTERVALS, 10, 5), turn), Added::Replaced);
    ASSERT_EQ(q.size(), 3u);

    // In the order they first came, each with its newest values.
    auto first = q.take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payloadAs<acquisition::RemoteLimitsRequest>()->upper1, 229);
    // True tells the caller to ask for another turn. The false answer on the empty queue also ends
    // the current turn, which is why the next add() sets turn again; without that, later commands
    // would wait unnoticed.
    EXPECT_TRUE(q.moreAfterTurn());
    EXPECT_EQ(q.take()->payloadAs<acquisition::RemoteLimitsRequest>()->line, 1);
    EXPECT_EQ(q.take()->wParam, 10);
    EXPECT_FALSE(q.moreAfterTurn());
    EXPECT_FALSE(q.take());
    EXPECT_EQ(q.add(limits(0, 5, 1), turn), Added::Queued);
    EXPECT_TRUE(turn) << "after the queue ran dry the next command asks for a turn again";
}

TEST(RemoteCommands, TheQueueIsBounded) {
    RemoteCommandQueue q;
    bool turn = false;
    for (int n = 1; n <= static_cast<int>(acquisition::kRemoteCommandLimit); ++n)
        ASSERT_EQ(q.add(limits(0, n, 1), turn), Added::Queued) << n;
    // A new setting is refused when the queue is full, but a replacement needs no extra place, so
    // the command for device 3 is still accepted and the size stays at the limit.
    EXPECT_EQ(q.add(limits(0, 999, 1), turn), Added::Full);
    EXPECT_EQ(q.add(limits(0, 3, 7), turn), Added::Replaced) << "a waiting setting can still be replaced";
    EXPECT_EQ(q.size(), acquisition::kRemoteCommandLimit);
}

}  // namespace
