// "TORLAX --export audit --from T --to T --out FILE": the audit trail of a
// time span as a CSV file in GBK, one line per row, oldest first.
#pragma once

#include "audit.h"

#include <ostream>
#include <string>
#include <vector>

namespace store {

// Exit codes of the export commands.
inline constexpr int kExportWritten = 0;
inline constexpr int kExportFailed = 1;  // no rows, or the file could not be written
inline constexpr int kExportBadArguments = 2;
inline constexpr int kExportNoDatabase = 3;

inline constexpr const char* kAuditCsvHeader = "时间,用户,操作,对象,原值,新值";

// A CSV field: quoted (with doubled quotes) when it holds a comma, a quote
// or a line break, as spreadsheet programs read it.
std::string csvField(const std::string& text);

// The whole file as UTF-8 text: the header, then one line per row, each
// ended by CR LF.
std::string auditCsv(const std::vector<AuditRow>& rows);

// args: what follows "--export audit". Reads the account from data.kfg
// (missing or unreadable: exit 2), writes FILE through a temporary file
// beside it, so a failure leaves what was at FILE as it was; a written
// export adds an audit row naming the operating-system account. Messages go
// to err.
int runAuditExportCommand(const std::vector<std::string>& args, std::ostream& err);

}  // namespace store
