/*
 * Turns a parsed command into messages for two threads and a line for the log. Device limits,
 * record intervals and the clock notice go to the acquisition target, queries and acknowledgements
 * to the upload target; the PC clock is set directly in the calling thread. dispatchCommand picks
 * the branch by the command's type, and limitsRequest looks up the device in the line table to
 * complete a limits command. Nothing is kept between calls.
 */
#include "link_dispatch.h"

#include "cloud_messages.h"

#include "acquisition/messages.h"
#include "platform/clock.h"
#include "store/sql_text.h"

#include <cmath>

namespace network {

namespace {

// Gives tenths in the same raw form as the limits in a frame. The step through int16_t keeps
// negative values in two's complement: -5.3 becomes -53 and then 65483. Rounding matters because
// 0.7f times 10 is slightly below 7 and would be cut to 6.
std::uint16_t rawTenths(float value) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(static_cast<double>(value) * 10.0)));
}

std::string timeText(const TimeField& t) { return store::formatDateTime(localTimeOf(t)); }

std::string onClock(const ClockCommand& c, const DispatchTargets& to) {
    const platform::LocalTime when = localTimeOf(c.time);
    // The clock is set before MSG_SYNC_HOST_CLOCKS is posted: that message carries no time, so the
    // new time has to be in place when it is handled.
    const bool set = platform::clock().setSystemTime(when);
    // The hosts follow the PC clock whether or not it could be set.
    to.acquisition(platform::Message(acquisition::MSG_SYNC_HOST_CLOCKS));
    // The acknowledgement goes out in both cases; only the returned log text tells whether the
    // clock was set.
    to.upload(platform::Message(MSG_ACK_CLOCK));
    return "station link: set clock to " + timeText(c.time) +
           (set ? "" : "; the PC clock could not be set (the station needs CAP_SYS_TIME), the host clocks follow the "
                       "present time");
}

std::string onLimits(const LimitsCommand& c, const acquisition::LineTable& table, const DispatchTargets& to) {
    // The request is a copy made during the read, so the message is posted after the read has
    // ended and holds no reference into the table.
    auto request = table.read([&](const acquisition::LineTableData& t) { return limitsRequest(c, t); });
    std::string text = "station link: limits for device " + std::to_string(c.device);
    if (request)
        to.acquisition(platform::Message(acquisition::MSG_SET_LIMITS, 0, 0, *request));
    else
        text += ": no such device";
    to.upload(platform::Message(MSG_ACK_LIMITS, c.device));
    return text;
}

}  // namespace

std::optional<acquisition::RemoteLimitsRequest> limitsRequest(const LimitsCommand& c,
                                                              const acquisition::LineTableData& t) {
    for (int i = 0; i < std::min(t.lineCount, acquisition::kLineSlots); ++i) {
        const acquisition::LineSlot& l = t.lines[static_cast<std::size_t>(i)];
        if (l.isWebService()) continue;
        for (int d = 0; d < std::min(l.deviceCount, acquisition::kDeviceSlots); ++d) {
            const acquisition::DeviceSlot& s = l.devices[static_cast<std::size_t>(d)];
            if (s.number != c.device) continue;
            acquisition::RemoteLimitsRequest r;
            // line and device are slot positions, while port, hostAddress and deviceNumber are the
            // values stored for that slot; the request carries both.
            r.line = i;
            r.device = d;
            r.port = l.port;
            r.hostAddress = l.hostAddress;
            r.deviceNumber = c.device;
            const LimitBlock& b1 = c.channel1;
            // Each channel is decided on its own. If the frame has a block for channel 2 only,
            // channel 1 is sent with its present values: an upper1 of 25.5 goes out as 255, the
            // unit a block uses.
            r.enable1 = b1.present ? b1.enabled : s.enable1 != 0;
            r.upper1 = b1.present ? b1.upper : rawTenths(s.upper1);
            r.lower1 = b1.present ? b1.lower : rawTenths(s.lower1);
            const LimitBlock& b2 = c.channel2;
            r.enable2 = b2.present ? b2.enabled : s.enable2 != 0;
            r.upper2 = b2.present ? b2.upper : rawTenths(s.upper2);
            r.lower2 = b2.present ? b2.lower : rawTenths(s.lower2);
            return r;
        }
    }
    return std::nullopt;
}

std::string dispatchCommand(const Command& command, const acquisition::LineTable& table, const DispatchTargets& to) {
    if (const auto* q = std::get_if<QueryCommand>(&command)) {
        // The query is only handed on here; the log text below says it was asked for, not that it
        // was answered.
        to.upload(platform::Message(MSG_CLOUD_QUERY, 0, 0, *q));
        return "station link: data query for " +
               (q->device == kAllDevices ? std::string("all devices") : "device " + std::to_string(q->device)) +
               " from " + timeText(q->start) + " to " + timeText(q->end);
    }
    if (const auto* c = std::get_if<ClockCommand>(&command)) return onClock(*c, to);
    if (const auto* l = std::get_if<LimitsCommand>(&command)) return onLimits(*l, table, to);
    if (const auto* i = std::get_if<IntervalsCommand>(&command)) {
        to.acquisition(platform::Message(acquisition::MSG_SET_RECORD_INTERVALS, i->normal, i->alarm));
        to.upload(platform::Message(MSG_ACK_INTERVALS));
        return "station link: record intervals " + std::to_string(i->normal) + "/" + std::to_string(i->alarm) +
               " min";
    }
    // A command of none of the four kinds posts nothing and gives an empty log text.
    return {};
}

}  // namespace network
