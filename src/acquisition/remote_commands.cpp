/*
 * Holds commands in arrival order behind one mutex, with turnQueued_ keeping at most one turn
 * message outstanding between add and moreAfterTurn.
 */
#include "remote_commands.h"

#include "messages.h"
#include "requests.h"

namespace acquisition {

// Limits without a payload match nothing, so they are queued separately.
bool sameSetting(const platform::Message& a, const platform::Message& b) {
    if (a.id != b.id) return false;
    if (a.id != MSG_SET_LIMITS) return true;
    const auto* x = a.payloadAs<RemoteLimitsRequest>();
    const auto* y = b.payloadAs<RemoteLimitsRequest>();
    return x && y && x->line == y->line && x->deviceNumber == y->deviceNumber;
}

RemoteCommandQueue::Added RemoteCommandQueue::add(platform::Message command, bool& turnDue) {
    std::lock_guard lock(mutex_);
    turnDue = false;
    for (platform::Message& m : waiting_)
        if (sameSetting(m, command)) {
            // The newer command keeps the old one's place, and this works even when the queue is
            // full.
            m = std::move(command);
            return Added::Replaced;
        }
    if (waiting_.size() >= kRemoteCommandLimit) return Added::Full;
    waiting_.push_back(std::move(command));
    if (!turnQueued_) turnDue = turnQueued_ = true;
    return Added::Queued;
}

std::optional<platform::Message> RemoteCommandQueue::take() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return std::nullopt;
    platform::Message m = std::move(waiting_.front());
    waiting_.pop_front();
    return m;
}

// Testing and updating under one lock means a concurrent add is either seen here or finds
// turnQueued_ false and asks for a turn itself.
bool RemoteCommandQueue::moreAfterTurn() {
    std::lock_guard lock(mutex_);
    turnQueued_ = !waiting_.empty();
    return turnQueued_;
}

std::size_t RemoteCommandQueue::size() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace acquisition
