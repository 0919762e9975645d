/*
 * Gives a program the device end of a serial line by creating a pseudo-terminal pair and a
 * symbolic link to its slave. The constructor either completes every step or leaves an error text;
 * masterFd_ is set last and so tells whether the object is usable. Data then passes through the
 * master, and the destructor removes the link and closes both ends.
 */
#include "pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace ptylink {

namespace {

// Raw mode keeps the terminal layer from echoing, translating line ends or holding bytes back
// until a newline, which would spoil binary frames.
void makeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return;
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
}

}  // namespace

PtyLink::PtyLink(const std::string& portDir, int portNumber) {
    ::mkdir(portDir.c_str(), 0755);
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        // The message is built before close, which may change errno.
        error_ = std::string("posix_openpt: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return;
    }
    char name[128] = {};
    if (ptsname_r(fd, name, sizeof name) != 0) {
        error_ = std::string("ptsname_r: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
    slavePath_ = name;
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0) {
        error_ = std::string("open slave: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
    makeRaw(slaveFd_);
    makeRaw(fd);
    linkPath_ = portDir + "/COM" + std::to_string(portNumber);
    ::unlink(linkPath_.c_str());
    // symlink does not replace an existing name, hence the unlink before it.
    if (::symlink(name, linkPath_.c_str()) != 0) {
        error_ = std::string("symlink ") + linkPath_ + ": " + std::strerror(errno);
        ::close(slaveFd_);
        slaveFd_ = -1;
        ::close(fd);
        // The empty path keeps the destructor from removing a link this object did not create.
        linkPath_.clear();
        return;
    }
    masterFd_ = fd;
}

PtyLink::~PtyLink() {
    if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
    if (slaveFd_ >= 0) ::close(slaveFd_);
    if (masterFd_ >= 0) ::close(masterFd_);
}

bool PtyLink::write(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // A write may take only part of the data: if 12 of 20 bytes go, the loop continues with the
    // other 8.
    while (size > 0) {
        ssize_t n = ::write(masterFd_, p, size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// With a timeout of 2000 ms and quiet at 30 ms, bytes arriving between 500 and 510 ms end the read
// at about 540 ms. The deadline still ends it when bytes keep coming.
std::vector<std::uint8_t> PtyLink::read(std::chrono::milliseconds timeout, std::chrono::milliseconds quiet) {
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        auto wait =
            out.empty()
                ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                : std::min(quiet, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
        pollfd pfd{masterFd_, POLLIN, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(wait.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // Silence after data ends the read; without data the loop goes back to the deadline
            // test.
            if (!out.empty()) break;
            continue;
        }
        std::uint8_t buf[1024];
        ssize_t n = ::read(masterFd_, buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

void PtyLink::drain() {
    for (;;) {
        // The zero timeout makes poll return at once, so read, which would block on an empty pty,
        // is called only when poll reports something.
        pollfd pfd{masterFd_, POLLIN, 0};
        if (::poll(&pfd, 1, 0) <= 0) return;
        std::uint8_t buf[1024];
        if (::read(masterFd_, buf, sizeof buf) <= 0) return;
    }
}

}  // namespace ptylink
