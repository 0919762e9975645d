// The CSV reports of the data page: the readings of the history view and the
// alarm records of the alarm view, GBK text with CRLF line ends, streamed
// from the database row by row. "TORLAX --export" writes the same files
// through the same functions.
#pragma once

#include "device_report_info.h"
#include "record_query.h"

#include "platform/output_file.h"

#include <cstdint>
#include <string>

namespace store {
class Session;
}

namespace reports {

enum class CsvStatus {
    Written,        // header, rows and footer
    DeviceNotRead,  // no connection or no device row: header and footer only
    WriteFailed,    // the file could not be written; the path is as it was
    // Only without keepWithoutRows (the command line), the path as it was:
    NoRows,       // the range has no readings
    RowsNotRead,  // the readings' statement failed
};

struct CsvOutcome {
    CsvStatus status = CsvStatus::WriteFailed;
    std::uint64_t rows = 0;
    platform::WriteError error;  // why, when WriteFailed
};

// Readings of `range` (the page's export range: the times of the newest and
// the oldest row of its query; the command line's --from and --to, which
// hold the same rows) of the device `info` (name, line id, device number and
// probe type are used). Opens its own session.
// The data page keeps the header-and-footer file of a device row that
// could not be read; `keepWithoutRows` false (the command line) leaves the
// path as it was instead, also when the range has no readings or they could
// not be read (the rows are read once, as they go into the file).
CsvOutcome writeReadingsCsv(const std::string& path, const DeviceReportInfo& info, const TimeRange& range,
                            bool keepWithoutRows = true);
// Alarm records of the range, with their event texts.
CsvOutcome writeAlarmsCsv(const std::string& path, const DeviceReportInfo& info, const TimeRange& range,
                          bool keepWithoutRows = true);

// The pieces, for tests and the bench.
std::string readingsCsvHeader(int probeType);
// One reading line: "%d-%d-%d,%d:%d:%d,%s,%s,%s  \r\n".
std::string readingsCsvLine(const Reading& r, bool oneChannel);

}  // namespace reports
