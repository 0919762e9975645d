// A pseudo-terminal whose slave side appears as COM<n> in a port directory,
// so the station and the device libraries open it like a real serial port.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ptylink {

class PtyLink {
public:
    // Creates the pty pair and the link <portDir>/COM<portNumber>. The slave
    // side is kept open here too, so the master never sees a hang-up while the
    // station closes and reopens the port.
    PtyLink(const std::string& portDir, int portNumber);
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    bool ok() const { return masterFd_ >= 0; }
    const std::string& error() const { return error_; }
    int masterFd() const { return masterFd_; }
    const std::string& slavePath() const { return slavePath_; }
    const std::string& linkPath() const { return linkPath_; }

    // Writes all bytes to the master side (what the device sends).
    bool write(const void* data, std::size_t size);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }

    // Reads what the station sent: returns after `quiet` of silence following
    // at least one byte, or after `timeout` with whatever has arrived.
    std::vector<std::uint8_t> read(std::chrono::milliseconds timeout,
                                   std::chrono::milliseconds quiet = std::chrono::milliseconds(30));

    // Discards everything waiting on the master side.
    void drain();

private:
    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string slavePath_;
    std::string linkPath_;
    std::string error_;
};

}  // namespace ptylink
