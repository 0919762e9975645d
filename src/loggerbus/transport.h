// The port slot table, the reader thread and the exchange pattern shared by
// every command: clear, send, wait for the reader to hand over the answer,
// purge. Each port has its own lock and buffer, and the one reader watches
// every open port, so exchanges on different ports run at once; on one port
// the caller makes them one at a time.
#pragma once

#include "failure.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace loggerbus::transport {

inline constexpr int kPortCount = 20;
inline constexpr std::size_t kReceiveBufferSize = 8000;
// No byte for this long since the last one ends a text answer (and a binary
// one that never reached its length with a good CRC).
inline constexpr std::chrono::milliseconds kSettleInterval{20};
// A text request goes out only after the line has carried no byte for this
// long: the gap between frames (3.5 characters at 9600 baud, rounded up).
inline constexpr std::chrono::milliseconds kFrameGap{4};

// After a fault the line may still deliver the rest of an answer (a pause in
// its middle, an answer after its time limit): the next request on that port
// waits until no byte has arrived for this long, at most kDrainLimit.
inline constexpr std::chrono::milliseconds kQuietAfterFault{500};
inline constexpr std::chrono::milliseconds kDrainLimit{3000};

inline constexpr std::chrono::milliseconds kBinaryLimit{2000};
inline constexpr std::chrono::milliseconds kHistoryLimit{8000};
inline constexpr std::chrono::milliseconds kListLimit{6000};
inline constexpr std::chrono::milliseconds kShortTextLimit{2000};

bool validPort(int port);

// W_OpenCom / W_CloseCom.
bool openPort(int port);
bool closePort(int port);

// StartThread / EndThread.
void startReader();
bool endReader();
bool readerRunning();

struct Answer {
    Failure failure = Failure::None;  // None when bytes arrived
    std::vector<std::uint8_t> bytes;
};

// Sends request on port and waits at most limit for the reader's answer.
// binaryAnswerSize > 0: a Modbus answer of that many bytes, complete as soon
// as they have arrived with a good CRC (or a five-byte exception answer);
// bytes in front of such an answer, from an earlier one, are dropped as a
// line fault. 0: a text answer, complete after kSettleInterval without a
// byte. Either is also handed over, whatever its length, after
// kSettleInterval of silence, for the caller's rules to judge.
// Before sending, the port's answer signal, its received count and its input
// queue are cleared, so a late answer to an earlier exchange is never taken
// for this one; after a fault (lineFault, a time-out, a late byte) the send
// waits until the line has been quiet for kQuietAfterFault. Failures:
// BadPort, PortNotOpen, NoReader, NotWatched, Timeout (all after the full
// limit except BadPort), AnswerTooLong (more than the receive buffer holds).
Answer exchange(int port, std::span<const std::uint8_t> request, std::chrono::milliseconds limit,
                std::size_t binaryAnswerSize = 0);

// The answer just taken on port was refused or may have been cut: the line
// may still deliver its rest. The next request there waits for quiet first.
// A time-out and a late byte count as such a fault by themselves.
void lineFault(int port);

// Bursts of bytes that belonged to no answer on port since it was opened
// (Failure::LateByte): after a complete answer, after a time-out, or in
// front of a binary answer.
std::uint64_t lateByteFaults(int port);

// Abort and clear both directions of an open port.
void purge(int port);

}  // namespace loggerbus::transport
