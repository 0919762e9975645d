// An independent Modbus RTU implementation on the far end of a line:
// libmodbus's RTU server serves a register map, reached through two pty
// pairs bridged by a relay thread (libmodbus opens one pair's slave, the
// library under test the other's, linked as COM<n>).
//
// libmodbus does the framing and CRC; the only host logic added is the
// parameter window's status (register 17: 1 becomes 2, 3 becomes 4).
#pragma once

#include "ptylink/pty_link.h"

#include <modbus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace bustest {

class ModbusServer {
public:
    // The library side appears as <portDir>/COM<port>; libmodbus answers at address.
    ModbusServer(const std::string& portDir, int port, const std::string& workDir, int address);
    ~ModbusServer();
    ModbusServer(const ModbusServer&) = delete;
    ModbusServer& operator=(const ModbusServer&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    static constexpr int kRegisters = 300;
    // Reads or changes the map while the server is not replying.
    void withMap(const std::function<void(modbus_mapping_t&)>& f);

private:
    void relay();
    void serve();

    ptylink::PtyLink librarySide_;
    ptylink::PtyLink serverSide_;
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    std::mutex mapMutex_;
    std::mutex stopMutex_;
    bool stop_ = false;
    bool ok_ = false;
    std::string error_;
    int stopPipe_[2] = {-1, -1};
    std::thread relayThread_;
    std::thread serverThread_;
};

}  // namespace bustest
