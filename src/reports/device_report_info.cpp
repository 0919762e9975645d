/*
 * Reads one device's settings row into a DeviceReportInfo and sums up its record table for the
 * data page. loadReportInfo selects by the line id and device number the caller has already put in
 * the struct, then passes the first row to fillFromDeviceRow. summarizeDevice prepares the record
 * table before countRecords measures it, and the text functions turn the figures into the page's
 * lines. Times travel as civil seconds; with a row count of 0 they mean nothing.
 */
#include "device_report_info.h"

#include "record_set.h"

#include "store/records.h"
#include "store/session.h"
#include "store/tables.h"

#include <cstdio>

namespace reports {

namespace {

std::string summaryTime(const char* label, std::int64_t t) {
    platform::LocalTime lt = civilTime(t);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%d-%02d-%02d %02d:%02d:%02d\n", label, lt.year, lt.month, lt.day,
                  lt.hour, lt.minute, lt.second);
    return buf;
}

}  // namespace

void fillFromDeviceRow(DeviceReportInfo& info, const store::Row& row) {
    namespace col = store::device_col;
    // The name, line id and record interval are not touched here, so they keep what the caller put
    // in.
    info.deviceNumber = row.toInt(col::DeviceNumber);
    info.probeType = row.toInt(col::DeviceProbeType);
    info.enable1 = row.toInt(col::CHL1Enable);
    info.lower1 = row.toDouble(col::CHL1Lower);
    info.upper1 = row.toDouble(col::CHL1Upper);
    info.enable2 = row.toInt(col::CHL2Enable);
    info.lower2 = row.toDouble(col::CHL2Lower);
    info.upper2 = row.toDouble(col::CHL2Upper);
    info.type1 = row.text(col::CHL1Type);
    info.unit1 = row.text(col::CHL1Unit);
    info.type2 = row.text(col::CHL2Type);
    info.unit2 = row.text(col::CHL2Unit);
}

InfoOutcome loadReportInfo(store::Session& session, DeviceReportInfo& info) {
    store::Result r = session.query(std::string("select * from ") + store::kDeviceTable +
                                    " WHERE lineid = " + std::to_string(info.lineId) + " and DeviceNumber=" +
                                    std::to_string(info.deviceNumber) + " and DeviceEraseSign=0;");
    // A failed statement and an empty result stay apart because infoOutcomeText has a message for
    // each; both leave `info` unchanged.
    if (!r.ok) return InfoOutcome::QueryFailed;
    if (r.empty()) return InfoOutcome::NoRow;
    fillFromDeviceRow(info, r.first());
    return InfoOutcome::Read;
}

const char* infoOutcomeText(InfoOutcome outcome) {
    switch (outcome) {
        case InfoOutcome::Read: return "";
        case InfoOutcome::QueryFailed: return kDeviceMissingText;
        case InfoOutcome::NoRow: return kNoDeviceInfoText;
    }
    return "";
}

DeviceSummary summarizeDevice(int tableNumber) {
    store::Session s;
    if (!s.open()) return {};
    return summarizeDevice(s, tableNumber);
}

DeviceSummary summarizeDevice(store::Session& session, int n) {
    DeviceSummary out;
    if (!session.isOpen()) return out;
    out.connected = true;
    // The order counts: the table must exist before it can be counted, and the clean-up runs first
    // so that dropped rows are in neither the count nor the times.
    store::records::createRecordTable(session, n);
    store::records::cleanUpRecords(session, n);
    // Only the figures are copied: `connected` means here that the session is open, in
    // countRecords that the statement succeeded.
    const DeviceSummary span = countRecords(session, n);
    out.rowCount = span.rowCount;
    out.first = span.first;
    out.last = span.last;
    const std::string table = store::recordTableName(n);
    store::Result alarms = session.query(
        "Select RecordDataTime from " + table +
        " where AlarmSign!='0' and AlarmSign !='' and AlarmSign !='A' and checksign = 0 limit 1;");
    out.unacknowledgedAlarms = !alarms.empty();
    return out;
}

DeviceSummary countRecords(store::Session& session, int n) {
    DeviceSummary out;
    if (!session.isOpen()) return out;
    // The oldest and newest rows in key order, without reading every row.
    store::Result r = session.query("select count(*), min(RecordDataTime), max(RecordDataTime) from " +
                                    store::recordTableName(n) + ";");
    if (!r.ok || r.empty()) return out;
    out.connected = true;
    const store::Row& row = r.first();
    out.rowCount = static_cast<std::uint64_t>(row.toDouble(0));
    // In an empty table min and max are NULL, so the times are parsed only when there are rows; a
    // time that does not parse becomes 0.
    if (out.rowCount > 0) {
        out.first = parseTime(row.text(1)).value_or(0);
        out.last = parseTime(row.text(2)).value_or(0);
    }
    return out;
}

std::string summaryStartText(const DeviceSummary& s) {
    return s.rowCount ? summaryTime("数据库开始时间：", s.first) : "数据库开始时间：无";
}

std::string summaryEndText(const DeviceSummary& s) {
    return s.rowCount ? summaryTime("数据库结束时间：", s.last) : "数据库结束时间：无";
}

std::string rowCountText(std::uint64_t n) { return "数据总数:" + std::to_string(n) + "条"; }

}  // namespace reports
