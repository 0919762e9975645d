/*
 * Runs a libmodbus RTU server behind two pty pairs. One thread copies bytes between the pairs in
 * both directions, while the other receives requests, replies from the register map and advances
 * the window status. The map is shared with the tests under a mutex. Threads start only after the
 * whole setup has succeeded, so callers check ok() first.
 */
#include "modbus_server.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace bustest {

ModbusServer::ModbusServer(const std::string& portDir, int port, const std::string& workDir, int address)
    : librarySide_(portDir, port), serverSide_(workDir, port) {
    if (!librarySide_.ok() || !serverSide_.ok()) {
        error_ = librarySide_.error() + serverSide_.error();
        return;
    }
    if (::pipe(stopPipe_) != 0) {
        error_ = "pipe";
        return;
    }
    ctx_ = modbus_new_rtu(serverSide_.slavePath().c_str(), 9600, 'N', 8, 1);
    map_ = modbus_mapping_new(1, 0, kRegisters, kRegisters);
    if (!ctx_ || !map_ || modbus_set_slave(ctx_, address) != 0 || modbus_connect(ctx_) != 0) {
        error_ = std::string("libmodbus: ") + modbus_strerror(errno);
        return;
    }
    // The 100 ms limit makes modbus_receive return regularly on a quiet line, so serve() gets to
    // see stop_.
    modbus_set_indication_timeout(ctx_, 0, 100000);
    ok_ = true;
    relayThread_ = std::thread([this] { relay(); });
    serverThread_ = std::thread([this] { serve(); });
}

ModbusServer::~ModbusServer() {
    {
        std::lock_guard lock(stopMutex_);
        stop_ = true;
    }
    // relay() waits in poll without a time limit and does not look at stop_; this byte is what
    // wakes it.
    if (stopPipe_[1] >= 0) [[maybe_unused]]
        ssize_t n = ::write(stopPipe_[1], "x", 1);
    if (serverThread_.joinable()) serverThread_.join();
    if (relayThread_.joinable()) relayThread_.join();
    if (ctx_) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    if (map_) modbus_mapping_free(map_);
    for (int fd : stopPipe_)
        if (fd >= 0) ::close(fd);
}

// Needs a successful setup, since the map is dereferenced. The mutex is not recursive, so f must
// not call withMap again.
void ModbusServer::withMap(const std::function<void(modbus_mapping_t&)>& f) {
    std::lock_guard lock(mapMutex_);
    f(*map_);
}

void ModbusServer::relay() {
    const int a = librarySide_.masterFd(), b = serverSide_.masterFd();
    for (;;) {
        pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        int r = ::poll(fds, 3, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[2].revents & POLLIN)) return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            std::uint8_t buf[512];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                if (i == 0)
                    serverSide_.write(buf, static_cast<std::size_t>(n));
                else
                    librarySide_.write(buf, static_cast<std::size_t>(n));
            }
        }
    }
}

void ModbusServer::serve() {
    std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        {
            std::lock_guard lock(stopMutex_);
            if (stop_) return;
        }
        int rc = modbus_receive(ctx_, query);
        if (rc <= 0) {
            // A timeout is just an idle line; after other errors the remaining bytes are discarded
            // so that the next request starts fresh.
            if (rc < 0 && errno != ETIMEDOUT) modbus_flush(ctx_);
            continue;
        }
        std::lock_guard lock(mapMutex_);
        modbus_reply(ctx_, query, rc, map_);
        // The status moves on after the reply, under the same lock: a request that writes 1 is
        // answered first, and the next read finds 2.
        std::uint16_t& window = map_->tab_registers[17];
        if (window == 1)
            window = 2;
        else if (window == 3)
            window = 4;
    }
}

}  // namespace bustest
