// Everything that touches a file descriptor: the serial line (shared with
// the panel library), and the reader's wait on every open port at once.
#pragma once

#include "failure.h"

#include "platform/serial_line.h"

#include <string>

namespace loggerbus::io {

// Opens the device exclusively, non-blocking, and applies 9600 baud 8N1 raw,
// no flow control, DTR and RTS dropped. -1 on failure with the reason in why;
// when the settings cannot be applied "SetCommState Error" goes to stderr.
int openPort(const std::string& path, Failure& why);

inline void closePort(int fd) { platform::serial::closeLine(fd); }
inline void purge(int fd) { platform::serial::purgeBoth(fd); }
using platform::serial::bytesWaiting;
using platform::serial::clearWakeup;
using platform::serial::closeWakeup;
using platform::serial::createWakeup;
using platform::serial::pollRetrying;
using platform::serial::purgeInput;
using platform::serial::readWaiting;
using platform::serial::signalWakeup;
using platform::serial::writeBytes;

}  // namespace loggerbus::io
