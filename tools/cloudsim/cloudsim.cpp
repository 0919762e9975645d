/*
 * One background thread polls a wake pipe, the listening socket and the current station socket,
 * and while it runs it alone reads, writes and closes the station's socket. Callers on other
 * threads leave a request in an atomic or in the outbox and write to the pipe to end the poll.
 * Received bytes pass through the frame reader into received_ and then to the handler, while
 * waitFor() lets a test wait for the result.
 */
#include "cloudsim.h"

#include "network/station_frames.h"

#include "simnet/simnet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace cloudsim {

Server::Server(int port, std::string address) : address_(std::move(address)), port_(port) {}

Server::~Server() { stop(); }

void Server::setFrameHandler(std::function<void(const Received&)> h) {
    std::lock_guard lock(mutex_);
    onFrame_ = std::move(h);
}

void Server::setLog(std::function<void(const std::string&)> log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

// The callback is copied out and called without mutex_, so it may call methods that lock it, such
// as uploads(); callers of say() must not hold mutex_ either.
void Server::say(const std::string& line) {
    std::function<void(const std::string&)> log;
    {
        std::lock_guard lock(mutex_);
        log = log_;
    }
    if (log) log(line);
}

bool Server::start() {
    listenFd_ = simnet::listenTcp(address_, port_, error_);
    if (listenFd_ < 0) return false;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

// Without a running thread this does nothing, so the destructor may follow an explicit stop(). The
// join comes before the closes because run() uses these descriptors until it returns.
void Server::stop() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    wake();
    thread_.join();
    int fd = client_.exchange(-1);
    if (fd >= 0) ::close(fd);
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void Server::run() {
    std::uint8_t buffer[2048];
    while (!stop_.load()) {
        int client = client_.load();
        pollfd fds[3] = {{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}, {client, POLLIN, 0}};
        const bool watchClient = client >= 0 && reading_.load();
        if (::poll(fds, watchClient ? 3 : 2, -1) < 0) continue;
        if (fds[0].revents) {
            char drain[16];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
            if (closeRequested_.exchange(false)) {
                closeClient("connection closed by the server");
                // Starts a new pass because client and fds[2] still name the socket just closed.
                continue;
            }
            flushOutbox();
        }
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 && refusing_.load()) {
                ::close(fd);
                say("connection refused (refusing)");
            } else if (fd >= 0) {
                if (int size = receiveBuffer_.load(); size > 0)
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
                int old = client_.exchange(fd);
                if (old >= 0) ::close(old);
                {
                    std::lock_guard lock(mutex_);
                    // Drops a half-received frame of the old connection, which would otherwise be
                    // joined to the new one's first bytes.
                    reader_.reset();
                }
                connections_.fetch_add(1);
                changed_.notify_all();
                say("station connected");
            }
            continue;
        }
        if (watchClient && fds[2].revents) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n > 0) {
                onBytes(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                closeClient("station disconnected");
            }
        }
    }
}

void Server::setReading(bool read) {
    reading_.store(read);
    say(read ? "reading the station again" : "not reading the station");
    wake();
}

// One read may complete no frame, one or several. They are stored under the lock, but the handler
// runs after its release, so it can call stationId() or received() without a deadlock.
void Server::onBytes(const std::uint8_t* data, std::size_t n) {
    std::vector<Received> now;
    std::function<void(const Received&)> handler;
    {
        std::lock_guard lock(mutex_);
        for (network::Bytes& f : reader_.feed({data, n})) {
            // Bytes 1 to 6 of a frame are the station id; the latest frame wins, also over
            // setStationId().
            std::copy(f.begin() + 1, f.begin() + 7, id_.begin());
            Received r{f, network::describeFrame(f)};
            received_.push_back(r);
            now.push_back(std::move(r));
        }
        handler = onFrame_;
    }
    changed_.notify_all();
    if (handler)
        for (const Received& r : now) handler(r);
}

network::StationId Server::stationId() const {
    std::lock_guard lock(mutex_);
    return id_;
}

void Server::setStationId(const network::StationId& id) {
    std::lock_guard lock(mutex_);
    id_ = id;
}

bool Server::send(const network::Bytes& bytes) {
    if (client_.load() < 0) return false;
    {
        std::lock_guard lock(mutex_);
        outbox_.push_back(bytes);
    }
    wake();
    return true;
}

void Server::closeConnection() {
    closeRequested_.store(true);
    wake();
}

// The pipe does not block: when it is full the write fails, but the bytes already waiting end the
// poll, so the result can be ignored.
void Server::wake() {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
}

void Server::closeClient(const char* why) {
    int fd = client_.exchange(-1);
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    changed_.notify_all();
    say(why);
}

// Takes the whole outbox at once, so send() is not held up by a slow socket write. With no
// connection left the batch is dropped.
void Server::flushOutbox() {
    std::vector<network::Bytes> out;
    {
        std::lock_guard lock(mutex_);
        out.swap(outbox_);
    }
    const int fd = client_.load();
    for (const network::Bytes& bytes : out) {
        std::size_t sent = 0;
        while (fd >= 0 && sent < bytes.size()) {
            // The call may take only part of the bytes, so the loop goes on from sent.
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    }
}

std::vector<Received> Server::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t Server::uploads() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Received& r : received_)
        if (network::stationFrameKind(r.frame) == network::StationFrameKind::Upload) ++n;
    return n;
}

void Server::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

// done() runs without mutex_ because it may call methods that lock it. The 20 ms wait covers a
// notification that came between the test and the wait. Even with a limit of 0, done() is tested
// once.
bool Server::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace cloudsim
