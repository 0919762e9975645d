/*
 * Builds the audit row of an exported report and stores it in a session opened for that one
 * append; a failed append leaves a log line with the kind, range and path.
 */
#include "export_audit.h"

#include "record_set.h"

#include "platform/log.h"
#include "store/session.h"

namespace reports {

store::AuditEntry exportAuditEntry(const std::string& user, const DeviceReportInfo& info,
                                   const std::string& kind, const TimeRange& range, const std::string& path) {
    return {user, store::audit::kExport,
            "设备 " + std::to_string(info.lineId) + ":" + std::to_string(info.deviceNumber) + " " + info.name,
            "", kind + " " + timeText(range.from) + " .. " + timeText(range.to) + " " + path};
}

bool auditExport(const store::AuditEntry& entry) {
    store::Session s;
    if (s.open() && store::appendAudit(s, entry)) return true;
    // The file is written; only its trace is missing, which the log keeps.
    platform::logLine("report written but not audited (" + entry.newValue + "): " + s.lastError());
    return false;
}

}  // namespace reports
