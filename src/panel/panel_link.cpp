#include "panel_link.h"

#include "platform/paths.h"

#include <algorithm>
#include <system_error>

namespace panel {

namespace {
// Room in the output queue is normally there at once; a line that takes
// longer than this for 20 bytes is stuck, and the panel asks again anyway.
constexpr std::chrono::milliseconds kWriteBudget{200};
}  // namespace

PanelLink::~PanelLink() { close(); }

bool PanelLink::open(int port) {
    std::lock_guard control(controlMutex_);
    if (fd_ >= 0) {
        // One port at a time: a second reader on the same state would take
        // the bursts meant for the first.
        lastOpenFailure_ = OpenFailure::AlreadyOpen;
        return false;
    }
    OpenFailure why = OpenFailure::None;
    int fd = io::openPort(platform::portDevicePath(port), why);
    if (fd < 0) {
        lastOpenFailure_ = why;
        return false;
    }
    int wake = io::createWakeup();
    if (wake < 0) {
        io::closePort(fd);
        lastOpenFailure_ = OpenFailure::NoResources;
        return false;
    }
    {
        std::lock_guard state(stateMutex_);
        forgetRequest();
        stats_ = ReaderStats{};
    }
    // Whatever waited before the opening is no burst of this session.
    io::purgeBoth(fd);
    readerRunning_.store(true, std::memory_order_release);
    try {
        reader_ = std::thread([this, fd, wake] { readerLoop(fd, wake); });
    } catch (const std::system_error&) {
        readerRunning_.store(false, std::memory_order_release);
        io::closeWakeup(wake);
        io::closePort(fd);
        lastOpenFailure_ = OpenFailure::NoResources;
        return false;
    }
    fd_ = fd;
    wakeFd_ = wake;
    lastOpenFailure_ = OpenFailure::None;
    return true;
}

bool PanelLink::close() {
    std::lock_guard control(controlMutex_);
    if (fd_ < 0) return false;
    io::signalWakeup(wakeFd_);
    if (reader_.joinable()) reader_.join();
    io::closePort(fd_);
    io::closeWakeup(wakeFd_);
    fd_ = -1;
    wakeFd_ = -1;
    std::lock_guard state(stateMutex_);
    forgetRequest();
    return true;
}

bool PanelLink::isOpen() const {
    std::lock_guard control(controlMutex_);
    return fd_ >= 0;
}

OpenFailure PanelLink::lastOpenFailure() const {
    std::lock_guard control(controlMutex_);
    return lastOpenFailure_;
}

int PanelLink::takeRequest() {
    std::lock_guard control(controlMutex_);
    int number = 0;
    {
        std::lock_guard state(stateMutex_);
        // A request that came before the hang-up is still served.
        if (!requestWaiting_) return fd_ >= 0 && !readerRunning() ? QUBO_LINE_CLOSED : 0;
        number = requestedNumber(request_);
        forgetRequest();
    }
    // Bytes after the request belong to no request of ours; the output side
    // is left alone, it may still carry the previous answer.
    io::purgeInput(fd_);
    return number;
}

bool PanelLink::answer(int number, std::span<const std::uint8_t, kPayloadSize> payload) {
    const Answer frame = buildAnswer(number, payload);
    std::lock_guard control(controlMutex_);
    if (fd_ < 0) return false;
    const std::size_t sent = io::writeBytes(fd_, frame.data(), frame.size(), kWriteBudget);
    // Only the input side: purging the output would throw away the answer
    // before the line has carried it.
    io::purgeInput(fd_);
    return sent == frame.size();
}

ReaderStats PanelLink::stats() const {
    std::lock_guard state(stateMutex_);
    return stats_;
}

bool PanelLink::waitForBursts(std::uint64_t bursts, std::chrono::milliseconds limit) const {
    std::unique_lock state(stateMutex_);
    return burstTaken_.wait_for(state, limit, [&] { return stats_.bursts >= bursts; });
}

void PanelLink::forgetRequest() {
    requestWaiting_ = false;
    request_.fill(0);
}

void PanelLink::readerLoop(int fd, int wakeFd) {
    for (;;) {
        const io::WaitResult w = io::waitForInput(fd, wakeFd);
        if (w == io::WaitResult::Woken) break;
        if (w == io::WaitResult::HungUp) break;  // nothing more will come; close() still joins
        // A burst is complete when two samples kSettleInterval apart agree.
        int previous = 0;
        int current = 0;
        bool stop = false;
        for (;;) {
            if (io::sleepUnlessWoken(wakeFd, kSettleInterval)) {
                stop = true;
                break;
            }
            current = io::bytesWaiting(fd);
            if (current == previous) break;
            previous = current;
        }
        if (stop) break;
        if (current > 0) takeBurst(fd, static_cast<std::size_t>(current));
    }
    readerRunning_.store(false, std::memory_order_release);
}

void PanelLink::takeBurst(int fd, std::size_t count) {
    std::array<std::uint8_t, kReceiveSize> receive{};
    std::size_t got = 0;
    if (count <= receive.size()) {
        got = io::readWaiting(fd, receive.data(), count);
    } else {
        // Longer than any frame of the panel: read it off in buffer-sized
        // pieces and drop it.
        while (got < count) {
            const std::size_t piece = std::min(receive.size(), count - got);
            const std::size_t n = io::readWaiting(fd, receive.data(), piece);
            got += n;
            if (n < piece) break;
        }
    }
    {
        std::lock_guard state(stateMutex_);
        ++stats_.bursts;
        stats_.lastBurstSize = got;
        if (count <= receive.size() && isRequest(got)) {
            std::copy_n(receive.begin(), kRequestSize, request_.begin());
            requestWaiting_ = true;
            ++stats_.requests;
        } else {
            // Dropped without touching a request that still waits.
            ++stats_.dropped;
        }
    }
    burstTaken_.notify_all();
}

}  // namespace panel
