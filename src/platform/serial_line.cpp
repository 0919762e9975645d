/*
 * Drives a tty through a non-blocking descriptor that the caller owns from openLine to closeLine;
 * nothing is remembered here between calls. Reads and writes return byte counts instead of errors,
 * so a short count can mean an empty or full queue as well as a failed device. Blocking on a
 * descriptor's readiness goes through pollRetrying, and the eventfd functions supply a descriptor
 * that can stand beside the line in one poll set.
 */
#include "serial_line.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace platform::serial {

namespace {

bool applyLineSettings(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    // CLOCAL ignores the carrier line, so a device that does not raise it can still be read.
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    // With both at 0 a read returns at once with whatever is queued, which ends the loop in
    // readWaiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    // tcsetattr reports success when any part applied; check the framing.
    termios check{};
    if (tcgetattr(fd, &check) != 0) return false;
    return (check.c_cflag & CSIZE) == CS8 && !(check.c_cflag & (PARENB | CSTOPB | CRTSCTS)) &&
           !(check.c_iflag & (IXON | IXOFF)) && cfgetospeed(&check) == B9600;
}

}  // namespace

int openLine(const std::string& path, OpenError& why) {
    if (path.empty()) {
        why = OpenError::NoDevice;
        return -1;
    }
    // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for a carrier.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY is the answer for a tty that another holder has marked exclusive. Other errors,
        // missing permission included, count as NoDevice.
        why = errno == EBUSY ? OpenError::Busy : OpenError::NoDevice;
        return -1;
    }
    if (!applyLineSettings(fd)) {
        std::fputs("SetCommState Error\n", stderr);
        ::close(fd);
        why = OpenError::Settings;
        return -1;
    }
    // No sharing while we hold it. A pty may refuse the modem lines; that
    // does not matter there.
    ::ioctl(fd, TIOCEXCL);
    // TIOCMBIC clears the bits named here and leaves the other modem lines alone.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    why = OpenError::None;
    return fd;
}

void closeLine(int fd) {
    if (fd < 0) return;
    // Unsent output is discarded, so bytes that writeBytes has counted may still not reach the
    // line.
    purgeBoth(fd);
    // The exclusive flag belongs to the tty, not to this descriptor: clear it
    // so the port can be opened again while another descriptor keeps it.
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

void purgeBoth(int fd) {
    if (fd >= 0) ::tcflush(fd, TCIOFLUSH);
}

void purgeInput(int fd) {
    if (fd >= 0) ::tcflush(fd, TCIFLUSH);
}

int bytesWaiting(int fd) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
    return n;
}

std::size_t readWaiting(int fd, std::uint8_t* buf, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, buf + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing more is queued, or the read failed; bytes already collected are still returned.
        break;
    }
    return got;
}

std::size_t writeBytes(int fd, const std::uint8_t* bytes, std::size_t size,
                       std::chrono::milliseconds budget) {
    if (fd < 0) return 0;
    // One deadline covers the whole call, however many waits it takes. With a budget of 0 the call
    // hands over what fits now and returns.
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // Stopping here also keeps a negative timeout, which means wait forever, away from poll().
        if (left.count() <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        pollRetrying(&p, 1, static_cast<int>(left.count()));
    }
    return done;
}

int createWakeup() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void signalWakeup(int wakeFd) {
    if (wakeFd < 0) return;
    std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing to add then.
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
}

void clearWakeup(int wakeFd) {
    std::uint64_t value = 0;
    // One read returns the sum of the signals and resets it, so three signals need one clear. The
    // descriptor is non-blocking, so clearing without a signal does not hang.
    [[maybe_unused]] ssize_t n = ::read(wakeFd, &value, sizeof value);
}

void closeWakeup(int wakeFd) {
    if (wakeFd >= 0) ::close(wakeFd);
}

// Each restart begins timeoutMs anew. 0 means the time ran out; errors other than EINTR go back to
// the caller with errno set.
int pollRetrying(pollfd* fds, nfds_t count, int timeoutMs) {
    for (;;) {
        int r = ::poll(fds, count, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

}  // namespace platform::serial
