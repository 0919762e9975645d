/*
 * Opens the simulators' listening TCP socket and answers commands on a Unix socket. listenTcp
 * returns a descriptor that the caller must close, while serveControl blocks its thread and owns
 * its socket and the file at the path. It takes one client at a time, accepting the next when the
 * current one has closed.
 */
#include "simnet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace simnet {

int listenTcp(const std::string& address, int& port, std::string& error) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton takes numeric IPv4 addresses only, so a host name such as "localhost" fails here.
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // With port 0 the system picks the port at bind, so the real number has to be read back.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

void serveControl(const std::string& path, const std::function<std::string(const std::string&)>& run,
                  const volatile int& stop) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // A socket file left by an earlier run would make bind fail, hence the unlink before it.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        std::fprintf(stderr, "cannot listen on the control socket %s\n", path.c_str());
        ::close(fd);
        return;
    }
    while (!stop) {
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        std::string pending;
        char buf[512];
        ssize_t n;
        while ((n = ::read(c, buf, sizeof buf)) > 0) {
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            // A read may end anywhere in a line: after "sta" and then "tus\nhe", "status" runs and
            // "he" waits for more.
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string reply = run(pending.substr(0, nl)) + "\n";
                pending.erase(0, nl + 1);
                [[maybe_unused]] ssize_t w = ::write(c, reply.data(), reply.size());
            }
        }
        ::close(c);
    }
    ::close(fd);
    ::unlink(path.c_str());
}

}  // namespace simnet
