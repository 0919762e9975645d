// The reader cannot create its wake-up event: it says so on stderr and ends;
// every exchange then times out.
#include "loggerbus.h"

#include "failure.h"
#include "loggerbus/failure_print.h"
#include "loggerbus/scripted_line.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST(NoEvents, ReaderEndsWhenItCannotCreateItsEvent) {
    bustest::ScriptedLine line(platform::portDirectory(), 3);
    ASSERT_TRUE(line.ok()) << line.error();
    line.answerWith(bustest::inputPairAnswer(1, 100, 200));

    // One ordinary start and end first: the sanitizers' first look at a new
    // thread needs descriptors of its own, which the test is about to deny.
    StartThread();
    EXPECT_EQ(EndThread(), 1);

    testing::internal::CaptureStderr();
    // No descriptor can be created while the limit sits at the lowest free one.
    int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    StartThread();
    EndThread();  // joins the reader, which has ended by itself
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Can't create event object!"), std::string::npos) << err;

    ASSERT_EQ(W_OpenCom(3), 1);
    float v[2] = {};
    EXPECT_EQ(GetCurrentValue(3, 1, 0, v), 0);
    EXPECT_EQ(loggerbus::lastFailure(), loggerbus::Failure::NoReader);
    W_CloseCom(3);
}
