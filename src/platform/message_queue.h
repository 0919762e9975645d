// Numbered messages for worker threads, handled one at a time in posting
// order. A message carries two integer parameters and, when a request record
// is needed, a payload held by value, so the sender need not keep it alive.
#pragma once

#include <any>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

// The message that ends a worker's loop.
inline constexpr int kQuitMessage = 0x0012;

struct Message {
    Message() = default;
    explicit Message(int id_, std::int64_t w = 0, std::int64_t l = 0, std::any p = {})
        : id(id_), wParam(w), lParam(l), payload(std::move(p)) {}

    int id = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
    std::any payload;

    template <class T>
    const T* payloadAs() const {
        return std::any_cast<T>(&payload);
    }
};

class MessageQueue {
public:
    // False once the queue was closed by a quit message.
    bool post(Message message);
    // Blocks until a message is there. After the quit message has been taken
    // it returns std::nullopt.
    std::optional<Message> take();
    // Non-blocking form; std::nullopt when empty.
    std::optional<Message> tryTake();
    std::size_t size() const;

private:
    // The front message, with mutex_ held; the quit message ends the queue.
    std::optional<Message> popLocked();

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Message> messages_;
    bool closed_ = false;    // quit posted: no more posts
    bool finished_ = false;  // quit taken
};

// A thread running a handler for each message of its queue. Messages posted
// after the quit message are refused; those before it are all handled.
class WorkerThread {
public:
    using Handler = std::function<void(const Message&)>;

    WorkerThread() = default;
    ~WorkerThread();  // posts quit and joins if still running
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void start(Handler handler);
    bool post(int id, std::int64_t wParam = 0, std::int64_t lParam = 0);
    bool post(Message message);
    void quit();  // posts the quit message
    void join();
    bool running() const { return thread_.joinable(); }
    bool onThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    MessageQueue queue_;
    std::thread thread_;
};

}  // namespace platform
