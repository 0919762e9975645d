#include "transport.h"

#include "frames.h"
#include "platform/paths.h"
#include "port_io.h"

#include <pthread.h>
#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

namespace loggerbus::transport {

namespace {

using Clock = std::chrono::steady_clock;

// Budget for handing a request to the output queue.
constexpr std::chrono::milliseconds kSendBudget{1000};

// Everything one port needs, behind the port's own lock: exchanges on
// different ports never wait for each other. The reader takes each lock
// only for as long as it reads what one port has received.
struct PortSlot {
    std::mutex mutex;
    std::condition_variable cv;  // an answer is ready, the reader let go of fd, the line went quiet

    int fd = -1;
    bool armed = false;      // the reader may watch this port
    bool parked = false;     // hung up or spurious wake: ignore until next send
    bool unsettled = false;  // the line may still deliver an earlier answer's bytes
    int polledFd = -1;       // descriptor the reader is using; a closer waits for it
    dev_t device = 0;        // the line behind fd: two port names may lead to one

    // The exchange in flight: its request went out and the bytes that come
    // now are its answer.
    bool awaiting = false;
    std::size_t expected = 0;  // binary answer length, 0 for a text answer
    std::uint8_t address = 0;  // of the request, to find an answer behind stray bytes
    std::uint8_t function = 0;
    std::size_t received = 0;  // bytes arrived for it (those beyond the buffer dropped)

    bool answerReady = false;  // the read-complete signal
    std::size_t answerBegin = 0;
    std::size_t answerCount = 0;

    Clock::time_point lastByteAt{};  // last byte the reader took
    Clock::time_point faultAt{};     // last time-out on this port
    Clock::time_point strayAt{};     // last byte that came with no answer awaited
    std::uint64_t lateByteFaults = 0;

    std::array<std::uint8_t, kReceiveBufferSize> buffer{};

    void resetAnswer() {
        awaiting = false;
        answerReady = false;
        received = 0;
        answerBegin = 0;
        answerCount = 0;
    }
};

struct Bus {
    std::array<PortSlot, kPortCount> slots{};

