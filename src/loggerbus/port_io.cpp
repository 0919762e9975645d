/*
 * Opens the serial line through the platform layer and translates its error code into the
 * library's own failure reasons, handing back both the descriptor and the reason.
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

}  // namespace loggerbus::io
