// The audit row of a written report, the same from the data page and from
// "TORLAX --export": who wrote it, the device, the kind of file, the range
// of its records and where it went. A pharmacy's inspector asks which
// records left the station, and when.
#pragma once

#include "device_report_info.h"
#include "record_query.h"

#include "store/audit.h"

#include <string>

namespace reports {

// kind: "csv", "pdf", "alarm csv", or a picture's extension ("png", "bmp", "jpg").
store::AuditEntry exportAuditEntry(const std::string& user, const DeviceReportInfo& info,
                                   const std::string& kind, const TimeRange& range, const std::string& path);
// Appends it in a session of its own; false (logged) when it was not stored.
bool auditExport(const store::AuditEntry& entry);

}  // namespace reports
