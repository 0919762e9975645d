// One device's settings for the data page and its reports, from its row of
// the device table, and the summary the data page shows when it opens it.
#pragma once

#include "acquisition/device_code.h"
#include "platform/clock.h"

#include <cstdint>
#include <optional>
#include <string>

namespace store {
class Session;
class Row;
}  // namespace store

namespace reports {

inline constexpr const char* kDeviceMissingText = "设备不存在";  // the query failed
inline constexpr const char* kNoDeviceInfoText = "无设备信息";   // no row

struct DeviceReportInfo {
    std::string name;  // from the line table
    int lineId = 0;
    int deviceNumber = 0;
    int probeType = 0;  // 1 one temperature, 2 two temperatures, else temperature and humidity
    int enable1 = 0, enable2 = 0;
    double lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;
    std::string type1, unit1, type2, unit2;
    int recordInterval = 0;  // minutes, the line's RecordNormal

    int tableNumber() const { return acquisition::recordTableNumber(lineId, deviceNumber); }
    bool twoTemperatures() const { return probeType == 2; }
    bool oneChannel() const { return probeType == 1; }
};

enum class InfoOutcome { Read, QueryFailed, NoRow };

// Fills the device-table fields of `info` (lineId and deviceNumber set by the
// caller) from "select * from Clemvordevicetable WHERE lineid = ..." in an
// open session. The fields stay as they were unless a row was read.
InfoOutcome loadReportInfo(store::Session& session, DeviceReportInfo& info);
// The fields of a "select *" device row.
void fillFromDeviceRow(DeviceReportInfo& info, const store::Row& row);
// The message for an outcome; empty for Read.
const char* infoOutcomeText(InfoOutcome outcome);

// What the data page shows of a device's record table when it opens it.
struct DeviceSummary {
    bool connected = false;
    std::uint64_t rowCount = 0;
    std::int64_t first = 0, last = 0;  // civil seconds of the oldest and newest row
    bool unacknowledgedAlarms = false;
};

// Creates the record table when missing, drops the rows of a never-set clock,
// then counts the rows with their first and last time and looks for an
// unacknowledged alarm record. Opens its own session.
DeviceSummary summarizeDevice(int tableNumber);
DeviceSummary summarizeDevice(store::Session& session, int tableNumber);

// The row count with the oldest and newest row of a record table; not
// connected when the statement failed.
DeviceSummary countRecords(store::Session& session, int tableNumber);

// "数据库开始时间：%d-%02d-%02d %02d:%02d:%02d\n", "数据库开始时间：无", ...
std::string summaryStartText(const DeviceSummary& s);
std::string summaryEndText(const DeviceSummary& s);
// "数据总数:%d条"
std::string rowCountText(std::uint64_t n);

}  // namespace reports
