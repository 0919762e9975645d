// One display-panel port: the descriptor, its reader thread and the request
// the reader hands to the caller. The exports drive one process-wide
// instance; tests make their own.
#pragma once

#include "panel_frames.h"
#include "panel_port.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

namespace panel {

inline constexpr std::chrono::milliseconds kSettleInterval{QUBO_SETTLE_MS};

// What the reader has seen since the port was opened.
struct ReaderStats {
    std::uint64_t bursts = 0;    // bursts taken from the input queue
    std::uint64_t requests = 0;  // of these, requests handed to the caller
    std::uint64_t dropped = 0;   // of these, bursts of another length
    std::size_t lastBurstSize = 0;
};

class PanelLink {
public:
    PanelLink() = default;
    ~PanelLink();  // closes
    PanelLink(const PanelLink&) = delete;
    PanelLink& operator=(const PanelLink&) = delete;

    // Qubo_OpenCom: opens COM<port> of the port directory and starts the
    // reader. Refused while a port is open.
    bool open(int port);
    // Qubo_CloseCom: stops the reader, purges and closes. False when closed.
    bool close();
    bool isOpen() const;
    OpenFailure lastOpenFailure() const;

    // Qubo_ReadRegister: the waiting request's logger number, taken with the
    // input queue purged; 0 when none waits (or it asked for number 0);
    // QUBO_LINE_CLOSED when none waits and the reader has ended.
    int takeRequest();
    // Qubo_BackRegister: sends the answer frame and purges the input queue.
    // False when no port is open or the port took fewer bytes than a frame.
    bool answer(int number, std::span<const std::uint8_t, kPayloadSize> payload);

    ReaderStats stats() const;
    // Waits until the reader has taken at least `bursts` bursts since the
    // opening; false after `limit`.
    bool waitForBursts(std::uint64_t bursts, std::chrono::milliseconds limit) const;
    // False once the reader has ended by itself (the line hung up).
    bool readerRunning() const { return readerRunning_.load(std::memory_order_acquire); }

private:
    void readerLoop(int fd, int wakeFd);
    void takeBurst(int fd, std::size_t count);
    void forgetRequest();  // with stateMutex_ held

    // Serialises open, close, answers and purges: the caller side's use of
    // the descriptor never overlaps its closing.
    mutable std::mutex controlMutex_;
    int fd_ = -1;
    int wakeFd_ = -1;
    std::thread reader_;
    OpenFailure lastOpenFailure_ = OpenFailure::None;
    std::atomic<bool> readerRunning_{false};

    // What the reader hands over. Locked after controlMutex_ when both are
    // needed; the reader takes only this one, so closing can join it.
    mutable std::mutex stateMutex_;
    mutable std::condition_variable burstTaken_;
    std::array<std::uint8_t, kRequestSize> request_{};
    bool requestWaiting_ = false;
    ReaderStats stats_{};
};

}  // namespace panel
