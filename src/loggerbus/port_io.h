// Everything that touches a file descriptor: the serial line settings, purges,
// the input-queue count, reads, writes and the reader's wait.
#pragma once

#include "failure.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace loggerbus::io {

// Opens the device exclusively, non-blocking, and applies 9600 baud 8N1 raw,
// no flow control, DTR and RTS dropped. -1 on failure with the reason in why;
// when the settings cannot be applied "SetCommState Error" goes to stderr.
int openPort(const std::string& path, Failure& why);
void closePort(int fd);

void purge(int fd);       // both directions
void purgeInput(int fd);

// Bytes waiting in the input queue; 0 when it cannot be read.
int bytesWaiting(int fd);

// Reads at most size bytes that are already waiting; 0 when none.
std::size_t readWaiting(int fd, std::uint8_t* buf, std::size_t size);

// Hands bytes to the port, waiting at most `budget` for room in the output
// queue. Returns the number handed over.
std::size_t writeBytes(int fd, const std::uint8_t* bytes, std::size_t size,
                       std::chrono::milliseconds budget);

// The reader's wake-up signal.
int createWakeup();
void signalWakeup(int wakeFd);
void closeWakeup(int wakeFd);

enum class WaitResult { Woken, Readable, HungUp };
// Blocks until the wake-up signal (then cleared) or, when portFd >= 0, input
// on the port. A port that hangs up or fails reports HungUp.
WaitResult waitForInput(int portFd, int wakeFd);

}  // namespace loggerbus::io
