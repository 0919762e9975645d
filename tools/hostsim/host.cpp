// Host: the model behind one lock, served on a pty by a thread of its own.
#include "hostsim.h"

#include "assembler.h"
#include "faults.h"
#include "gbk_text.h"
#include "model.h"
#include "pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace hostsim {

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kExchangeLogSize = 10000;
// Bytes that have waited this long without completing a request are settled.
constexpr milliseconds kStaleRequest{500};
// 9600 baud, 8N1: ten bit times per byte.
constexpr std::chrono::nanoseconds kByteTime{1041667};
// Give up an answer the other side does not take within this time.
constexpr milliseconds kWriteTimeout{3000};

}  // namespace

// State shared by the serving thread and the callers of Host. The mutex guards the model, the
// fault planner, the log and its count; the atomics are read without it, and the assembler belongs
// to the serving thread alone.
struct Host::Impl {
    Impl(HostConfig config, const std::string& portDir, int port)
        : model(config, Steady::now()), pty(portDir, port), portNumber(port) {}

    void serve();
    void send(const detail::Plan& plan, bool pace);
    bool writeAll(const char* p, std::size_t n);
    bool pause(Steady::duration d);  // false when stopping
    void handle(const detail::RawRequest& r);
    // Ends a poll early by making the pipe readable. A failed write on a full pipe does no harm,
    // because the bytes already in it wake the poll just as well.
    void wake() {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd[1], &c, 1);
    }

    mutable std::mutex mu;
    mutable std::condition_variable cv;
    detail::Model model;
    detail::FaultPlanner faults;
    std::deque<Exchange> log;
    std::size_t exchangeCount = 0;

    ptylink::PtyLink pty;
    int portNumber = 0;
    std::string error;
    // Read end, then write end; -1 means never opened, which the destructor checks before it wakes
    // or closes.
    int wakeFd[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::atomic<bool> unplugged{false};
    // Copy of the assembler's count, so that state() need not touch an object the serving thread
    // is changing.
    std::atomic<std::size_t> garbage{0};
    detail::Assembler assembler;  // serving thread only
    std::thread thread;
};

// ---------------------------------------------------------------- serving thread

void Host::Impl::serve() {
    const int fd = pty.masterFd();
    char buf[4096];
    while (!stopping.load()) {
        // Even on a quiet line the loop comes round every 100 ms, which keeps the model's time
        // moving.
        int timeout = 100;
        if (assembler.hasPending()) {
            auto left = std::chrono::duration_cast<milliseconds>(assembler.lastByte() + kStaleRequest -
                                                                 Steady::now());
            // With the last byte 450 ms old, 50 ms are left and the poll waits 51; the extra one
            // makes up for the cast dropping a fraction. An overdue request gives a negative rest,
            // raised to 1, because a negative timeout would make poll wait forever.
            timeout = static_cast<int>(std::clamp<long long>(left.count() + 1, 1, 100));
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd[0], POLLIN, 0}};
        int r = ::poll(fds, 2, timeout);
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && (fds[1].revents & POLLIN)) {
            while (::read(wakeFd[0], buf, sizeof buf) > 0) {
            }
        }
        if (stopping.load()) break;
        // Input is looked at before hang-up, so bytes written just before the other side closed
        // are still read.
        if (r > 0 && (fds[0].revents & POLLIN)) {
            for (;;) {
                // Reads until nothing is left, which relies on the constructor having made the
                // descriptor non-blocking; otherwise this would hang once the input ran dry.
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                // The bytes are still read and thrown away, so they cannot wait in the pty and be
                // answered after plugging back.
                if (unplugged.load()) continue;  // nothing reaches an unplugged host
                assembler.feed(buf, static_cast<std::size_t>(n), Steady::now());
            }
        } else if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            // No slave side at the moment; do not spin.
            pause(milliseconds(20));
        }
        assembler.expire(Steady::now(), kStaleRequest);
        std::vector<detail::RawRequest> requests = assembler.take();
        // Published before the requests are handled, so whoever waits for one of these exchanges
        // and then asks for state() sees a count that includes this batch.
        garbage.store(assembler.garbageBytes());
        for (const detail::RawRequest& req : requests) {
            if (stopping.load()) break;
            handle(req);
        }
        // When there are requests, the model gets the current time through handle() instead.
        if (requests.empty()) {
            std::lock_guard lock(mu);
            model.tick(Steady::now());
        }
    }
}

