// The PDF report of the data page with libharu: page 1 with the device's
// settings, the statistics and the chart; then the readings, 114 to a page
// in two tables of 57. Chinese text in a TrueType font embedded with the
// encoding GBK-EUC-H, everything else in Helvetica. A library error
// abandons the report: the document is freed and no file is left.
#pragma once

#include "device_report_info.h"
#include "limit_changes.h"
#include "record_query.h"
#include "statistics.h"

#include "platform/output_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace reports {

inline constexpr const char* kLogoFile = "QENTROLogo.jpg";
inline constexpr const char* kPdfLockedFormat = "%s 已经打开，请关闭后再输出PDF";
inline constexpr const char* kPdfFontMissingText =
    "无法找到中文字体文件（TORLAX_PDF_FONT、fonts-wqy-zenhei、fonts-arphic-uming），不能输出中文格式PDF";
inline constexpr int kRowsPerTable = 57;
inline constexpr int kRowsPerPage = 2 * kRowsPerTable;

// The Chinese TrueType font: $TORLAX_PDF_FONT, then the files of Debian's
// fonts-wqy-zenhei and fonts-arphic-uming; empty when none exists.
std::string findPdfFont();

inline constexpr int kLimitChangesPerPage = 40;

// Pages of a report of `rows` readings: page 1, the data pages and the pages
// of limit changes.
int pdfPageCount(std::uint64_t rows, std::size_t limitChanges = 0);

struct PdfRequest {
    // name, line id, device number and record interval; the device-table
    // fields are read again when the report is made.
    DeviceReportInfo info;
    TimeRange range;                       // the export range (oldest .. newest row of the query)
    std::string headerTime;                // the end bound, "%Y-%m-%d %H:%M:%S"
    std::vector<unsigned char> chartJpeg;  // the chart picture
    std::string logoPath;                  // no logo when empty or missing
    std::string fontPath;                  // empty: findPdfFont()
    // The limit changes within the range, listed after the readings; the
    // settings on page 1 are those of today.
    std::vector<LimitChange> limitChanges;
};

enum class PdfStatus { Written, Locked, FontMissing, LibraryError, WriteFailed };

struct PdfOutcome {
    PdfStatus status = PdfStatus::WriteFailed;
    std::string message;         // for the operator, empty when written
    platform::WriteError error;  // the file's reason, when Locked or WriteFailed
    int pages = 0;
    std::uint64_t rows = 0;
};

// Reads the device row, the readings and the limit changes of the range in
// a session of its own (a failed connection gives a report with zero statistics and no data
// pages), then lays the report out and saves it.
PdfOutcome writePdfReport(const std::string& path, const PdfRequest& request);

// The layout and saving alone, over rows already read (newest first).
PdfOutcome renderPdfReport(const std::string& path, const PdfRequest& request, const RecordSet& rows);

}  // namespace reports
