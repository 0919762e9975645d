// The station link's commands on their way to the acquisition thread. They
// wait here, not in the thread's queue: at most kRemoteCommandLimit of them,
// a newer one for the same device and setting taking the place of the one
// still waiting, and the thread carries out one at a time with whatever was
// posted meanwhile (the scan passes) in between.
//
//   thread.post(platform::Message(MSG_REMOTE_COMMAND, 0, 0,
//                                 RemoteCommand{platform::Message(MSG_SET_LIMITS, 0, 0, request)}));
#pragma once

#include "platform/message_queue.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace acquisition {

// Posted with a RemoteCommand payload by the link; without a payload it is
// the thread's own turn for the next waiting command.
inline constexpr int MSG_REMOTE_COMMAND = 1169;

inline constexpr std::size_t kRemoteCommandLimit = 32;

struct RemoteCommand {
    platform::Message command;  // MSG_SET_LIMITS, MSG_SET_RECORD_INTERVALS or MSG_SYNC_HOST_CLOCKS
};

class RemoteCommandQueue {
public:
    enum class Added { Queued, Replaced, Full };
    // `turnDue` is set when the caller must post a turn message (none is
    // queued yet).
    Added add(platform::Message command, bool& turnDue);
    std::optional<platform::Message> take();
    // After a command ran: true when more wait (post the next turn);
    // otherwise the next add posts it.
    bool moreAfterTurn();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<platform::Message> waiting_;
    bool turnQueued_ = false;
};

// Commands that change the same thing: the same message and, for limits,
// the same line slot and device number.
bool sameSetting(const platform::Message& a, const platform::Message& b);

}  // namespace acquisition