// Working out the answer, choosing its fault and logging it happen under one lock, so a rule added
// meanwhile applies either wholly or not at all. Sending comes after the lock is released, because
// a slow or paced answer would otherwise block every locking Host call until its last byte.
void Host::Impl::handle(const detail::RawRequest& req) {
    detail::Plan plan;
    bool pace = false;
    {
        std::lock_guard lock(mu);
        const auto now = Steady::now();
        detail::Answer a = req.binary ? model.handleBinary(req.bytes, now) : model.handleText(req.bytes, now);
        plan = faults.plan(a);
        pace = model.timing().pace9600;
        Exchange e;
        e.command = a.command;
        e.addressed = a.addressed;
        e.reg = a.reg;
        e.value = a.value;
        e.request = req.bytes;
        // Logged as planned, before sending; if the write is given up later, the log still shows
        // the full bytes.
        e.answer = plan.sent();
        e.fault = plan.fault;
        log.push_back(std::move(e));
        if (log.size() > kExchangeLogSize) log.pop_front();
        // Not reduced when old entries drop out: after 10005 requests the log holds 10000 and the
        // count is 10005.
        ++exchangeCount;
    }
    // A waiter may wake before the answer has left, so a finished wait does not mean the other
    // side has received anything.
    cv.notify_all();
    send(plan, pace);
}

// Sends the segments in order, each after its own delay. When a pause is cut short by stopping or
// a write is given up, the remaining segments are dropped.
void Host::Impl::send(const detail::Plan& plan, bool pace) {
    for (const detail::Segment& s : plan.segments) {
        if (s.delay.count() > 0 && !pause(s.delay)) return;
        if (!pace) {
            if (!writeAll(s.bytes.data(), s.bytes.size())) return;
            continue;
        }
        // Each byte leaves when its turn on a 9600-baud wire has come; bytes
        // that fall due together go in one write, so a late wake-up never
        // leaves a gap the receiver could take for the end of the answer.
        const auto start = Steady::now();
        std::size_t done = 0;
        while (done < s.bytes.size()) {
            if (stopping.load()) return;
            auto elapsed = Steady::now() - start;
            // The added one lets the first byte go at once. At 5 ms, four byte times have fully
            // passed, so five bytes are due; if one has gone, the other four leave together.
            std::size_t due = static_cast<std::size_t>(elapsed / kByteTime) + 1;
            due = std::min(due, s.bytes.size());
            if (due > done) {
                if (!writeAll(s.bytes.data() + done, due - done)) return;
                done = due;
            }
            // Also runs after the last byte, so the delay of a following segment counts from the
            // end of that byte on the wire, not from its start.
            std::this_thread::sleep_until(start + kByteTime * static_cast<long>(done));
        }
    }
}

// Writes all n bytes or returns false. The descriptor does not block, so a full pty shows as
// EAGAIN and is retried until the deadline, which covers the whole call and is not extended by
// partial progress.
bool Host::Impl::writeAll(const char* p, std::size_t n) {
    const int fd = pty.masterFd();
    const auto deadline = Steady::now() + kWriteTimeout;
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (stopping.load() || Steady::now() >= deadline) return false;
        // The short limit brings the loop back to check the deadline and the stop flag even if the
        // pty never takes more.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd[0], POLLIN, 0}};
        ::poll(fds, 2, 50);
    }
    return true;
}

