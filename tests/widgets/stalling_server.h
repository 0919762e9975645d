// A unix socket in front of the fixture's MariaDB that can stop answering,
// as a server stopped with SIGSTOP does: while stalled, connections are
// taken (the kernel would queue them) and no byte goes either way; resume()
// lets everything through to the real server, as SIGCONT would. Clients
// reach it with MYSQL_UNIX_PORT = path().
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace widgets_test {

class StallingServer {
public:
    StallingServer(std::string path, std::string serverSocket)
        : path_(std::move(path)), server_(std::move(serverSocket)) {
        ::unlink(path_.c_str());
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a = address(path_);
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 64) != 0)
            throw std::runtime_error("cannot listen on " + path_);
        if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([this] { loop(); });
    }
    ~StallingServer() {
        stop_ = true;
        poke();
        thread_.join();
        for (Pair& p : pairs_) closePair(p);
        for (int fd : {listen_, wake_[0], wake_[1]}) ::close(fd);
        ::unlink(path_.c_str());
    }
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;

    const std::string& path() const { return path_; }
    void stall() {
        stalled_ = true;
        poke();
    }
    void resume() {
        stalled_ = false;
        poke();
    }
    // Connections taken so far (also while stalled).
    int accepted() const { return accepted_.load(); }
    // Whether the client of connection n (0-based, in the order taken) still
    // holds it: a client that gave up (its time limit) has closed it.
    bool held(int n) const {
        std::lock_guard lock(mutex_);
        return n >= 0 && n < static_cast<int>(held_.size()) && held_[static_cast<std::size_t>(n)];
    }

private:
    struct Pair {
        int client = -1, server = -1;  // server -1: not connected yet (taken while stalled)
        int index = 0;                 // in the order taken
    };

    static sockaddr_un address(const std::string& path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        return a;
    }
    void poke() { [[maybe_unused]] ssize_t n = ::write(wake_[1], "x", 1); }
    void closePair(Pair& p) {
        if (p.client >= 0) {
            std::lock_guard lock(mutex_);
            held_[static_cast<std::size_t>(p.index)] = false;
        }
        if (p.client >= 0) ::close(p.client);
        if (p.server >= 0) ::close(p.server);
        p.client = p.server = -1;
    }
    int connectServer() {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a = address(server_);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }
    // Moves what is there from one side to the other; false at an end.
    static bool relay(int from, int to) {
        char buf[16384];
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0) return false;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(to, buf + off, static_cast<std::size_t>(n - off));
            if (w <= 0) return false;
            off += w;
        }
        return true;
    }
    void loop() {
        while (!stop_) {
            const bool stalled = stalled_.load();
            if (!stalled)
                for (Pair& p : pairs_)
                    if (p.client >= 0 && p.server < 0 && (p.server = connectServer()) < 0) closePair(p);
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            std::vector<std::pair<std::size_t, bool>> who;  // pair index, client side
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                if (pairs_[i].client < 0) continue;
                // Stalled: nothing is read, only a client's giving up is seen.
                fds.push_back({pairs_[i].client, static_cast<short>(stalled ? POLLRDHUP : POLLIN), 0});
                who.emplace_back(i, true);
                if (stalled) continue;
                fds.push_back({pairs_[i].server, POLLIN, 0});
                who.emplace_back(i, false);
            }
            if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
            if (fds[0].revents) {
                char buf[64];
                [[maybe_unused]] ssize_t n = ::read(wake_[0], buf, sizeof buf);
            }
            if (fds[1].revents & POLLIN) {
                int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    {
                        std::lock_guard lock(mutex_);
                        held_.push_back(true);
                    }
                    pairs_.push_back({c, -1, accepted_++});
                }
            }
            for (std::size_t k = 2; k < fds.size(); ++k) {
                if (!fds[k].revents) continue;
                Pair& p = pairs_[who[k - 2].first];
                if (p.client < 0) continue;
                const bool fromClient = who[k - 2].second;
                if (stalled) {
                    if (fds[k].revents & (POLLRDHUP | POLLHUP | POLLERR)) closePair(p);
                    continue;
                }
                if (!relay(fromClient ? p.client : p.server, fromClient ? p.server : p.client)) closePair(p);
            }
        }
    }

    std::string path_, server_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stalled_{false}, stop_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    std::vector<bool> held_;   // by connection index, under mutex_
    std::vector<Pair> pairs_;  // the loop's thread only
    std::thread thread_;
};

}  // namespace widgets_test
