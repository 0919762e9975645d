/*
 * Passes messages in posting order to a worker thread, which runs the handler on each. Quitting is
 * itself a queued message: posting it closes the queue to later posts, and taking it ends the
 * worker's loop, so everything posted earlier is handled first.
 */
#include "message_queue.h"

namespace platform {

bool MessageQueue::post(Message message) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        // After posts of A, quit and B, the post of B returns false, while take() still yields A
        // and then nullopt.
        if (message.id == kQuitMessage) closed_ = true;
        messages_.push_back(std::move(message));
    }
    ready_.notify_one();
    return true;
}

std::optional<Message> MessageQueue::popLocked() {
    if (finished_ || messages_.empty()) return std::nullopt;
    Message m = std::move(messages_.front());
    messages_.pop_front();
    if (m.id == kQuitMessage) {
        // Keeps later take() calls from blocking on a queue that can no longer fill.
        finished_ = true;
        return std::nullopt;
    }
    return m;
}

std::optional<Message> MessageQueue::take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !messages_.empty() || finished_; });
    return popLocked();
}

std::optional<Message> MessageQueue::tryTake() {
    std::lock_guard lock(mutex_);
    return popLocked();
}

std::size_t MessageQueue::size() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

WorkerThread::~WorkerThread() {
    // Destroying a joinable std::thread would terminate the process.
    if (thread_.joinable()) {
        quit();
        join();
    }
}

void WorkerThread::start(Handler handler) {
    thread_ = std::thread([this, handler = std::move(handler)] {
        while (auto m = queue_.take()) handler(*m);
    });
}

bool WorkerThread::post(int id, std::int64_t wParam, std::int64_t lParam) {
    return queue_.post(Message(id, wParam, lParam));
}

bool WorkerThread::post(Message message) { return queue_.post(std::move(message)); }

void WorkerThread::quit() { queue_.post(Message(kQuitMessage)); }

void WorkerThread::join() {
    // A handler may call this on the worker itself, where joining would mean waiting for its own
    // end.
    if (thread_.joinable() && !onThisThread()) thread_.join();
}

}  // namespace platform