// Waits on the wake pipe instead of sleeping, so that shutdown can cut a long delay short. The
// byte is not read here; the loop ends because the destructor sets the flag before it writes.
bool Host::Impl::pause(Steady::duration d) {
    const auto until = Steady::now() + d;
    while (!stopping.load()) {
        auto left = std::chrono::duration_cast<milliseconds>(until - Steady::now());
        if (left.count() <= 0) return true;
        pollfd pfd{wakeFd[0], POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    return false;
}

// ---------------------------------------------------------------- Host

Host::Host(HostConfig config, const std::string& portDir, int portNumber)
    : impl_(std::make_unique<Impl>(std::move(config), portDir, portNumber)) {
    Impl& m = *impl_;
    // After a failure here or at the pipe no thread is started, so nothing is served, and ok()
    // reports it through the error text.
    if (!m.pty.ok()) {
        m.error = m.pty.error();
        return;
    }
    // Non-blocking, so that serve() can drain the pipe until it is empty without getting stuck.
    if (::pipe2(m.wakeFd, O_CLOEXEC | O_NONBLOCK) != 0) {
        m.error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    int fl = ::fcntl(m.pty.masterFd(), F_GETFL);
    ::fcntl(m.pty.masterFd(), F_SETFL, fl | O_NONBLOCK);
    // Started last, when the pipe and the descriptor flags are ready. The reference stays valid
    // because Impl is on the heap and the destructor joins the thread before freeing it.
    m.thread = std::thread([&m] { m.serve(); });
}

Host::~Host() {
    // The order matters: the flag first, so the woken thread sees it; then the join; and only then
    // the closing, so the thread never polls a closed descriptor.
    impl_->stopping.store(true);
    if (impl_->wakeFd[1] >= 0) impl_->wake();
    if (impl_->thread.joinable()) impl_->thread.join();
    for (int fd : impl_->wakeFd)
        if (fd >= 0) ::close(fd);
}

// Read without the lock, since the text is written only in the constructor.
bool Host::ok() const { return impl_->error.empty(); }
const std::string& Host::error() const { return impl_->error; }
const std::string& Host::linkPath() const { return impl_->pty.linkPath(); }
const std::string& Host::slavePath() const { return impl_->pty.slavePath(); }
int Host::portNumber() const { return impl_->portNumber; }

std::time_t Host::now() const {
    std::lock_guard lock(impl_->mu);
    std::int64_t ms = impl_->model.simNowMs();
    // Rounds down before 1970 as well: -1 ms gives -1 and -1000 ms also gives -1, where plain
    // division would turn -1 ms into 0.
    return static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
}

void Host::useSystemTime() {
    std::lock_guard lock(impl_->mu);
    impl_->model.useSystemTime();
    // Ticks at once, so the model meets the new time within this call and not at the next idle
    // pass of the serving thread.
    impl_->model.tick(Steady::now());
}

void Host::setTimeOffset(std::chrono::seconds offset) {
    std::lock_guard lock(impl_->mu);
    impl_->model.setTimeOffset(offset.count() * 1000);
    impl_->model.tick(Steady::now());
}

void Host::setFixedTime(std::time_t t) {
    std::lock_guard lock(impl_->mu);
    impl_->model.setFixedTime(static_cast<std::int64_t>(t) * 1000);
    impl_->model.tick(Steady::now());
}

void Host::advanceTime(std::chrono::seconds d) {
    std::lock_guard lock(impl_->mu);
    impl_->model.advanceTime(d.count() * 1000);
    impl_->model.tick(Steady::now());
}

DateTime Host::hostClock() const {
    std::lock_guard lock(impl_->mu);
    return impl_->model.hostClock();
}

void Host::setHostClock(const DateTime& dt) {
    std::lock_guard lock(impl_->mu);
    // The tick comes first, so that the time up to now is dealt with under the old clock.
    impl_->model.tick(Steady::now());
    impl_->model.setHostClock(dt);
}

void Host::setAddress(int address) {
    std::lock_guard lock(impl_->mu);
    impl_->model.setAddress(address);
}

void Host::setIntervals(int normalMinutes, int alarmMinutes) {
    std::lock_guard lock(impl_->mu);
    impl_->model.setIntervals(normalMinutes, alarmMinutes);
}

void Host::setTiming(const Timing& timing) {
    std::lock_guard lock(impl_->mu);
    impl_->model.setTiming(timing, Steady::now());
}

Timing Host::timing() const {
    std::lock_guard lock(impl_->mu);
    return impl_->model.timing();
}

// Reads and writes back under one lock, so a setTiming() from another thread cannot be overwritten
// with old values.
void Host::setPacing(bool pace9600) {
    std::lock_guard lock(impl_->mu);
    Timing t = impl_->model.timing();
    t.pace9600 = pace9600;
    impl_->model.setTiming(t, Steady::now());
}

// Changes the flag and the link, while the pty stays open: a program that already has the port
// open keeps it but gets no answers to new requests. The flag changes even when the link cannot be
// made or removed.
bool Host::setUnplugged(bool unplugged) {
    std::lock_guard lock(impl_->mu);
    const std::string& link = impl_->pty.linkPath();
    impl_->unplugged.store(unplugged);
    // A link that is already gone counts as success, so unplugging twice is fine.
    if (unplugged) return ::unlink(link.c_str()) == 0 || errno == ENOENT;
    ::unlink(link.c_str());
    return ::symlink(impl_->pty.slavePath().c_str(), link.c_str()) == 0;
}

bool Host::unplugged() const { return impl_->unplugged.load(); }

void Host::setAutoRecord(bool on) {
    std::lock_guard lock(impl_->mu);
    impl_->model.setAutoRecord(on);
}

bool Host::addLogger(const LoggerConfig& logger) {
    std::lock_guard lock(impl_->mu);
    return impl_->model.addLogger(logger);
}

bool Host::removeLogger(int number) {
    std::lock_guard lock(impl_->mu);
    return impl_->model.removeLogger(number);
}

bool Host::setGenerator(int number, int channel, const Generator& g) {
    std::lock_guard lock(impl_->mu);
    return impl_->model.setGenerator(number, channel, g);
}

bool Host::setValues(int number, double value1, double value2) {
    std::lock_guard lock(impl_->mu);
    // One lock for both channels, so no request is answered with only one of them changed. If the
    // first is refused, the second is left alone.
    return impl_->model.setGenerator(number, 1, Generator::constant(value1)) &&
           impl_->model.setGenerator(number, 2, Generator::constant(value2));
}

bool Host::setAnswering(int number, bool answering) {
    std::lock_guard lock(impl_->mu);
    return impl_->model.setAnswering(number, answering);
}

bool Host::setPresent(int number, bool present) {
    std::lock_guard lock(impl_->mu);
    return impl_->model.setPresent(number, present);
}

bool Host::setLimits(int number, const Limits& limits) {
    std::lock_guard lock(impl_->mu);
    return impl_->model.setLimits(number, limits);
}

bool Host::setName(int number, std::string_view utf8) {
    // Converted before locking; a name that GBK cannot hold returns here with the model untouched.
    auto gbk = detail::utf8ToGbk(utf8);
    if (!gbk) return false;
    std::lock_guard lock(impl_->mu);
    return impl_->model.setNameGbk(number, *gbk);
}

bool Host::setNameGbk(int number, std::string_view gbk) {
    std::lock_guard lock(impl_->mu);
    return impl_->model.setNameGbk(number, gbk);
}

void Host::setDeviceList(const std::vector<int>& numbers) {
    std::lock_guard lock(impl_->mu);
    impl_->model.setDeviceList(numbers);
}

std::optional<LoggerState> Host::logger(int number) const {
    std::lock_guard lock(impl_->mu);
    return impl_->model.logger(number);
}

std::vector<int> Host::deviceList() const {
    std::lock_guard lock(impl_->mu);
    // Brings the model up to the present first, as the serving thread may last have done so some
    // time ago.
    impl_->model.tick(Steady::now());
    return impl_->model.deviceList();
}

std::string Host::nameGbk(int number) const {
    std::lock_guard lock(impl_->mu);
    return impl_->model.nameGbk(number);
}

// nameGbk() takes the lock and returns a copy, so the conversion runs without holding it.
std::string Host::nameUtf8(int number) const { return detail::gbkToUtf8(nameGbk(number)); }

bool Host::setPhone(int slot, std::string_view number) {
    std::lock_guard lock(impl_->mu);
    return impl_->model.setPhone(slot, number);
}

std::string Host::phone(int slot) const {
    std::lock_guard lock(impl_->mu);
    return impl_->model.phone(slot);
}

namespace {
// 25.04 becomes 250, 4000 is held at 32767, and NaN or infinity becomes the missing mark 10000.
int tenths(double v) {
    if (!std::isfinite(v)) return kMissingTenths;
    return static_cast<int>(std::clamp(std::round(v * 10.0), -32768.0, 32767.0));
}
}  // namespace

bool Host::insertRecord(int number, const DateTime& minute, double value1, double value2) {
    std::lock_guard lock(impl_->mu);
    return impl_->model.insertRecord(number, minute, tenths(value1), tenths(value2));
}

bool Host::insertRecord(int number, std::time_t when, double value1, double value2) {
    // Takes no lock of its own: the overload called here does, and std::mutex must not be locked
    // twice by one thread.
    return insertRecord(number, toDateTime(when), value1, value2);
}

int Host::fillHistory(int number, const DateTime& from, const DateTime& to, int stepMinutes) {
    std::lock_guard lock(impl_->mu);
    return impl_->model.fillHistory(number, from, to, stepMinutes);
}

void Host::clearHistory(int number) {
    std::lock_guard lock(impl_->mu);
    impl_->model.clearHistory(number);
}

void Host::clearHistory() {
    std::lock_guard lock(impl_->mu);
    impl_->model.clearHistory();
}

std::vector<Record> Host::history(int number, const DateTime& from, const DateTime& to) const {
    std::lock_guard lock(impl_->mu);
    impl_->model.tick(Steady::now());
    return impl_->model.history(number, from, to);
}

HostState Host::state() const {
    std::lock_guard lock(impl_->mu);
    impl_->model.tick(Steady::now());
    HostState s = impl_->model.state();
    s.garbageBytes = impl_->garbage.load();
    return s;
}

std::optional<std::uint16_t> Host::holdingRegister(int reg) const {
    std::lock_guard lock(impl_->mu);
    impl_->model.tick(Steady::now());
    return impl_->model.holdingRegister(reg);
}

void Host::addFault(const FaultRule& rule) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.add(rule);
}

void Host::clearFaults() {
    std::lock_guard lock(impl_->mu);
    impl_->faults.clear();
}

void Host::setRandomFaults(std::uint32_t seed, double probability, std::vector<Fault> kinds) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.setRandom(seed, probability, std::move(kinds));
}

std::vector<Exchange> Host::exchanges() const {
    std::lock_guard lock(impl_->mu);
    return {impl_->log.begin(), impl_->log.end()};
}

void Host::clearExchanges() {
    std::lock_guard lock(impl_->mu);
    impl_->log.clear();
    // The count starts again from zero with the log, so a count noted before this call is no use
    // for waitForExchanges() afterwards.
    impl_->exchangeCount = 0;
}

std::size_t Host::exchangeCount() const {
    std::lock_guard lock(impl_->mu);
    return impl_->exchangeCount;
}

bool Host::waitForExchanges(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mu);
    // Compares with the running total, not with new arrivals: if four have been counted, wait for
    // 5 to catch the next one. The lock is released while waiting, so handle() can go on, and a
    // total already reached returns true at once.
    return impl_->cv.wait_for(lock, timeout, [&] { return impl_->exchangeCount >= count; });
}

}  // namespace hostsim
