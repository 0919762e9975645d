/*
 * Picks one device's limit changes out of the audit trail of a time span, by the action and the
 * object text of each row.
 */
#include "limit_changes.h"

#include "store/audit.h"

namespace reports {

std::vector<LimitChange> fetchLimitChanges(store::Session& session, int lineId, int deviceNumber,
                                           const TimeRange& range) {
    std::vector<LimitChange> out;
    const std::time_t from = platform::fromLocalTime(range.from), to = platform::fromLocalTime(range.to);
    // A negative time counts as a failed conversion and gives an empty list.
    if (from < 0 || to < 0) return out;
    store::AuditRows trail = store::readAudit(session, from, to);
    // The object of a device's row starts "设备 L:D", its name after a space.
    const std::string object = "设备 " + std::to_string(lineId) + ":" + std::to_string(deviceNumber);
    for (const store::AuditRow& row : trail.rows) {
        const store::AuditEntry& e = row.entry;
        if (e.action != store::audit::kLimits) continue;
        // The space in the prefix keeps device 3:12 out of the changes of 3:1.
        if (e.object != object && e.object.rfind(object + " ", 0) != 0) continue;
        out.push_back({row.time, e.user, e.oldValue, e.newValue});
    }
    return out;
}

}  // namespace reports
