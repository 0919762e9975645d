#include "transport.h"

#include "platform/paths.h"
#include "port_io.h"

#include <algorithm>
#include <array>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>

namespace loggerbus::transport {

namespace {

// Budget for handing a request to the output queue.
constexpr std::chrono::milliseconds kSendBudget{1000};

struct PortSlot {
    int fd = -1;
    bool armed = false;         // the reader may watch this port
    bool answerReady = false;   // the read-complete signal
    int receivedCount = 0;      // bytes of the last answer taken from this port
    bool parked = false;        // hung up or spurious wake: ignore until next send
    bool unsettled = false;     // the line may still deliver an earlier answer's bytes
    std::chrono::steady_clock::time_point lastByteAt{};  // last byte the reader took
    std::chrono::steady_clock::time_point faultAt{};     // last time-out on this port
};

struct Bus {
    std::mutex mutex;
    std::condition_variable answerCv;  // a waiting exchange
    std::condition_variable readerCv;  // the reader's pauses, and closers waiting for it
    std::array<PortSlot, kPortCount> slots{};
    int currentPort = 0;
    // Bumped by every send: a settle that began before it saw older bytes.
    std::uint64_t sendGeneration = 0;
    std::array<std::uint8_t, kReceiveBufferSize> receiveBuffer{};

