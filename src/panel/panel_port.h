// Everything of the panel library that touches a file descriptor: the line
// settings, purges, the input-queue count, reads, writes and the reader's
// waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace panel {

// Why a port did not open.
enum class OpenFailure {
    None,
    NoDevice,     // port number below 1, no such device, or it cannot be opened
    Busy,         // another program holds the device exclusively
    Settings,     // the line settings could not be applied
    AlreadyOpen,  // this library already serves a port
    NoResources,  // no stop signal or reader thread could be made
};

}  // namespace panel

namespace panel::io {

// Opens the device exclusively and non-blocking and applies the line's
// settings: 9600 baud 8N1 raw, no flow control, DTR and RTS dropped (the same
// as the logger-bus ports). -1 on failure with the reason; when the settings
// cannot be applied "SetCommState Error" goes to stderr.
int openPort(const std::string& path, OpenFailure& why);
void closePort(int fd);  // purges both directions first

void purgeBoth(int fd);
void purgeInput(int fd);

// Bytes waiting in the input queue; 0 when it cannot be read.
int bytesWaiting(int fd);

// Reads at most size bytes that are already waiting.
std::size_t readWaiting(int fd, std::uint8_t* buf, std::size_t size);

// Hands bytes to the port without waiting for the line to carry them; waits
// at most `budget` for room in a full output queue. Returns the count handed
// over.
std::size_t writeBytes(int fd, const std::uint8_t* bytes, std::size_t size,
                       std::chrono::milliseconds budget);

// The reader's stop signal (an eventfd).
int createWakeup();
void signalWakeup(int wakeFd);
void closeWakeup(int wakeFd);

enum class WaitResult { Readable, Woken, HungUp };
// Blocks until input on the port or the stop signal.
WaitResult waitForInput(int portFd, int wakeFd);
// Sleeps `interval` unless the stop signal comes first (then true).
bool sleepUnlessWoken(int wakeFd, std::chrono::milliseconds interval);

}  // namespace panel::io
