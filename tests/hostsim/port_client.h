// The station's side of a simulated line, written independently of the bus
// library: opens the COM<n> link raw and exchanges bytes the test builds.
#pragma once

#include "support/hostsim_configs.h"

#include "hostsim/hostsim.h"
#include "platform/crc16_modbus.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace hostsim_test {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// The directory for the port links comes from the environment, with /tmp as the fallback.
inline std::string portDir() {
    const char* d = std::getenv("TORLAX_PORT_DIR");
    return d ? d : "/tmp";
}

// Appends the CRC low byte first, as Modbus RTU does. It works on a copy, so the caller's text
// stays unchanged.
inline std::string withCrc(std::string f) {
    std::uint16_t c = platform::crc16Modbus(reinterpret_cast<const std::uint8_t*>(f.data()), f.size());
    f.push_back(static_cast<char>(c & 0xFF));
    f.push_back(static_cast<char>(c >> 8));
    return f;
}

// An 8-byte request: address, function, two big-endian words, CRC.
inline std::string frame(int addr, int fn, int a, int b) {
    std::string f;
    // frame(1, 3, 31, 2) gives 01 03 00 1F 00 02 before the CRC.
    for (int v : {addr, fn, (a >> 8) & 0xFF, a & 0xFF, (b >> 8) & 0xFF, b & 0xFF})
        f.push_back(static_cast<char>(v));
    return withCrc(f);
}

inline bool crcOk(const std::string& f) {
    // Also keeps size() - 2 from wrapping around for shorter input.
    if (f.size() < 3) return false;
    std::uint16_t c = platform::crc16Modbus(reinterpret_cast<const std::uint8_t*>(f.data()), f.size() - 2);
    // The casts to unsigned matter: a plain char of 0x80 or more may be negative and would never
    // equal the CRC half.
    return static_cast<std::uint8_t>(f[f.size() - 2]) == (c & 0xFF) &&
           static_cast<std::uint8_t>(f[f.size() - 1]) == (c >> 8);
}

// at() throws when the answer is too short, so check the size before using these three helpers.
inline int u8(const std::string& s, std::size_t i) { return static_cast<std::uint8_t>(s.at(i)); }
inline int word(const std::string& s, std::size_t i) { return (u8(s, i) << 8) | u8(s, i + 1); }
// Reads the word as two's complement: FF 33 is 65331 unsigned and -205 signed.
inline int sword(const std::string& s, std::size_t i) { return static_cast<std::int16_t>(word(s, i)); }

// Owns one descriptor for its lifetime. After construction check ok(), because a failed open
// leaves the descriptor at -1 and throws nothing.
class PortClient {
public:
    explicit PortClient(const std::string& path) {
        // Non-blocking, so the waiting happens in poll(), where it can be limited.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        termios tio{};
        tcgetattr(fd_, &tio);
        // Raw mode turns off echo and the translation of line ends and control characters, which
        // would corrupt binary frames.
        cfmakeraw(&tio);
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        tcsetattr(fd_, TCSANOW, &tio);
        tcflush(fd_, TCIOFLUSH);
    }
    ~PortClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    PortClient(const PortClient&) = delete;
    PortClient& operator=(const PortClient&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Returns once the whole text has been written, going on after partial writes and waiting up
    // to 100 ms at a time while the port takes nothing. The port must be open.
    void send(const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
            if (n > 0) {
                off += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    // Sends in pieces of `piece` bytes with a pause between them.
    void sendInPieces(const std::string& bytes, std::size_t piece, Ms pause) {
        // A piece must have at least 1 byte, or the loop would not advance. The last one may be
        // shorter: 26 bytes in pieces of 17 go out as 17 and 9.
        for (std::size_t i = 0; i < bytes.size(); i += piece) {
            send(bytes.substr(i, piece));
            std::this_thread::sleep_for(pause);
        }
    }

    // What arrives until `quiet` passes without a byte (after the first), or
    // until `timeout` passes with nothing at all. With `frameDone`, a
    // CRC-valid binary answer ends the wait at once.
    std::string receive(Ms timeout = 3000ms, Ms quiet = 60ms, bool frameDone = false) {
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            // The deadline applies to the first byte alone. After that each read starts a new
            // quiet period, so a long answer may take more than the timeout in total.
            Ms wait = out.empty() ? std::chrono::duration_cast<Ms>(deadline - now) : quiet;
            if (wait.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(wait.count()));
            if (r <= 0) break;
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
            // The CRC is taken over everything received so far, not over a frame within it.
            if (frameDone && out.size() >= 5 && crcOk(out)) break;
        }
        return out;
    }

    std::string exchange(const std::string& request, Ms timeout = 3000ms, Ms quiet = 60ms) {
        send(request);
        // A request of 8 bytes with a valid CRC counts as binary, and its answer may end early.
        // Text answers carry no CRC and end by the quiet period.
        const bool binary = request.size() == 8 && crcOk(request);
        return receive(timeout, quiet, binary);
    }

    // Reads registers with function 3; empty when the host did not answer properly.
    std::vector<int> readHolding(int addr, int reg, int count) {
        std::string a = exchange(frame(addr, 3, reg, count));
        // Two registers need 5 + 4 = 9 bytes. The values start at index 3, after address, function
        // and byte count.
        if (a.size() != static_cast<std::size_t>(5 + 2 * count) || !crcOk(a)) return {};
        std::vector<int> v;
        for (int i = 0; i < count; ++i) v.push_back(word(a, 3 + 2 * static_cast<std::size_t>(i)));
        return v;
    }
    int readOne(int addr, int reg) {
        auto v = readHolding(addr, reg, 1);
        // -1 cannot be mistaken for a value, since a register reads as 0 to 65535.
        return v.empty() ? -1 : v[0];
    }
    bool writeRegister(int addr, int reg, int value) {
        std::string req = frame(addr, 6, reg, value);
        // A successful write is answered with the same 8 bytes, so silence or a differing answer
        // counts as failure.
        return exchange(req) == req;
    }

private:
    int fd_ = -1;
};

// A host on its own COM port with a client attached.
class HostFixture : public ::testing::Test {
protected:
    static hostsim::LoggerConfig logger(int number, double v1, double v2, const char* name = "") {
        return test_support::logger(number, v1, v2, name);
    }

    // SetUp calls this, so a derived fixture can override it to start its host with other
    // settings.
    virtual hostsim::HostConfig config() {
        hostsim::HostConfig c;
        c.address = 1;
        c.edition = {3, 1, 4, 1};
        c.normalInterval = 5;
        c.alarmInterval = 1;
        c.smsInterval = 30;
        c.loggers = {logger(5, 25.3, 60.1, "冷库一号"), logger(9, -20.5, 1000.0, "冷冻库"),
                     logger(12, 0.0, -0.4)};
        c.timing.applyDelay = 100ms;
        c.timing.loadDelay = 100ms;
        c.timing.searchTime = 200ms;
        return c;
    }

    // The host comes first because the client opens the link it creates. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        host = std::make_unique<hostsim::Host>(config(), portDir(), 1);
        ASSERT_TRUE(host->ok()) << host->error();
        port = std::make_unique<PortClient>(host->linkPath());
        ASSERT_TRUE(port->ok());
    }
    void TearDown() override {
        // Closes the client before the host goes away, the reverse of SetUp. It also works after a
        // failed SetUp, when a pointer may still be empty.
        port.reset();
        host.reset();
    }

    std::unique_ptr<hostsim::Host> host;
    std::unique_ptr<PortClient> port;
};

}  // namespace hostsim_test
