/*
 * Acts on commands that came over the station link and returns a line of text saying what was
 * done. dispatchCommand() picks a handler by the command's type: a query goes straight to the
 * upload side, while clock, limits and intervals are changes that need allowChanges and must pass
 * a refusal check. Accepted changes are handed to the acquisition side as messages, and the
 * acknowledgement is sent through to.upload after that. A refusal returns before the
 * acknowledgement.
 */
#include "link_dispatch.h"

#include "cloud_messages.h"

#include "acquisition/messages.h"
#include "acquisition/remote_commands.h"
#include "admin/device_settings.h"
#include "alarms/alarm_settings.h"
#include "platform/clock.h"
#include "store/audit.h"
#include "store/sql_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace network {

namespace {

std::uint16_t rawTenths(float value) {
    return static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::lround(static_cast<double>(value) * 10.0)));
}

std::string timeText(const TimeField& t) { return store::formatDateTime(localTimeOf(t)); }

// Names the origin of a change, both in the audit entry and in the messages to the acquisition
// side.
std::string actorOf(const DispatchTargets& to) { return "cloud:" + to.peer; }

// The text promises that nothing was acknowledged, so a handler returning it must not have
// uploaded its acknowledgement.
std::string refused(const std::string& what, const DispatchTargets& to, const std::string& why) {
    return "station link: refused " + what + " from " + to.peer + ": " + why + "; not acknowledged";
}

// Hands a command to the acquisition thread's queue of link commands.
bool toAcquisition(const DispatchTargets& to, platform::Message command) {
    // False means the command was not taken; the handlers report that with kQueueFull.
    return to.acquisition(platform::Message(acquisition::MSG_REMOTE_COMMAND, 0, 0,
                                            acquisition::RemoteCommand{std::move(command)}));
}
constexpr const char* kQueueFull = "the commands waiting for the loggers are too many";
constexpr const char* kChangesOff = "changes from the server are switched off (允许云端修改设置)";

std::string onClock(const ClockCommand& c, const DispatchTargets& to) {
    const std::string what = "clock " + timeText(c.time);
    if (!to.allowChanges) return refused(what, to, kChangesOff);
    // Read once, before the clock is moved: the same value serves the step check and the audit
    // entry's old time.
    const std::time_t before = platform::clock().now();
    if (std::string why = clockRefusal(c, before); !why.empty()) return refused(what, to, why);
    const platform::LocalTime when = localTimeOf(c.time);
    const bool set = platform::clock().setSystemTime(when);
    // Only a clock that was really set gets an audit entry.
    if (set && to.audit)
        to.audit({actorOf(to), store::audit::kClockSync, "PC",
                  store::formatDateTime(platform::toLocalTime(before)), store::formatDateTime(when)});
    // The hosts follow the PC clock whether or not it could be set.
    const bool synced = toAcquisition(to, platform::Message(acquisition::MSG_SYNC_HOST_CLOCKS, 0, 0,
                                                            acquisition::RemoteOrigin{actorOf(to)}));
    // Sent whether or not the clock could be set or the hosts' command was taken; those outcomes
    // show only in the returned text.
    to.upload(platform::Message(MSG_ACK_CLOCK));
    return "station link: set clock to " + timeText(c.time) +
           (set ? ""
                : "; the PC clock could not be set (the station needs CAP_SYS_TIME), the host clocks follow "
                  "the "
                  "present time") +
           (synced ? "" : std::string("; the host clocks are not set: ") + kQueueFull);
}

std::string onLimits(const LimitsCommand& c, const acquisition::LineTable& table, const DispatchTargets& to) {
    const std::string what = "limits for device " + std::to_string(c.device);
    if (!to.allowChanges) return refused(what, to, kChangesOff);
    std::optional<acquisition::RemoteLimitsRequest> request;
    int probeType = 0;
    // The request and the probe type are taken in a single read, so both describe the same state
    // of the table.
    table.read([&](const acquisition::LineTableData& t) {
        request = limitsRequest(c, t);
        if (request) probeType = t.line(request->line).device(request->device).probeType;
    });
    std::string text = "station link: " + what;
    if (request) {
        if (std::string why = limitsRefusal(*request, probeType); !why.empty()) return refused(what, to, why);
        // limitsRequest() does not know the peer, so the actor is filled in here, before the
        // request is copied into the message.
        request->actor = actorOf(to);
        if (!toAcquisition(to, platform::Message(acquisition::MSG_SET_LIMITS, 0, 0, *request)))
            return refused(what, to, kQueueFull);
    } else {
        // An unknown device is not a refusal: nothing is queued, yet the acknowledgement below
        // still goes out.
        text += ": no such device";
    }
    to.upload(platform::Message(MSG_ACK_LIMITS, c.device));
    return text;
}

std::string onIntervals(const IntervalsCommand& i, const DispatchTargets& to) {
    const std::string what =
        "record intervals " + std::to_string(i.normal) + "/" + std::to_string(i.alarm) + " min";
    if (!to.allowChanges) return refused(what, to, kChangesOff);
    if (std::string why = intervalsRefusal(i); !why.empty()) return refused(what, to, why);
    // Queued before the acknowledgement, so that a full queue ends in a refusal and the server is
    // not told of a change that will not happen.
    if (!toAcquisition(to, platform::Message(acquisition::MSG_SET_RECORD_INTERVALS, i.normal, i.alarm,
                                             acquisition::RemoteOrigin{actorOf(to)})))
        return refused(what, to, kQueueFull);
    to.upload(platform::Message(MSG_ACK_INTERVALS));
    return "station link: " + what;
}

}  // namespace

