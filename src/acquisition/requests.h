// Request records of the acquisition thread's settings and download
// messages. A page fills one and posts it by value in the message payload
// (platform::Message::payload), so it need not keep anything alive for the
// thread; the outcome comes back in a result variable of AcquisitionState.
//
//   acquisition::IntervalsRequest r{line, 5, 2};
//   state.lineSetResult = 0;
//   thread.post(platform::Message(MSG_SET_LINE_INTERVALS, 0, 0, r));
//   ... poll state.lineSetResult until it is 2 or 3
//
// Slot indexes are positions in the line table (line 0..19, device
// 0..998); a record naming a slot outside the table is ignored.
#pragma once

#include "line_table.h"
#include "shared_state.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace acquisition {

// Result variable values.
inline constexpr int kResultDone = 2;
inline constexpr int kResultRefused = 3;          // the host did not accept (lineSetResult: or port closed)
inline constexpr int kResultFailed = 3;           // the host took it, but the database did not store it
inline constexpr int kClockResultPortClosed = 4;  // clockSetResult
inline constexpr int kLimitResultPortClosed = 5;  // limitSetResult

// historyProgress values the download sets (the page sets 0 before it posts).
inline constexpr int kHistoryDownloading = 1;
inline constexpr int kHistoryDone = 3;  // every record received is stored
inline constexpr int kHistoryFailed =
    4;  // records were lost on the way into the database, or it stopped early

// 1180: a device the add-device dialog has just added.
struct DeviceAddedRequest {
    int line = 0;
    int device = 0;
};

// 1181: set the host clock of one line to the PC time.
struct ClockRequest {
    int line = 0;
};

// 1182: a logger's limits from the device alarm page. The tenths go to the
// host; the floats and texts go to the slot and the device row.
struct LimitsRequest {
    int line = 0;
    int device = 0;
    int lineId = 0;
    std::uint8_t enable1 = 0, enable2 = 0;
    int upper1Tenths = 0, lower1Tenths = 0, upper2Tenths = 0, lower2Tenths = 0;
    float upper1 = 0, lower1 = 0, upper2 = 0, lower2 = 0;
    std::string type1, unit1, type2, unit2;  // UTF-8, bound
    std::string user;                        // the operator, for the audit row of the change
};

// 1183: a line's record intervals, minutes.
struct IntervalsRequest {
    int line = 0;
    int normal = 0;
    int alarm = 0;
};

// 1191: a logger's name (UTF-8; the host gets it in GBK).
struct NameRequest {
    std::string name;
    int line = 0;
    int device = 0;
};

// 1192: a line's SMS settings.
struct SmsRequest {
    int port = 0;
    int line = 0;
    int interval = 0;
    int enabled = 0;
    int hostAddress = 0;
};

// 1194 (number unused) and 1195: a phone slot of the host of the line slot
// given as the message's lParam.
struct PhoneRequest {
    int slot = 1;        // 1..10
    std::string number;  // 1195 only
};

// 1200: limits from the station link, raw as the host's limit registers
// hold them (16-bit two's complement tenths: 0xFF38 is -20.0).
struct RemoteLimitsRequest {
    int line = 0;
    int device = 0;
    int port = 0;
    int hostAddress = 0;
    int deviceNumber = 0;
    std::uint8_t enable1 = 0;
    std::uint16_t upper1 = 0, lower1 = 0;
    std::uint8_t enable2 = 0;
    std::uint16_t upper2 = 0, lower2 = 0;
    std::string actor;  // the audit trail's user: "cloud:ADDRESS"
};

// Payload of 1199 and 1201 from the station link: who sent them.
struct RemoteOrigin {
    std::string actor;
};

// 1179: history of chosen devices over [start, end]. Entry i of the
// selection reports through historyProgress[i]; entries beyond
// kHistoryProgressEntries are not downloaded.
struct DownloadSelectedRequest {
    std::time_t start = 0;
    std::time_t end = 0;
    std::vector<SlotRef> selection;
};

// 1198: history of every device of every open line over [start, end].
// Without this payload the handler takes historyStart and historyEnd.
struct DownloadAllRequest {
    std::time_t start = 0;
    std::time_t end = 0;
};

}  // namespace acquisition
