// The printed real-time data report of the system data page: the latest
// reading of every device of the line table, 25 rows a page, laid out in
// the units of an A4 page at 600 dots an inch (4960 x 7016) and scaled to
// the printer's page and resolution.
#pragma once

#include "acquisition/line_table.h"

#include <ctime>
#include <string>
#include <vector>

class QPagedPaintDevice;

namespace maintenance {

inline constexpr const char* kReportTitle = "实时数据报表";
inline constexpr const char* kPrinterLabel = "打印者: ";
// "打印" with the name field empty: the report carries who printed it.
inline constexpr const char* kNoPrinterNameText = "请先在“打印者:”一栏填写打印者姓名，再打印实时报表。";
inline constexpr int kReportRowsPerPage = 25;
// The acquisition time of a device the station has not read yet.
inline constexpr const char* kNotReadText = "未读取";

struct ReportRow {
    std::string name;
    float value1 = 0, value2 = 0;
    int status = 0;                                        // DeviceStatus
    float lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;  // 0 when the channel is disabled
    int probeType = 0;                                     // DeviceProbeType: what channel 2 measures
    std::time_t readTime = 0;  // when the values were read; 0 before the first reading
};

struct RealtimeReport {
    std::string company;  // "单位: " line
    std::string printer;  // "打印者: " name
    std::time_t time = 0;
    std::vector<ReportRow> rows;
    int pageCount() const {
        return static_cast<int>(rows.size()) / kReportRowsPerPage +
               (rows.size() % kReportRowsPerPage ? 1 : 0);
    }
};

// One row per device slot with a number, of every line slot with a line id,
// in table order.
std::vector<ReportRow> reportRows(const acquisition::LineTableData& table);

// Texts of a row's cells, as printed.
std::string valueText(float v);  // "%0.1f" or "N/A"
// Channel 2's cell, which holds a humidity or a second temperature: the
// value with its unit by the channel rule ("52.0%", "-18.3℃", "N/A"),
// nothing on a one-temperature logger.
std::string secondValueText(float v, int probeType);
// The column titles of channel 2, whose unit the cells carry.
inline constexpr const char* kSecondChannelTitle = "通道二";
inline constexpr const char* kSecondRangeTitle = "通道二范围";
std::string rangeText(float lower, float upper);  // "%0.1f～%0.1f"
std::string statusText(int status);               // 维修, 正常, 报警, 正常, 未知

// Draws every page on the device (a QPrinter, or a QPdfWriter); false when
// a page could not be started.
bool printRealtimeReport(const RealtimeReport& report, QPagedPaintDevice& device);

}  // namespace maintenance