// Empty means accepted. Both intervals must be among the offered choices, and the refusal lists
// these so the sender's mistake can be seen from the text.
std::string intervalsRefusal(const IntervalsCommand& c) {
    auto offered = [](int minutes) {
        return std::any_of(alarms::kIntervalChoices.begin(), alarms::kIntervalChoices.end(),
                           [&](const alarms::IntervalChoice& choice) { return choice.minutes == minutes; });
    };
    if (offered(c.normal) && offered(c.alarm)) return {};
    std::string choices;
    for (const alarms::IntervalChoice& choice : alarms::kIntervalChoices)
        choices += (choices.empty() ? "" : ", ") + std::to_string(choice.minutes);
    return "a record interval is not one of " + choices + " minutes";
}

std::string limitsRefusal(const acquisition::RemoteLimitsRequest& r, int probeType) {
    // The reverse of rawTenths(). The signed cast is needed for values below zero: 0xFFCB gives
    // -5.3, where the plain word would give 6548.3.
    auto tenths = [](std::uint16_t raw) { return static_cast<std::int16_t>(raw) / 10.0; };
    // The enable flags are not passed on, so the limits of a switched-off channel are checked as
    // well.
    const admin::LimitCheck check = admin::checkLimits(
        {tenths(r.upper1), tenths(r.lower1), tenths(r.upper2), tenths(r.lower2)}, probeType);
    if (check.ok) return {};
    return check.notice.caption + ": " + check.notice.text;
}

// The day is compared after a round trip through the system time: 30 February comes back as a day
// in March and is refused. The month needs its own test, because 5 of month 13 would come back as
// 5 January with the day unchanged.
std::string clockRefusal(const ClockCommand& c, std::time_t now) {
    const TimeField& t = c.time;
    const platform::LocalTime when = localTimeOf(t);
    const std::time_t at = platform::fromLocalTime(when);
    // A field such as month 13 would be carried over into another date.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 ||
        platform::toLocalTime(at).day != t.day)
        return "not a date";
    // Applies in both directions, and a step of exactly the limit still passes.
    if (std::llabs(static_cast<long long>(at - now)) > kMaxClockStepSeconds)
        return "more than an hour from the PC clock (" + store::formatDateTime(platform::toLocalTime(now)) +
               ")";
    return {};
}

std::optional<acquisition::RemoteLimitsRequest> limitsRequest(const LimitsCommand& c,
                                                              const acquisition::LineTableData& t) {
    const acquisition::SlotRef at =
        t.findDeviceIf([&](const acquisition::LineSlot& l, const acquisition::DeviceSlot& s) {
            // Devices of the web-service line are never matched, even when the number is the same.
            return !l.isWebService() && s.number == c.device;
        });
    if (!at.valid()) return std::nullopt;
    const acquisition::LineSlot& l = t.line(at.line);
    const acquisition::DeviceSlot& s = t.device(at);
    acquisition::RemoteLimitsRequest r;
    r.line = at.line;
    r.device = at.device;
    r.port = l.port;
    r.hostAddress = l.hostAddress;
    r.deviceNumber = c.device;
    const LimitBlock& b1 = c.channel1;
    // A channel missing from the command keeps the slot's present settings, so the request always
    // carries a full set for both channels. If only channel 1 is sent and the slot's upper2 is
    // 25.3, upper2 goes out as 253.
    r.enable1 = b1.present ? b1.enabled : s.enable1 != 0;
    r.upper1 = b1.present ? b1.upper : rawTenths(s.upper1);
    r.lower1 = b1.present ? b1.lower : rawTenths(s.lower1);
    const LimitBlock& b2 = c.channel2;
    r.enable2 = b2.present ? b2.enabled : s.enable2 != 0;
    r.upper2 = b2.present ? b2.upper : rawTenths(s.upper2);
    r.lower2 = b2.present ? b2.lower : rawTenths(s.lower2);
    return r;
}

std::string dispatchCommand(const Command& command, const acquisition::LineTable& table,
                            const DispatchTargets& to) {
    if (const auto* q = std::get_if<QueryCommand>(&command)) {
        // A query changes nothing, so allowChanges is not asked; the records are not read here,
        // only the request is passed on.
        to.upload(platform::Message(MSG_CLOUD_QUERY, 0, 0, *q));
        return "station link: data query for " +
               (q->device == kAllDevices ? std::string("all devices")
                                         : "device " + std::to_string(q->device)) +
               " from " + timeText(q->start) + " to " + timeText(q->end);
    }
    if (const auto* c = std::get_if<ClockCommand>(&command)) return onClock(*c, to);
    if (const auto* l = std::get_if<LimitsCommand>(&command)) return onLimits(*l, table, to);
    if (const auto* i = std::get_if<IntervalsCommand>(&command)) return onIntervals(*i, to);
    // A command of any other type sends nothing and gives an empty text.
    return {};
}

}  // namespace network
