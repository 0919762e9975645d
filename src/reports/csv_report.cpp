#include "csv_report.h"

#include "report_file.h"
#include "statistics.h"

#include "platform/gbk.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <cstdio>

namespace reports {

namespace {

// The device row as the CSV reports read it: only exactly one row counts.
struct CsvDevice {
    bool read = false;
    int serial = 0;
    int lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;  // read as integers: 30.5 gives 30
};

CsvDevice readCsvDevice(store::Session& s, const DeviceReportInfo& info) {
    namespace col = store::device_col;
    CsvDevice d;
    if (!s.isOpen()) return d;
    store::Result r = s.query(std::string("select *  from ") + store::kDeviceTable + " where LineID =" +
                              std::to_string(info.lineId) + " and DeviceNumber =" + std::to_string(info.deviceNumber) +
                              " and DeviceEraseSign=0;");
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
    std::snprintf(buf, sizeof buf, "%d-%d-%d,%d:%d:%d", lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second);
    return buf;
}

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
    const char* note = r.sign == SignKind::Zero || r.sign == SignKind::Empty ? "" : "A";
    return dataLine(r.time, valueOrNa(r.channel1), oneChannel ? std::string("0") : valueOrNa(r.channel2), note);
}

CsvOutcome writeReadingsCsv(const std::string& path, const DeviceReportInfo& info, const TimeRange& range) {
    ReportFile f;
    if (!f.create(path)) return {};
    const bool one = info.oneChannel();
    f.write(readingsCsvHeader(info.probeType));

    store::Session s;
    s.open();
    CsvDevice d = readCsvDevice(s, info);
    RecordStats stats;
    bool rowsRead = false;
    if (d.read) {
        rowsRead = forEachReading(s, info.tableNumber(), range, [&](const Reading& r) {
            stats.add(r);
            f.write(readingsCsvLine(r, one));
            return true;
        });
    }
    s.close();

    writeModelFooter(f, info, d);
    std::string duration;
    if (d.read) {
        Duration du = stats.duration();
        char buf[128];
        std::snprintf(buf, sizeof buf, "%d day(s) %d hour(s) %d minute(s) %d second(s)", du.days, du.hours,
                      du.minutes, du.seconds);
        duration = buf;
    }
    f.write("Log Duration.," + duration + " \r\n");
    f.write("\r\n");
    const ChannelStats& c1 = stats.channel1();
    const ChannelStats& c2 = stats.channel2();
    auto pair = [&](const std::string& a, const std::string& b) { return "," + a + "," + (one ? "0" : b) + " \r\n"; };
    auto two = [&](double a, double b) { return "," + fixed2(a) + "," + fixed2(one ? 0.0 : b) + " \r\n"; };
    f.write("Alarm Max," + pair(std::to_string(d.upper1), std::to_string(d.upper2)));
    f.write("Alarm Min," + pair(std::to_string(d.lower1), std::to_string(d.lower2)));
    f.write("Avr," + two(c1.average(), c2.average()));
    f.write("Max," + two(c1.maximum, c2.maximum));
    f.write("Min," + two(c1.minimum, c2.minimum));

    if (!f.commit()) return {};
    CsvOutcome out;
    out.status = d.read && rowsRead ? CsvStatus::Written : CsvStatus::DeviceNotRead;
    out.rows = stats.rows();
    return out;
}

CsvOutcome writeAlarmsCsv(const std::string& path, const DeviceReportInfo& info, const TimeRange& range) {
    ReportFile f;
    if (!f.create(path)) return {};
    f.write(readingsCsvHeader(0));

    store::Session s;
    s.open();
    CsvDevice d = readCsvDevice(s, info);
    CsvOutcome out;
    bool rowsRead = false;
    if (d.read) {
        rowsRead = s.queryEach(alarmsStatement(info.tableNumber(), range), [&](const store::RowView& row) {
            auto r = readingFromRow(row);
            if (!r) return;
            f.write(dataLine(r->time, valueOrNa(r->channel1), valueOrNa(r->channel2),
                             platform::toGbk(alarmEventText(r->alarmBits))));
            ++out.rows;
        });
    }
    s.close();
    writeModelFooter(f, info, d);
    if (!f.commit()) return {};
    out.status = d.read && rowsRead ? CsvStatus::Written : CsvStatus::DeviceNotRead;
    return out;
}

}  // namespace reports
