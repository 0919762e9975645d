#include "panel_port.h"

namespace panel::io {

namespace serial = platform::serial;

int openPort(const std::string& path, OpenFailure& why) {
    serial::OpenError error = serial::OpenError::None;
    int fd = serial::openLine(path, error);
    switch (error) {
        case serial::OpenError::None: why = OpenFailure::None; break;
        case serial::OpenError::Busy: why = OpenFailure::Busy; break;
        case serial::OpenError::Settings: why = OpenFailure::Settings; break;
        case serial::OpenError::NoDevice: why = OpenFailure::NoDevice; break;
    }
    return fd;
}

WaitResult waitForInput(int portFd, int wakeFd) {
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {portFd, POLLIN, 0}};
    if (serial::pollRetrying(fds, 2, -1) < 0) return WaitResult::HungUp;
    if (fds[0].revents & POLLIN) {
        serial::clearWakeup(wakeFd);
        return WaitResult::Woken;
    }
    // A hung-up line also reports POLLIN (read would give end of file):
    // test the hang-up first so the reader does not spin on it.
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) return WaitResult::HungUp;
    return WaitResult::Readable;
}

bool sleepUnlessWoken(int wakeFd, std::chrono::milliseconds interval) {
    pollfd p{wakeFd, POLLIN, 0};
    if (serial::pollRetrying(&p, 1, static_cast<int>(interval.count())) > 0 && (p.revents & POLLIN)) {
        serial::clearWakeup(wakeFd);
        return true;
    }
    return false;
}

}  // namespace panel::io
