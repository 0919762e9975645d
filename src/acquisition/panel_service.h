// The display-panel service: a thread of lowest priority that waits for the
// panel's requests on the monitor port, looks up the latest stored reading
// and the machine code of the logger asked for, and answers through the
// display-panel library. It never touches the logger bus and takes no bus
// lock; each request has a database session of its own.
#pragma once

#include "bus_lock.h"
#include "shared_state.h"

#include "panel/qubo.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>

namespace store {
class Session;
}

namespace acquisition {

inline constexpr std::size_t kPanelPayloadSize = QUBO_PAYLOAD_SIZE;
inline constexpr std::size_t kMachineCodeSize = 10;
using PanelPayload = std::array<std::uint8_t, kPanelPayloadSize>;

// A channel value as the panel reads it: x = value x 10 (to the tenth it
// was stored with), then x / 256 truncated toward zero and the remainder
// x % 256 (same sign as x), each as a byte. 23.5 gives 00 EB, -2.5 gives
// 00 E7, -30.0 gives FF D4. The panel cannot tell -0.1 .. -25.5 from
// +25.5 .. +0.1: their high byte is 0 in both cases.
std::array<std::uint8_t, 2> panelValueBytes(double value);

// Both channels, a zero byte, then the first ten bytes of the machine code.
PanelPayload panelPayload(double channel1, double channel2, std::string_view machineCode);

// The three look-ups of one request in an open session: the logger's device
// row (DeviceNumber, in use), its newest record and its machine code.
// Empty when any of them is missing: the panel then gets no answer.
std::optional<PanelPayload> lookUpPanelAnswer(store::Session& db, int number);

// The display-panel library's entry points.
struct PanelCalls {
    decltype(&::Qubo_OpenCom) openCom = nullptr;
    decltype(&::Qubo_CloseCom) closeCom = nullptr;
    decltype(&::Qubo_ReadRegister) readRegister = nullptr;
    decltype(&::Qubo_BackRegister) backRegister = nullptr;
    bool bound() const { return openCom && closeCom && readRegister && backRegister; }
};

class PanelService {
public:
    // Pause between polls that found no request: the library's read does
    // not block.
    static constexpr std::chrono::milliseconds kIdlePause{10};
    // Pause between attempts to open the monitor port again after its line
    // hung up (a panel unplugged from its USB socket comes back as a new
    // device under the same port name).
    static constexpr std::chrono::milliseconds kReopenPause{1000};

    PanelService(AcquisitionState& state, PanelCalls calls);
    ~PanelService();  // stop()
    PanelService(const PanelService&) = delete;
    PanelService& operator=(const PanelService&) = delete;

    // Starts the service thread for monitor port `port`; false (nothing
    // started) when the library is not bound or a service thread runs.
    // A port that cannot be opened at the start ends the thread silently; a
    // port whose line hangs up later is closed, logged and opened again at
    // each following cycle until it works (panelRunning stays 1 meanwhile:
    // the thread still owns the monitor port).
    bool start(int port);
    // Ends the serving loop, closes the port and waits for the thread.
    void stop();
    // The thread has been started and has not been stopped.
    bool started() const { return thread_.joinable(); }
    // panelServiceLock: held by the service thread for its whole life.
    BusLock& serviceLock() { return serviceLock_; }
    // Requests answered since start.
    int answered() const { return answered_.load(); }

private:
    void run(int port);
    void serve(int port);
    bool reopen(int port);
    void answer(int number, int port);

    AcquisitionState& state_;
    PanelCalls calls_;
    BusLock serviceLock_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace acquisition
