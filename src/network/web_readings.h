// Storing a device detail of the web service: freshness, the device slot's
// status and values, the alarm decision, the alarm notice and the record.
// A record carries the reading's own time (whole minutes), not the minute
// it was fetched in: a poll may bring a reading up to two intervals old.
#pragma once

#include "CJson.h"
#include "web_messages.h"

#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"

#include <ctime>
#include <map>

namespace network {

struct StoredDetail {
    bool found = false;  // a device slot has the equipment id
    bool fresh = false;
    bool alarm = false;
    bool noticed = false;  // 2326 posted
    bool stored = false;   // a record row written
    int deviceNumber = 0;
    bool dated = false;  // channel 0 has a valid time
    int ageMinutes = 0;  // of channel 0's reading, whole minutes (negative: dated after now)
    bool ahead = false;  // dated more than kMaxAheadSeconds after now
};

class WebReadings {
public:
    static constexpr int kInitialFreshnessMinutes = 60;
    // The service's clock may run a little ahead of ours; a reading dated
    // further ahead cannot be judged, so it is not fresh.
    static constexpr int kMaxAheadSeconds = 120;

    // `window` receives MSG_ALARM_NOTICE.
    StoredDetail store(long equipmentId, const DetailAnswer& detail, acquisition::LineTable& table,
                       acquisition::AcquisitionState& state, std::time_t now, const Poster& window);
    int freshnessWindow() const { return freshness_; }

private:
    int freshness_ = kInitialFreshnessMinutes;
    std::map<long, std::time_t> lastStored_;  // equipment id -> reading time of its last record
};

// Whether a channel is out of its limits (bounds included).
bool outOfLimits(int enable, float value, float lower, float upper);

}  // namespace network
