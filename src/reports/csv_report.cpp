/*
 * Writes a device's readings or its alarms as comma-separated text with a model footer. Both
 * reports pass through one frame, which creates the file, reads the device row, lets a callback
 * stream the rows from the database, adds the footer and commits. The readings report gathers its
 * statistics while the rows pass and prints them after the footer, so the rows must come first.
 * The outcome carries a status and the row count.
 */
#include "csv_report.h"

#include "report_file.h"
#include "statistics.h"

#include "platform/gbk.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <cstdio>
#include <functional>

namespace reports {

namespace {

// The device row as the CSV reports read it: only exactly one row counts.
struct CsvDevice {
    // Stays false when the session is closed, the query fails or the row count is not one; the
    // serial number and limits are then 0.
    bool read = false;
    int serial = 0;
    int lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;  // read as integers: 30.5 gives 30
};

CsvDevice readCsvDevice(store::Session& s, const DeviceReportInfo& info) {
    namespace col = store::device_col;
    CsvDevice d;
    if (!s.isOpen()) return d;
    store::Result r = s.query(std::string("select *  from ") + store::kDeviceTable +
                              " where LineID =" + std::to_string(info.lineId) + " and DeviceNumber =" +
                              std::to_string(info.deviceNumber) + " and DeviceEraseSign=0;");
    if (!r.ok || r.rowCount() != 1) return d;
    const store::Row& row = r.first();
    d.read = true;
    d.serial = row.toInt(col::DeviceNumber);
    d.lower1 = row.toInt(col::CHL1Lower);
    d.upper1 = row.toInt(col::CHL1Upper);
    d.lower2 = row.toInt(col::CHL2Lower);
    d.upper2 = row.toInt(col::CHL2Upper);
    return d;
}

std::string valueOrNa(double v) { return isMissing(v) ? "N/A" : fixed2(v); }

std::string dateTimeFields(std::int64_t t) {
    platform::LocalTime lt = civilTime(t);
    char buf[64];
    // Date and time fill two columns, and the numbers are not padded: 2014-9-7,8:5:3.
    std::snprintf(buf, sizeof buf, "%d-%d-%d,%d:%d:%d", lt.year, lt.month, lt.day, lt.hour, lt.minute,
                  lt.second);
    return buf;
}

// The note goes out as it is, so the caller must hand it over in the encoding of the file; the
// alarms report converts it to GBK first.
std::string dataLine(std::int64_t t, const std::string& v1, const std::string& v2, const std::string& note) {
    return dateTimeFields(t) + "," + v1 + "," + v2 + "," + note + "  \r\n";
}

void writeModelFooter(ReportFile& f, const DeviceReportInfo& info, const CsvDevice& d) {
    f.write("\r\n");
    f.write("Model," + platform::toGbk(info.name) + " \r\n");
    f.write("Serial No.," + std::to_string(d.serial) + " \r\n");
}

}  // namespace

std::string readingsCsvHeader(int probeType) {
    if (probeType == 1) return "Date,Time,T.(C),---,Note\r\n";
    if (probeType == 2) return "Date,Time,T.(C),T.(C),Note\r\n";
    return "Date,Time,T.(C),H.(%),Note\r\n";
}

std::string readingsCsvLine(const Reading& r, bool oneChannel) {
    // Signs other than Zero and Empty mark the reading with an A. A one-channel device gets a
    // plain 0 in the second value column, so each line keeps five columns.
    const char* note = r.sign == SignKind::Zero || r.sign == SignKind::Empty ? "" : "A";
    return dataLine(r.time, valueOrNa(r.channel1), oneChannel ? std::string("0") : valueOrNa(r.channel2),
                    note);
}

namespace {

// The frame of both CSV reports: the file with its header line, the device
// row, the rows that `body` writes when that row was read, the model footer
// and what `tail` adds to it, then the commit. `needRows`: a report without
// rows is not written (with keepWithoutRows false).
using CsvBody = std::function<bool(store::Session&, ReportFile&, std::uint64_t& rows)>;
using CsvTail = std::function<void(ReportFile&, const CsvDevice&)>;

CsvOutcome writeCsv(const std::string& path, const std::string& header, const DeviceReportInfo& info,
                    const CsvBody& body, const CsvTail& tail, bool keepWithoutRows, bool needRows = false) {
    ReportFile f;
    // The file comes before the database, so a path that cannot be created ends the report without
    // a query.
    if (!f.create(path)) return {CsvStatus::WriteFailed, 0, f.error()};
    f.write(header);
    store::Session s;
    // The result is not looked at here: readCsvDevice checks isOpen and leaves the device unread
    // when opening failed.
    s.open();
    CsvDevice d = readCsvDevice(s, info);
    CsvOutcome out;
    // Without a device row the body is not called, and the row count stays 0.
    const bool rowsRead = d.read && body(s, f, out.rows);
    s.close();
    // With keepWithoutRows set, a report whose rows could not be read still gets its header and
    // footer and is committed. needRows matters only when keepWithoutRows is false.
    if (!keepWithoutRows && (!rowsRead || (needRows && out.rows == 0))) {
        // The tests go in the order of the steps, so the status names the first one that failed.
        out.status = !d.read     ? CsvStatus::DeviceNotRead
                     : !rowsRead ? CsvStatus::RowsNotRead
                                 : CsvStatus::NoRows;
        return out;  // the temporary file goes with f
    }
    writeModelFooter(f, info, d);
    if (tail) tail(f, d);
    // Returns above this point leave without a commit. A failed commit reports 0 rows, whatever
    // the body counted.
    if (!f.commit()) return {CsvStatus::WriteFailed, 0, f.error()};
    out.status = rowsRead ? CsvStatus::Written : CsvStatus::DeviceNotRead;
    return out;
}

}  // namespace

CsvOutcome writeReadingsCsv(const std::string& path, const DeviceReportInfo& info, const TimeRange& range,
                            bool keepWithoutRows) {
    const bool one = info.oneChannel();
    // Shared by both callbacks through references: the body fills it and the tail reads it, which
    // works because writeCsv calls them in that order, within this function.
    RecordStats stats;
    auto body = [&](store::Session& s, ReportFile& f, std::uint64_t& rows) {
        bool ok = forEachReading(s, info.tableNumber(), range, [&](const Reading& r) {
            stats.add(r);
            return f.write(readingsCsvLine(r, one));  // a full disk ends the report
        });
        rows = stats.rows();
        return ok;
    };
    auto tail = [&](ReportFile& f, const CsvDevice& d) {
        std::string duration;
        // When the device row was not read, the duration is left blank, while the lines below are
        // still written.
        if (d.read) {
            Duration du = stats.duration();
            char buf[128];
            std::snprintf(buf, sizeof buf, "%d day(s) %d hour(s) %d minute(s) %d second(s)", du.days,
                          du.hours, du.minutes, du.seconds);
            duration = buf;
        }
        f.write("Log Duration.," + duration + " \r\n");
        f.write("\r\n");
        const ChannelStats& c1 = stats.channel1();
        const ChannelStats& c2 = stats.channel2();
        // Limits print as whole numbers and measured figures with two decimals. For a one-channel
        // device the second column is 0 in both.
        auto limits = [&](int a, int b) {
            return "," + std::to_string(a) + "," + std::to_string(one ? 0 : b) + " \r\n";
        };
        auto figures = [&](double a, double b) {
            return "," + fixed2(a) + "," + fixed2(one ? 0.0 : b) + " \r\n";
        };
        f.write("Alarm Max," + limits(d.upper1, d.upper2));
        f.write("Alarm Min," + limits(d.lower1, d.lower2));
        f.write("Avr," + figures(c1.average(), c2.average()));
        f.write("Max," + figures(c1.maximum, c2.maximum));
        f.write("Min," + figures(c1.minimum, c2.minimum));
    };
    // The last argument makes a query without readings end as NoRows unless keepWithoutRows is
    // set.
    return writeCsv(path, readingsCsvHeader(info.probeType), info, body, tail, keepWithoutRows, true);
}

CsvOutcome writeAlarmsCsv(const std::string& path, const DeviceReportInfo& info, const TimeRange& range,
                          bool keepWithoutRows) {
    auto body = [&](store::Session& s, ReportFile& f, std::uint64_t& rows) {
        return s.queryEach(alarmsStatement(info.tableNumber(), range), [&](const store::RowView& row) {
            auto r = readingFromRow(row);
            // A row that yields no reading is skipped and not counted, and the query goes on.
            if (!r) return;
            f.write(dataLine(r->time, valueOrNa(r->channel1), valueOrNa(r->channel2),
                             platform::toGbk(alarmEventText(r->alarmBits, r->refilled))));
            ++rows;
        });
    };
    // The header for temperature and humidity is used for every probe type. needRows keeps its
    // default of false, so a period without alarms still gives a file with header and footer.
    return writeCsv(path, readingsCsvHeader(0), info, body, {}, keepWithoutRows);
}

}  // namespace reports
