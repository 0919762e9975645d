// The changes of a device's alarm limits that the audit trail holds for a
// report's span: a report over an excursion names the limits that were in
// force then, not only today's.
#pragma once

#include "record_query.h"

#include <string>
#include <vector>

namespace store {
class Session;
}

namespace reports {

struct LimitChange {
    std::string time;  // "%Y-%m-%d %H:%M:%S"
    std::string user;  // who made it (an operator, or the link that sent it)
    std::string oldValue, newValue;
    friend bool operator==(const LimitChange&, const LimitChange&) = default;
};

// Oldest first; empty when there is none or the trail cannot be read.
std::vector<LimitChange> fetchLimitChanges(store::Session& session, int lineId, int deviceNumber,
                                           const TimeRange& range);

}  // namespace reports
