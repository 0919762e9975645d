// What the station does with a command frame of the cloud server: the
// clock through the platform clock, limits and record intervals to the
// acquisition thread as its own messages, a data query and every
// acknowledgement to the upload thread. Every value is checked first with
// the rules of the pages that set it; a command refused (a value those pages
// would not take, changes from the server switched off, the acquisition
// thread's queue of link commands full) is logged with the server's address
// and not acknowledged, as a frame that fails the checks is not.
#pragma once

#include "link_frames.h"

#include "acquisition/line_table.h"
#include "acquisition/requests.h"
#include "platform/message_queue.h"
#include "store/audit.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace network {

struct DispatchTargets {
    // Limits, intervals and host clocks arrive as MSG_REMOTE_COMMAND.
    std::function<bool(platform::Message)> acquisition;
    std::function<bool(platform::Message)> upload;
    std::string peer;          // the server's address: the log, and "cloud:ADDRESS" in the audit trail
    bool allowChanges = true;  // the "允许云端修改设置" switch
    // Rows for the audit trail of changes made here (the PC clock).
    std::function<void(const store::AuditEntry&)> audit;
};

// A clock further than this from the PC's is refused.
inline constexpr std::time_t kMaxClockStepSeconds = 3600;

// Why the rules refuse these values; empty when they are accepted.
// Intervals: each one of the choices of the alarm settings page.
std::string intervalsRefusal(const IntervalsCommand& c);
// Limits as the alarm page of the device settings checks them, with the
// device's probe type.
std::string limitsRefusal(const acquisition::RemoteLimitsRequest& r, int probeType);
// A time that is a real date within kMaxClockStepSeconds of `now`.
std::string clockRefusal(const ClockCommand& c, std::time_t now);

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
