// "TORLAX --export KIND --device L:D --from T --to T --out FILE": the data
// page's query for one device and then the page's export of it, without
// windows. The kinds are a table that the program's main() holds, so other
// subsystems add theirs (those without a device leave --device out).
//
// Exit codes: 0 written; 2 bad arguments (also --from after --to, a chart
// file that is not .png, .bmp or .jpg), unknown device, a missing or
// unreadable data.kfg, or a database no station has been started on; 3
// database unreachable; 1 anything else (no rows, the output path refused or
// not written). A failure says why on standard error and leaves what was at
// the output path as it was. A written export adds an audit row naming the
// operating-system account ("os:NAME").
#pragma once

#include "platform/clock.h"

#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace reports {

inline constexpr int kExportWritten = 0;
inline constexpr int kExportFailed = 1;
inline constexpr int kExportBadArguments = 2;
inline constexpr int kExportNoDatabase = 3;

struct ExportArgs {
    std::string kind;
    int lineId = 0, deviceNumber = 0;
    bool hasDevice = false;
    platform::LocalTime from, to;
    std::string out;
};

struct ExportKind {
    const char* name;
    bool needsDevice;
    int (*run)(const ExportArgs& args, std::ostream& err);
};

// Parses the arguments after "--export"; empty (and a message on err) when
// they are not usable for the kinds given.
std::optional<ExportArgs> parseExportArgs(std::span<char* const> args, std::span<const ExportKind> kinds,
                                          std::ostream& err);

// argv[0] is the program, argv[1] "--export".
int runExportCommand(int argc, char** argv, std::span<const ExportKind> kinds, std::ostream& err);

// The kinds of the data page.
int exportReadingsCsv(const ExportArgs& args, std::ostream& err);
int exportAlarmsCsv(const ExportArgs& args, std::ostream& err);
int exportPdf(const ExportArgs& args, std::ostream& err);
int exportChart(const ExportArgs& args, std::ostream& err);

// The size of the chart picture of "--export chart".
inline constexpr int kExportChartWidth = 1200, kExportChartHeight = 600;

}  // namespace reports