    // The reader's life: its thread object, its wake-up signal. Taken after
    // a slot's lock when both are needed, never before one.
    std::mutex lifeMutex;
    std::thread reader;
    int wakeFd = -1;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
};

// Never destroyed: a caller or the reader may still be inside the library
// while the process exits. Static storage rather than the heap, so that
// unloading the library does not leave an unreachable block behind.
Bus& bus() {
    alignas(Bus) static unsigned char storage[sizeof(Bus)];
    static Bus* b = new (storage) Bus;
    return *b;
}

void wakeReader(Bus& b) {
    std::lock_guard lock(b.lifeMutex);
    io::signalWakeup(b.wakeFd);
}

// Bytes that belong to no answer: the rest of an earlier answer, an answer
// after its time limit, noise. The line is at fault and must be quiet before
// its next request. A burst counts once.
void strayBytes(PortSlot& slot, std::size_t count, Clock::time_point now) {
    if (count == 0) return;
    if (slot.strayAt == Clock::time_point{} || now - slot.strayAt > kSettleInterval) ++slot.lateByteFaults;
    slot.strayAt = now;
    slot.lastByteAt = now;
    slot.unsettled = true;
}

void handOver(PortSlot& slot, std::size_t begin, std::size_t count) {
    slot.awaiting = false;
    slot.answerBegin = begin;
    slot.answerCount = count;
    slot.answerReady = true;
    slot.cv.notify_all();
}

// A binary answer is complete as soon as its length has arrived and its CRC
// checks; bytes in front of it are strays of the line.
void checkBinaryEnd(PortSlot& slot, Clock::time_point now) {
    if (slot.expected == 0 || slot.received > kReceiveBufferSize) return;
    const std::span<const std::uint8_t> got(slot.buffer.data(), slot.received);
    const std::optional<std::size_t> begin =
        frames::findAnswer(got, slot.expected, slot.address, slot.function);
    if (!begin) return;
    strayBytes(slot, *begin, now);
    handOver(slot, *begin, slot.received - *begin);
}

// Moves what the port has received out of its input queue (the tty layer
// throttles its queue at 4 KB; an answer of up to the buffer's size must
// still arrive whole). Slot lock held.
void takeInput(PortSlot& slot, Clock::time_point now) {
    std::array<std::uint8_t, 512> discard;
    for (;;) {
        std::size_t got = 0;
        if (slot.awaiting && slot.received < kReceiveBufferSize) {
            got = io::readWaiting(slot.fd, slot.buffer.data() + slot.received,
                                  kReceiveBufferSize - slot.received);
            slot.received += got;
        } else {
            got = io::readWaiting(slot.fd, discard.data(), discard.size());
            if (slot.awaiting)
                slot.received += got;  // too long: counted, dropped
            else
                strayBytes(slot, got, now);
        }
        if (got == 0) break;
        if (slot.awaiting) slot.lastByteAt = now;
    }
    if (slot.awaiting) checkBinaryEnd(slot, now);
}

// What has arrived is handed over when the line has been quiet for the
// settle interval since its last byte: the end of a text answer, or of a
// binary one that never reached its length and CRC.
void settle(PortSlot& slot, Clock::time_point now) {
    if (!slot.awaiting || slot.received == 0) return;
    if (now < slot.lastByteAt + kSettleInterval) return;
    handOver(slot, 0, slot.received);
}

// The poll set of one round: the wake-up descriptor, then every armed port
// (portOf names each entry's port); nextSettle is the earliest time a text
// answer settles.
struct PollSet {
    std::array<pollfd, kPortCount + 1> fds{};
    std::array<int, kPortCount + 1> portOf{};
    nfds_t count = 1;
    std::optional<Clock::time_point> nextSettle;
};

PollSet pollSet(Bus& b, int wake) {
    PollSet set;
    set.fds[0] = {wake, POLLIN, 0};
    for (int p = 0; p < kPortCount; ++p) {
        PortSlot& slot = b.slots[p];
        std::lock_guard lock(slot.mutex);
        if (slot.awaiting && slot.received > 0) {
            const auto at = slot.lastByteAt + kSettleInterval;
            if (!set.nextSettle || at < *set.nextSettle) set.nextSettle = at;
        }
        if (slot.fd < 0 || !slot.armed || slot.parked) continue;
        slot.polledFd = slot.fd;
        set.fds[set.count] = {slot.fd, POLLIN, 0};
        set.portOf[set.count] = p;
        ++set.count;
    }
    return set;
}

int timeoutUntil(const std::optional<Clock::time_point>& at) {
    if (!at) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// The devices an answer is awaited on. A port whose line another port
// awaits an answer on (two names for one device) leaves the bytes to that
// one. Looked at after the wait: the request of that answer went out
// meanwhile.
struct AwaitedDevices {
    std::array<dev_t, kPortCount> devices{};
    std::size_t count = 0;
    bool elsewhere(const PortSlot& slot) const {
        const auto end = devices.begin() + static_cast<long>(count);
        return !slot.awaiting && std::find(devices.begin(), end, slot.device) != end;
    }
};

AwaitedDevices awaitedDevices(Bus& b, const PollSet& set) {
    AwaitedDevices a;
    for (nfds_t i = 1; i < set.count; ++i) {
        PortSlot& slot = b.slots[set.portOf[i]];
        std::lock_guard lock(slot.mutex);
        if (slot.awaiting && slot.fd == slot.polledFd && slot.armed && slot.device != 0)
            a.devices[a.count++] = slot.device;
    }
    return a;
}

// Hands each polled port what poll found, then settles text answers.
void takeRound(Bus& b, const PollSet& set, int polled, Clock::time_point now) {
    const AwaitedDevices awaited = awaitedDevices(b, set);
    for (nfds_t i = 1; i < set.count; ++i) {
        PortSlot& slot = b.slots[set.portOf[i]];
        std::lock_guard lock(slot.mutex);
        if (slot.fd == slot.polledFd && slot.fd >= 0 && slot.armed) {
            const short ev = polled > 0 ? set.fds[i].revents : short{0};
            if ((ev & POLLIN) && !awaited.elsewhere(slot))
                takeInput(slot, now);
            else if (ev & (POLLHUP | POLLERR | POLLNVAL))
                slot.parked = true;
        }
        slot.polledFd = -1;
        slot.cv.notify_all();
    }
    for (PortSlot& slot : b.slots) {
        std::lock_guard lock(slot.mutex);
        settle(slot, now);
    }
}

void readerMain() {
    // Named so that a look at the process (top -H, /proc) finds it.
    pthread_setname_np(pthread_self(), "loggerbus-rd");
    Bus& b = bus();
    const int wake = io::createWakeup();
    if (wake < 0) {
        std::fputs("Can't create event object!\n", stderr);
        b.running = false;
        return;
    }
    {
        std::lock_guard lock(b.lifeMutex);
        b.wakeFd = wake;
    }
    while (!b.stopRequested) {
        PollSet set = pollSet(b, wake);
        const int r = io::pollRetrying(set.fds.data(), set.count, timeoutUntil(set.nextSettle));
        if (r > 0 && (set.fds[0].revents & POLLIN)) io::clearWakeup(wake);
        takeRound(b, set, r, Clock::now());
    }
    {
        std::lock_guard lock(b.lifeMutex);
        b.wakeFd = -1;
    }
    b.running = false;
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
    PortSlot& slot = b.slots[port];
    {
        std::lock_guard lock(slot.mutex);
        if (slot.fd >= 0) {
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
    struct stat st {};
    const dev_t device = ::fstat(fd, &st) == 0 ? st.st_rdev : 0;
    {
        std::lock_guard lock(slot.mutex);
        slot.resetAnswer();
        slot.fd = fd;
        slot.device = device;
        slot.armed = true;
        slot.parked = false;
        slot.unsettled = false;
        slot.lastByteAt = slot.faultAt = slot.strayAt = Clock::time_point{};
        slot.lateByteFaults = 0;
        io::purge(fd);
    }
    wakeReader(b);
    return true;
}

bool closePort(int port) {
    if (!validPort(port)) {
        setLastFailure(Failure::BadPort);
        return false;
    }
    Bus& b = bus();
    PortSlot& slot = b.slots[port];
    std::unique_lock lock(slot.mutex);
    const int fd = slot.fd;
    if (fd < 0) {
        setLastFailure(Failure::PortNotOpen);
        return false;
    }
    slot.fd = -1;
    slot.resetAnswer();
    // The reader may be polling this descriptor: let it go before the number
    // can be reused by another open.
    wakeReader(b);
    slot.cv.wait(lock, [&] { return slot.polledFd != fd; });
    io::closePort(fd);
    slot.unsettled = false;
    return true;
}

namespace {

// Waits (slot lock held on entry and exit) until the port's line has been
// quiet for kQuietAfterFault since its last byte and its last time-out. The
// reader watches the port meanwhile and drops what still comes.
void drainUntilQuiet(Bus& b, PortSlot& slot, std::unique_lock<std::mutex>& lock, int fd) {
    if (slot.parked) {
        slot.parked = false;
        wakeReader(b);
    }
    const auto giveUp = Clock::now() + kDrainLimit;
    for (;;) {
        if (slot.fd != fd || b.stopRequested) return;
        const auto now = Clock::now();
        // Bytes the reader has not taken (yet).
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
        slot.cv.wait_until(lock, std::min(quietAt, giveUp));
    }
}

// Waits (slot lock held) until the line has carried no byte for the gap
// between frames: a text answer has no frame of its own, so the tail of an
// earlier answer must not run into it.
void waitForFrameGap(PortSlot& slot, std::unique_lock<std::mutex>& lock, int fd) {
    for (;;) {
        const auto gapAt = slot.lastByteAt + kFrameGap;
        if (slot.fd != fd || Clock::now() >= gapAt) return;
        slot.cv.wait_until(lock, gapAt);
    }
}

}  // namespace

void lineFault(int port) {
    if (!validPort(port)) return;
    PortSlot& slot = bus().slots[port];
    std::lock_guard lock(slot.mutex);
    if (slot.fd >= 0) slot.unsettled = true;
}

std::uint64_t lateByteFaults(int port) {
    if (!validPort(port)) return 0;
    PortSlot& slot = bus().slots[port];
    std::lock_guard lock(slot.mutex);
    return slot.lateByteFaults;
}

void startReader() {
    Bus& b = bus();
    for (PortSlot& slot : b.slots) {
        std::lock_guard lock(slot.mutex);
        slot.armed = false;
    }
    std::unique_lock lock(b.lifeMutex);
    if (b.running) {
        io::signalWakeup(b.wakeFd);  // to drop the ports it was watching
        return;
    }
    if (b.reader.joinable()) {  // a reader that ended by itself
        std::thread ended = std::move(b.reader);
        lock.unlock();
        ended.join();
        lock.lock();
    }
    b.stopRequested = false;
    b.running = true;
    b.reader = std::thread(readerMain);
}

bool endReader() {
    Bus& b = bus();
    std::unique_lock lock(b.lifeMutex);
    if (!b.reader.joinable()) return false;
    std::thread reader = std::move(b.reader);
    b.stopRequested = true;
    io::signalWakeup(b.wakeFd);
    lock.unlock();
    reader.join();
    b.stopRequested = false;
    return true;
}

bool readerRunning() { return bus().running; }

Answer exchange(int port, std::span<const std::uint8_t> request, std::chrono::milliseconds limit,
                std::size_t binaryAnswerSize) {
    Answer answer;
    if (!validPort(port)) {
        answer.failure = Failure::BadPort;
        return answer;
    }
    Bus& b = bus();
    PortSlot& slot = b.slots[port];
    std::unique_lock lock(slot.mutex);
    const int fd = slot.fd;
    const bool running = b.running;
    if (fd >= 0 && running && binaryAnswerSize == 0) waitForFrameGap(slot, lock, fd);
    if (fd >= 0 && io::bytesWaiting(fd) > 0) strayBytes(slot, 1, Clock::now());
    if (fd >= 0 && slot.unsettled && running) drainUntilQuiet(b, slot, lock, fd);
    slot.resetAnswer();
    slot.expected = binaryAnswerSize;
    slot.address = request.size() > 0 ? request[0] : 0;
    slot.function = request.size() > 1 ? request[1] : 0;
    io::purgeInput(fd);
    slot.awaiting = fd >= 0;
    const bool wasParked = slot.parked;
    slot.parked = false;
    lock.unlock();
    if (wasParked) wakeReader(b);

    std::size_t sent = io::writeBytes(fd, request.data(), request.size(), kSendBudget);
    const auto deadline = Clock::now() + limit;

    lock.lock();
    if (slot.cv.wait_until(lock, deadline, [&] { return slot.answerReady; })) {
        const std::size_t count = slot.answerCount;
        if (slot.answerBegin + count > kReceiveBufferSize) {
            answer.failure = Failure::AnswerTooLong;
        } else {
            const auto first = slot.buffer.begin() + static_cast<long>(slot.answerBegin);
            answer.bytes.assign(first, first + static_cast<long>(count));
        }
        slot.resetAnswer();
        return answer;
    }
    slot.resetAnswer();
    if (fd < 0)
        answer.failure = Failure::PortNotOpen;
    else if (!b.running)
        answer.failure = Failure::NoReader;
    else if (!slot.armed)
        answer.failure = Failure::NotWatched;
    else if (sent != request.size())
        answer.failure = Failure::SendFailed;
    else
        answer.failure = Failure::Timeout;
    if (fd >= 0 && slot.fd == fd) {
        // An answer that comes after its limit must not be taken for the next.
        slot.unsettled = true;
        slot.faultAt = Clock::now();
    }
    return answer;
}

void purge(int port) {
    if (!validPort(port)) return;
    PortSlot& slot = bus().slots[port];
    std::lock_guard lock(slot.mutex);
    if (slot.fd < 0) return;
    // Whatever waits now came after the answer: not part of any.
    if (io::bytesWaiting(slot.fd) > 0) strayBytes(slot, 1, Clock::now());
    io::purge(slot.fd);
}

}  // namespace loggerbus::transport
