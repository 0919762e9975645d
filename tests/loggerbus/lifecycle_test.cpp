// The reader thread's life cycle, in the order the station could meet it.
// One story in one process: the library's state is process-wide.
#include "loggerbus.h"

#include "failure.h"
#include "loggerbus/failure_print.h"
#include "loggerbus/scripted_line.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

using loggerbus::Failure;
using loggerbus::lastFailure;

namespace {
// Only this test's line uses port 2; the scripted pty and the library calls must name the same
// number to meet.
constexpr int kLine = 2;

// Asks address 1 for channel 0 and passes the result on: 9, the byte length of a good answer, or 0
// with the reason in lastFailure().
int readValues(float* v) { return GetCurrentValue(kLine, 1, 0, v); }
}  // namespace

TEST(Lifecycle, ReaderStartsDisarmsAndEnds) {
    bustest::ScriptedLine line(platform::portDirectory(), kLine);
    ASSERT_TRUE(line.ok()) << line.error();
    // The far end answers from here on, so a 0 below comes from the state of the reader and not
    // from a silent device.
    line.answerWith(bustest::inputPairAnswer(1, 100, 200));
    float v[2] = {};

    SCOPED_TRACE("no reader yet");
    EXPECT_EQ(EndThread(), 0);
    ASSERT_EQ(W_OpenCom(kLine), 1);
    EXPECT_EQ(readValues(v), 0);
    EXPECT_EQ(lastFailure(), Failure::NoReader);
    EXPECT_EQ(line.requests().size(), 1u) << "the request still goes out";

    SCOPED_TRACE("reader started after the port was opened");
    // Starting the reader does not make it watch a port opened earlier. Reads fail with NotWatched
    // until the port is closed and opened again.
    EXPECT_EQ(StartThread(), 1);
    EXPECT_EQ(readValues(v), 0);
    EXPECT_EQ(lastFailure(), Failure::NotWatched);

    SCOPED_TRACE("port opened again");
    ASSERT_EQ(W_CloseCom(kLine), 1);
    ASSERT_EQ(W_OpenCom(kLine), 1);
    EXPECT_EQ(readValues(v), 9);
    EXPECT_FLOAT_EQ(v[0], 10.0f);

    SCOPED_TRACE("a second start keeps one reader but disarms again");
    EXPECT_EQ(StartThread(), 1);
    EXPECT_EQ(readValues(v), 0);
    EXPECT_EQ(lastFailure(), Failure::NotWatched);
    ASSERT_EQ(W_CloseCom(kLine), 1);
    ASSERT_EQ(W_OpenCom(kLine), 1);
    EXPECT_EQ(readValues(v), 9);

    SCOPED_TRACE("reader ended: ports stay open, exchanges time out");
    EXPECT_EQ(EndThread(), 1);
    // A second end finds no reader and returns 0, as the call before the first start did.
    EXPECT_EQ(EndThread(), 0);
    EXPECT_EQ(readValues(v), 0);
    EXPECT_EQ(lastFailure(), Failure::NoReader);

    SCOPED_TRACE("a new reader after the end");
    EXPECT_EQ(StartThread(), 1);
    ASSERT_EQ(W_CloseCom(kLine), 1);
    ASSERT_EQ(W_OpenCom(kLine), 1);
    EXPECT_EQ(readValues(v), 9);
    EXPECT_EQ(W_CloseCom(kLine), 1);
    EXPECT_EQ(EndThread(), 1);
}
