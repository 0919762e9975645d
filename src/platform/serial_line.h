// A serial line as the device libraries use it: 9600 baud 8N1 raw, no flow
// control of any kind, DTR and RTS dropped, held exclusively while open, and
// the few operations around it (purges, the input-queue count, non-blocking
// reads and writes, an eventfd to wake a reader blocked in poll()). No Qt:
// both device libraries link it.
#pragma once

#include <poll.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::serial {

enum class OpenError { None, NoDevice, Busy, Settings };

// Opens the device non-blocking and applies the line settings. -1 on failure
// with the reason; when the settings cannot be applied "SetCommState Error"
// goes to stderr.
int openLine(const std::string& path, OpenError& why);
void closeLine(int fd);  // purges both directions first

void purgeBoth(int fd);
void purgeInput(int fd);

// Bytes waiting in the input queue; 0 when it cannot be read.
int bytesWaiting(int fd);

// Reads at most size bytes that are already waiting; 0 when none.
std::size_t readWaiting(int fd, std::uint8_t* buf, std::size_t size);

// Hands bytes to the port without waiting for the line to carry them; waits
// at most `budget` for room in a full output queue. Returns the count handed
// over.
std::size_t writeBytes(int fd, const std::uint8_t* bytes, std::size_t size, std::chrono::milliseconds budget);

// The wake-up signal of a reader thread.
int createWakeup();
void signalWakeup(int wakeFd);
void clearWakeup(int wakeFd);
void closeWakeup(int wakeFd);

// poll() that resumes after signals.
int pollRetrying(pollfd* fds, nfds_t count, int timeoutMs);

}  // namespace platform::serial
