/*
 * Opens a serial device, translating the platform's error into a Failure, and blocks in poll until
 * a wake-up or port input arrives.
 */
#include "port_io.h"

namespace loggerbus::io {

namespace serial = platform::serial;

int openPort(const std::string& path, Failure& why) {
    serial::OpenError error = serial::OpenError::None;
    int fd = serial::openLine(path, error);
    switch (error) {
    case serial::OpenError::None: why = Failure::None; break;
    case serial::OpenError::Busy: why = Failure::AlreadyOpen; break;
    case serial::OpenError::Settings: why = Failure::SettingsFailed; break;
    case serial::OpenError::NoDevice: why = Failure::OpenFailed; break;
    }
    return fd;
}

WaitResult waitForInput(int portFd, int wakeFd) {
    // The wake-up descriptor comes first so that a count of 1 simply leaves out a negative port.
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {portFd, POLLIN, 0}};
    nfds_t count = portFd >= 0 ? 2 : 1;
    if (serial::pollRetrying(fds, count, -1) < 0) return WaitResult::HungUp;
    // A wake-up wins over port input; unread bytes stay pending and make the next wait return at
    // once.
    if (fds[0].revents & POLLIN) {
        serial::clearWakeup(wakeFd);
        return WaitResult::Woken;
    }
    if (count == 2) {
        // Input is tested before hang-up, so bytes that arrived before the line dropped can still
        // be read.
        if (fds[1].revents & POLLIN) return WaitResult::Readable;
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) return WaitResult::HungUp;
    }
    return WaitResult::Woken;
}

}  // namespace loggerbus::io
