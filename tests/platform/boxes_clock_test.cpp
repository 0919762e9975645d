/*
 * Checks the replaceable message boxes and clock of the platform layer, and the real clock's
 * refusal to be set. Tests that go through the global accessors install a local object by address,
 * call platform::messageBoxes() or platform::clock() as application code would, then look at what
 * the object recorded. Those installed objects, and the log sink, live on the test's stack, so
 * they have to be uninstalled with nullptr before the test returns. The last test leaves the fakes
 * aside and tries the system clock in a forked child without privileges.
 */
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <thread>

namespace {

using platform::BoxButton;
using platform::BoxButtons;

TEST(ScriptedMessageBoxes, RecordsEveryBoxAndAnswersFromScript) {
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    // The answers are used up in order: No goes to the first box, Cancel to the second.
    boxes.script({BoxButton::No, BoxButton::Cancel});
    EXPECT_EQ(platform::messageBoxes().show("确定要删除吗?", "提示", platform::BoxIcon::Question,
                                            BoxButtons::YesNo),
              BoxButton::No);
    EXPECT_EQ(
        platform::messageBoxes().show("second", "TORLAX", platform::BoxIcon::Warning, BoxButtons::OkCancel),
        BoxButton::Cancel);
    // Script used up: the affirmative default.
    EXPECT_EQ(platform::messageBoxes().show("third"), BoxButton::Ok);
    EXPECT_EQ(platform::messageBoxes().show("fourth", "c", platform::BoxIcon::Question, BoxButtons::YesNo),
              BoxButton::Yes);
    auto shown = boxes.shown();
    // Boxes answered by default are recorded as well, so all four are here in the order shown.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].text, "确定要删除吗?");
    EXPECT_EQ(shown[1].caption, "TORLAX");
    EXPECT_EQ(shown[1].icon, platform::BoxIcon::Warning);
    EXPECT_EQ(shown[2].caption, "提示") << "the notice caption is the default";
    platform::setMessageBoxes(nullptr);
}

TEST(HeadlessMessageBoxes, WritesTheTextToTheLog) {
    std::vector<std::string> lines;
    // The sink writes into a local vector by reference, so it must be removed before that vector
    // goes away.
    platform::setLogSink([&](const std::string& l) { lines.push_back(l); });
    platform::HeadlessMessageBoxes boxes;
    // Nobody can press a button here, so the call returns at once with the affirmative answer of
    // the button set.
    EXPECT_EQ(boxes.show("数据库连接失败", "提示", platform::BoxIcon::Error, BoxButtons::YesNo),
              BoxButton::Yes);
    platform::setLogSink(nullptr);
    // One box gives one log line, which holds both the text and the caption.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("数据库连接失败"), std::string::npos);
    EXPECT_NE(lines[0].find("提示"), std::string::npos);
}

TEST(FakeClock, StandsStillAdvancesAndRecordsSetRequests) {
    platform::FakeClock clock;
    platform::setClock(&clock);
    clock.setLocal({2014, 9, 17, 10, 25, 0});
    EXPECT_EQ(platform::clock().localNow(), (platform::LocalTime{2014, 9, 17, 10, 25, 0}));
    clock.advance(std::chrono::minutes(40));
    // 10:25 plus 40 minutes carries into the hour: 11:05.
    EXPECT_EQ(platform::clock().localNow(), (platform::LocalTime{2014, 9, 17, 11, 5, 0}));
    EXPECT_EQ(platform::clock().nowMs() % 1000, 0);
    clock.advance(std::chrono::milliseconds(1500));
    // setLocal works in whole seconds and 40 minutes adds none in part, so the 1500 ms leave a
    // remainder of 500.
    EXPECT_EQ(platform::clock().nowMs() % 1000, 500);

    EXPECT_TRUE(platform::clock().setSystemTime({2020, 1, 2, 3, 4, 5}));
    EXPECT_EQ(clock.localNow(), (platform::LocalTime{2020, 1, 2, 3, 4, 5}));
    // From here on the fake refuses to be set: the call returns false and the time stays as it
    // was.
    clock.refuseSet(true);
    EXPECT_FALSE(platform::clock().setSystemTime({2021, 1, 1, 0, 0, 0}));
    EXPECT_EQ(clock.localNow(), (platform::LocalTime{2020, 1, 2, 3, 4, 5}));
    // The refused attempt is recorded too, which makes two.
    EXPECT_EQ(clock.setRequests().size(), 2u);
    platform::setClock(nullptr);
}

TEST(FakeClock, IsSafeToReadWhileAnotherThreadAdvances) {
    // The start value is in seconds while nowMs() counts milliseconds, hence the 1000 * 1000 at
    // the end.
    platform::FakeClock clock(1000);
    std::thread writer([&] {
        for (int i = 0; i < 10000; ++i) clock.advance(std::chrono::milliseconds(1));
    });
    std::int64_t last = 0;
    for (int i = 0; i < 10000; ++i) {
        std::int64_t now = clock.nowMs();
        // Time read during the advances may stand still between two reads but must not go back.
        EXPECT_GE(now, last);
        last = now;
    }
    writer.join();
    // Ten thousand steps of 1 ms on top of 1,000,000 ms: a lost update would leave the sum short.
    EXPECT_EQ(clock.nowMs(), 1000 * 1000 + 10000);
}

TEST(LocalTime, ConvertsBothWays) {
    const platform::LocalTime t{2014, 9, 17, 10, 25, 0};
    EXPECT_EQ(platform::toLocalTime(platform::fromLocalTime(t)), t);
    // Day overflow normalises like mktime.
    EXPECT_EQ(platform::toLocalTime(platform::fromLocalTime({2014, 9, 31, 0, 0, 0})),
              (platform::LocalTime{2014, 10, 1, 0, 0, 0}));
}

// True when the effective capabilities of this process include CAP_SYS_TIME.
bool canSetTheClock() {
    // The CapEff line holds a hexadecimal mask after its 7-character label, and stoull skips the
    // blank in between. Shifting by CAP_SYS_TIME, which is 25, brings that bit to the lowest
    // place: a mask of 2000000 gives 1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> CAP_SYS_TIME) & 1;
    return true;  // unknown: assume the worst
}

// The suite runs as root, which could really change the clock: the attempt
// runs in a child that has given up root for "nobody" first, and asks for
// the time it already is, so that nothing would move even if it succeeded.
TEST(SystemClock, SettingTheTimeWithoutPrivilegeFailsCleanly) {
    // Exit codes are the child's way to report, as assertions made in it would not reach the
    // parent's results.
    enum : int { kRefused = 0, kChanged = 1, kStillPrivileged = 2 };
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            // The order matters: groups and group id go first, because after setuid the process no
            // longer has the right to change them.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(kStillPrivileged);
        }
        // A capability can remain without user id 0, so both are checked before the clock is
        // touched. _exit leaves the child without running the exit handlers and buffer flushes
        // inherited from the parent.
        if (::geteuid() == 0 || canSetTheClock()) ::_exit(kStillPrivileged);
        platform::SystemClock c;
        ::_exit(c.setSystemTime(c.localNow()) ? kChanged : kRefused);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this comes before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), kStillPrivileged)
        << "the child could not give up the right to set the clock";
    EXPECT_EQ(WEXITSTATUS(status), kRefused) << "an unprivileged process must be refused";
}

}  // namespace
