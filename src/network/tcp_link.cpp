/*
 * Runs one IPv4 client socket without blocking. connect() either finishes at once or leaves the
 * link connecting; the caller then waits until fd() is writable and calls finishConnect(), and
 * only after that does sendAll() accept data. fd_ and connecting_ together hold the state, and a
 * failed connect goes back to the closed state, so connect() can simply be called again.
 */
#include "tcp_link.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace network {

TcpLink::Start TcpLink::connect(const std::string& address, int port, std::string& error) {
    close();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    // The port is checked as an int, since the cast above would already have cut 65537 down to 1.
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
        error = "not an IPv4 address and port: " + address + ":" + std::to_string(port);
        return Start::Failed;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return Start::Failed;
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A server that vanished (no close, no reset) is noticed within
    // kDeadLinkSeconds: idle, by keep-alive probes; with data unacknowledged,
    // by the user time-out. Both end in a socket error the thread sees.
    int idle = kDeadLinkSeconds / 2, interval = kDeadLinkSeconds / 8, probes = 4;
    // With 40 seconds, probing starts after 20 idle seconds and 4 probes follow 5 seconds apart:
    // 20 + 4 * 5 = 40, the same limit as the 40000 ms here.
    unsigned userTimeoutMs = static_cast<unsigned>(kDeadLinkSeconds) * 1000u;
    ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
    // A fixed send buffer, far more than a second of answer frames: a server
    // that stops reading makes the writes wait (and time out) instead of the
    // kernel taking megabytes for it.
    int sendBuffer = kSendBufferBytes;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        connecting_ = false;
        return Start::Connected;
    }
    if (errno == EINPROGRESS) {
        connecting_ = true;
        return Start::InProgress;
    }
    // The text is taken before close(), which may change errno.
    error = std::strerror(errno);
    close();
    return Start::Failed;
}

// Being writable only says that the attempt has ended; SO_ERROR holds its result, 0 for success.
// On failure the socket is closed.
bool TcpLink::finishConnect(std::string& error) {
    int code = 0;
    socklen_t len = sizeof code;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &code, &len) != 0) code = errno;
    if (code != 0) {
        error = std::strerror(code);
        close();
        return false;
    }
    connecting_ = false;
    return true;
}

// The time limit counts anew for each wait for room, not for the whole block. On an error a first
// part of the bytes may already be out, and the count of them is not reported. An empty span
// returns 0 on an open link.
int TcpLink::sendAll(std::span<const std::uint8_t> bytes, int timeoutMs) {
    if (fd_ < 0 || connecting_) return ENOTCONN;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return ETIMEDOUT;
            continue;
        }
        return n < 0 ? errno : EPIPE;
    }
    return 0;
}

// SIOCOUTQ counts what is still in the send queue, both unsent bytes and those sent but not
// acknowledged.
long TcpLink::unacknowledged() const {
    int n = 0;
    if (fd_ < 0 || ::ioctl(fd_, SIOCOUTQ, &n) != 0) return -1;
    return n;
}

// `error` is written only together with -2; an interrupted call counts as nothing there now.
long TcpLink::receive(std::uint8_t* buffer, std::size_t size, int& error) {
    ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
    error = errno;
    return -2;
}

// May be called repeatedly: with fd_ at -1 it only resets the fields.
void TcpLink::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    connecting_ = false;
}

bool connectionLost(int error) {
    switch (error) {
        case ENETDOWN:
        case ENETRESET:
        case ECONNABORTED:
        case ECONNRESET:
        case ENOTCONN:
        case ESHUTDOWN:
        case EPIPE:
        case ETIMEDOUT: return true;
        default: return false;
    }
}

}  // namespace network