    std::thread reader;
    bool running = false;
    bool stopRequested = false;
    int wakeFd = -1;
    int readerFd = -1;  // port descriptor the reader is using; closers wait for it
};

// Never destroyed: a caller or the reader may still be inside the library
// while the process exits. Static storage rather than the heap, so that
// unloading the library does not leave an unreachable block behind.
Bus& bus() {
    alignas(Bus) static unsigned char storage[sizeof(Bus)];
    static Bus* b = new (storage) Bus;
    return *b;
}

void wakeReader(Bus& b) { io::signalWakeup(b.wakeFd); }

// Collects an answer on port p until one settle interval passes without a
// new byte, then hands it over as one. The bytes are moved out of the input
// queue at every sample: the tty layer throttles its queue at 4 KB, and an
// answer of up to the receive buffer's size must still arrive whole.
// Called without the lock.
void settleAndHandOver(Bus& b, int p, int fd) {
    std::unique_lock lock(b.mutex);
    const std::uint64_t generation = b.sendGeneration;
    auto stillOurs = [&] { return !b.stopRequested && b.slots[p].fd == fd; };
    std::size_t total = 0;
    for (;;) {
        if (!stillOurs()) return;
        // A request went out meanwhile: its send purged the queue, and what
        // was collected belongs to an earlier exchange. Start over.
        if (b.sendGeneration != generation) return;
        const int waiting = io::bytesWaiting(fd);
        if (waiting == 0) break;
        std::size_t want = static_cast<std::size_t>(waiting);
        std::size_t room = kReceiveBufferSize - std::min(total, kReceiveBufferSize);
        std::size_t got = io::readWaiting(fd, b.receiveBuffer.data() + (kReceiveBufferSize - room),
                                          std::min(want, room));
        if (want > room) {
            std::array<std::uint8_t, 512> discard;
            std::size_t left = want - room;
            while (left > 0) {
                std::size_t n = io::readWaiting(fd, discard.data(), std::min(left, discard.size()));
                if (n == 0) break;
                got += n;
                left -= n;
            }
        }
        if (got == 0) break;
        total += got;
        b.slots[p].lastByteAt = std::chrono::steady_clock::now();
        if (b.readerCv.wait_for(lock, kSettleInterval, [&] { return !stillOurs(); })) return;
    }
    PortSlot& slot = b.slots[p];
    if (total == 0) {
        // Readable but empty (a purge raced the wake-up, or a hang-up): do not
        // spin on it until the next send.
        slot.parked = true;
        return;
    }
    slot.receivedCount = static_cast<int>(std::min<std::size_t>(total, INT_MAX));
    slot.answerReady = true;
    b.answerCv.notify_all();
}

void readerMain() {
    // Named so that a look at the process (top -H, /proc) finds it.
    pthread_setname_np(pthread_self(), "loggerbus-rd");
    Bus& b = bus();
    int wake = io::createWakeup();
    std::unique_lock lock(b.mutex);
    if (wake < 0) {
        std::fputs("Can't create event object!\n", stderr);
        b.running = false;
        return;
    }
    b.wakeFd = wake;
    while (!b.stopRequested) {
        const int p = b.currentPort;
        const PortSlot& slot = b.slots[p];
        const int fd = (slot.fd >= 0 && slot.armed && !slot.parked) ? slot.fd : -1;
        b.readerFd = fd;
        lock.unlock();
        io::WaitResult r = io::waitForInput(fd, wake);
        if (r == io::WaitResult::Readable) settleAndHandOver(b, p, fd);
        lock.lock();
        if (r == io::WaitResult::HungUp && b.slots[p].fd == fd) b.slots[p].parked = true;
        b.readerFd = -1;
        b.readerCv.notify_all();
    }
    b.wakeFd = -1;
    b.running = false;
    lock.unlock();
    io::closeWakeup(wake);
}

}  // namespace

bool validPort(int port) { return port >= 0 && port < kPortCount; }

bool openPort(int port) {
    if (!validPort(port)) {
        setLastFailure(Failure::BadPort);
        return false;
    }
    Bus& b = bus();
    {
        std::lock_guard lock(b.mutex);
        if (b.slots[port].fd >= 0) {
            setLastFailure(Failure::AlreadyOpen);
            return false;
        }
    }
    Failure why = Failure::None;
    int fd = io::openPort(platform::portDevicePath(port), why);
    if (fd < 0) {
        setLastFailure(why);
        return false;
    }
    std::lock_guard lock(b.mutex);
    PortSlot& slot = b.slots[port];
    slot = PortSlot{};
    slot.fd = fd;
    slot.armed = true;
    b.currentPort = port;
    io::purge(fd);
    wakeReader(b);
    return true;
}

bool closePort(int port) {
    if (!validPort(port)) {
        setLastFailure(Failure::BadPort);
        return false;
    }
    Bus& b = bus();
    std::unique_lock lock(b.mutex);
    PortSlot& slot = b.slots[port];
    const int fd = slot.fd;
    if (fd < 0) {
        setLastFailure(Failure::PortNotOpen);
        return false;
    }
    slot.fd = -1;
    slot.answerReady = false;
    slot.receivedCount = 0;
    // The reader may be polling or settling on this descriptor: let it go
    // before the number can be reused by another open.
    wakeReader(b);
    b.readerCv.notify_all();
    b.readerCv.wait(lock, [&] { return b.readerFd != fd; });
    io::closePort(fd);
    slot.unsettled = false;
    return true;
}

namespace {

// Waits (lock held on entry and exit) until the port's line has been quiet
// for kQuietAfterFault since its last byte and its last time-out. The reader
// watches the port meanwhile and takes what still comes; nobody waits for
// that "answer", and the send that follows clears it.
void drainUntilQuiet(Bus& b, std::unique_lock<std::mutex>& lock, int port, int fd) {
    using Clock = std::chrono::steady_clock;
    PortSlot& slot = b.slots[port];
    b.currentPort = port;
    slot.parked = false;
    wakeReader(b);
    const auto giveUp = Clock::now() + kDrainLimit;
    for (;;) {
        if (slot.fd != fd || b.stopRequested) return;
        auto now = Clock::now();
        // Bytes the reader has not seen yet (it watched another port).
        if (io::bytesWaiting(fd) > 0) {
            io::purgeInput(fd);
            slot.lastByteAt = now;
        }
        const auto quietAt = std::max(slot.lastByteAt, slot.faultAt) + kQuietAfterFault;
        if (now >= quietAt) {
            slot.unsettled = false;
            return;
        }
        // A line that keeps talking: send anyway; the answer's checks judge it.
        if (now >= giveUp) return;
        b.answerCv.wait_until(lock, std::min(quietAt, giveUp));
    }
}

}  // namespace

void lineFault(int port) {
    if (!validPort(port)) return;
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    if (b.slots[port].fd >= 0) b.slots[port].unsettled = true;
}

void startReader() {
    Bus& b = bus();
    std::unique_lock lock(b.mutex);
    for (PortSlot& slot : b.slots) slot.armed = false;
    if (b.running) return;
    if (b.reader.joinable()) {  // a reader that ended by itself
        lock.unlock();
        b.reader.join();
        lock.lock();
    }
    b.stopRequested = false;
    b.running = true;
    b.reader = std::thread(readerMain);
}

bool endReader() {
    Bus& b = bus();
    std::unique_lock lock(b.mutex);
    if (!b.reader.joinable()) return false;
    b.stopRequested = true;
    wakeReader(b);
    b.readerCv.notify_all();
    lock.unlock();
    b.reader.join();
    lock.lock();
    b.stopRequested = false;
    return true;
}

bool readerRunning() {
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    return b.running;
}

Answer exchange(int port, std::span<const std::uint8_t> request, std::chrono::milliseconds limit) {
    Answer answer;
    if (!validPort(port)) {
        answer.failure = Failure::BadPort;
        return answer;
    }
    Bus& b = bus();
    std::unique_lock lock(b.mutex);
    PortSlot& slot = b.slots[port];
    const int fd = slot.fd;
    if (fd >= 0 && slot.unsettled && b.running) drainUntilQuiet(b, lock, port, fd);
    slot.answerReady = false;
    slot.receivedCount = 0;
    slot.parked = false;
    ++b.sendGeneration;
    b.currentPort = port;
    io::purgeInput(fd);
    wakeReader(b);
    lock.unlock();

    std::size_t sent = io::writeBytes(fd, request.data(), request.size(), kSendBudget);
    const auto deadline = std::chrono::steady_clock::now() + limit;

    lock.lock();
    if (b.answerCv.wait_until(lock, deadline, [&] { return slot.answerReady; })) {
        slot.answerReady = false;
        const auto count = static_cast<std::size_t>(slot.receivedCount);
        if (count > kReceiveBufferSize) {
            answer.failure = Failure::AnswerTooLong;
        } else {
            answer.bytes.assign(b.receiveBuffer.begin(), b.receiveBuffer.begin() + static_cast<long>(count));
        }
        slot.receivedCount = 0;
        return answer;
    }
    if (fd < 0) answer.failure = Failure::PortNotOpen;
    else if (!b.running) answer.failure = Failure::NoReader;
    else if (!slot.armed) answer.failure = Failure::NotWatched;
    else if (sent != request.size()) answer.failure = Failure::SendFailed;
    else answer.failure = Failure::Timeout;
    if (fd >= 0 && slot.fd == fd) {
        // An answer that comes after its limit must not be taken for the next.
        slot.unsettled = true;
        slot.faultAt = std::chrono::steady_clock::now();
    }
    return answer;
}

void purge(int port) {
    if (!validPort(port)) return;
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    io::purge(b.slots[port].fd);
}

}  // namespace loggerbus::transport
