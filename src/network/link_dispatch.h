// What the station does with a command frame of the cloud server: the
// clock through the platform clock, limits and record intervals to the
// acquisition thread as its own messages, a data query and every
// acknowledgement to the upload thread.
#pragma once

#include "link_frames.h"

#include "acquisition/line_table.h"
#include "acquisition/requests.h"
#include "platform/message_queue.h"

#include <functional>
#include <optional>
#include <string>

namespace network {

struct DispatchTargets {
    std::function<bool(platform::Message)> acquisition;
    std::function<bool(platform::Message)> upload;
};

// The limit request for the first device slot with this number (the
// web-service line has no host and is left out); a channel block the frame
// does not carry keeps the device's present enable and limits. Empty when
// no slot has the number.
std::optional<acquisition::RemoteLimitsRequest> limitsRequest(const LimitsCommand& c,
                                                              const acquisition::LineTableData& table);

// Carries out one command; returns the log text ("" for none).
std::string dispatchCommand(const Command& command, const acquisition::LineTable& table,
                            const DispatchTargets& to);

}  // namespace network
