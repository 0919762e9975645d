// One TCP client socket with a non-blocking connect, for the station link.
// Used by one thread at a time (the upload thread); no name lookups: the
// server address is dotted IPv4 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace network {

// A server that takes nothing for this long is gone (keep-alive and user
// time-out of the socket); less than the shortest upload interval.
inline constexpr int kDeadLinkSeconds = 40;
inline constexpr int kSendBufferBytes = 64 * 1024;

class TcpLink {
public:
    TcpLink() = default;
    ~TcpLink() { close(); }
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    enum class Start { Connected, InProgress, Failed };
    // Closes a previous socket first. Failed: `error` says why.
    Start connect(const std::string& address, int port, std::string& error);
    // After the socket became writable while connecting: true when connected.
    bool finishConnect(std::string& error);
    bool connecting() const { return fd_ >= 0 && connecting_; }
    bool open() const { return fd_ >= 0 && !connecting_; }
    int fd() const { return fd_; }

    // Sends every byte, waiting up to the time limit for room; 0 or the errno.
    int sendAll(std::span<const std::uint8_t> bytes, int timeoutMs = 5000);
    // Bytes written that the server has not acknowledged yet; -1 unknown.
    long unacknowledged() const;
    // > 0 bytes read, 0 the peer closed, -1 nothing there now, -2 error (errno in `error`).
    long receive(std::uint8_t* buffer, std::size_t size, int& error);
    void close();

private:
    int fd_ = -1;
    bool connecting_ = false;
};

// Whether a send error means the connection is gone (the peer reset or
// closed it, the network went down).
bool connectionLost(int error);

}  // namespace network
