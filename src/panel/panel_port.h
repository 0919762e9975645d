// Everything of the panel library that touches a file descriptor: the line
// settings, purges, the input-queue count, reads, writes and the reader's
// waits.
#pragma once

#include "platform/serial_line.h"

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

inline void closePort(int fd) { platform::serial::closeLine(fd); }  // purges both directions first
using platform::serial::bytesWaiting;
using platform::serial::closeWakeup;
using platform::serial::createWakeup;
using platform::serial::purgeBoth;
using platform::serial::purgeInput;
using platform::serial::readWaiting;
using platform::serial::signalWakeup;
using platform::serial::writeBytes;

enum class WaitResult { Readable, Woken, HungUp };
// Blocks until input on the port or the stop signal.
WaitResult waitForInput(int portFd, int wakeFd);
// Sleeps `interval` unless the stop signal comes first (then true).
bool sleepUnlessWoken(int wakeFd, std::chrono::milliseconds interval);

}  // namespace panel::io
