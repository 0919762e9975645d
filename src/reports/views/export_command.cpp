/*
 * Performs an export from the command line and turns its outcome into an exit code, with the
 * reason for a failure on the error stream. runExportCommand has the options parsed into
 * ExportArgs, then calls the function that the table of kinds holds for the given name. The four
 * kinds here go through runQuery, which checks the setup, finds the device and usually loads its
 * readings into a DeviceQuery; a CSV, PDF or picture writer follows. The audit row comes last,
 * after a successful write. Kinds that draw a chart need a QApplication before drawing starts.
 */
#include "export_command.h"

#include "CChartView.h"
#include "reports/chart_settings.h"
#include "reports/csv_report.h"
#include "reports/export_audit.h"
#include "reports/pdf_report.h"

#include "platform/output_file.h"
#include "platform/paths.h"
#include "store/audit.h"
#include "store/credential_file.h"
#include "store/records.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <QApplication>

#include <cstring>
#include <filesystem>
#include <memory>

namespace reports {

namespace {

// A text is accepted only if it comes back unchanged from parseTime, civilTime and timeText. A day
// that rolls over into another month, or characters after the seconds, make the two texts differ
// and the bound is refused.
std::optional<platform::LocalTime> parseBound(const char* text) {
    // "YYYY-MM-DD HH:MM:SS", checked for a real date.
    auto t = parseTime(text);
    if (!t) return std::nullopt;
    platform::LocalTime lt = civilTime(*t);
    if (timeText(lt) != text) return std::nullopt;
    return lt;
}

bool parseDevice(const char* text, int& line, int& device) {
    char extra = 0;
    // The extra %c catches trailing characters: "2:7" converts two items and passes, "2:7x"
    // converts three and "2" only one, so both fail. The outputs may already be overwritten when
    // false is returned.
    if (std::sscanf(text, "%d:%d%c", &line, &device, &extra) != 2) return false;
    return line >= 1 && line <= 99 && device >= 1 && device <= 999;
}

// The query of one device, as the data page runs it, with what the reports
// need of the device.
struct DeviceQuery {
    // kExportWritten means "go on" here, as nothing is written yet. With any other value the
    // message is already on err, and callers return the code without using the remaining fields.
    int exit = kExportWritten;
    DeviceReportInfo info;
    RecordSet rows;
    TimeRange exportRange;
};

// What the command line says before anything is queried: the account of
// data.kfg (missing or garbled is a bad setup, exit 2) and the output path.
int checkSetup(const ExportArgs& a, std::ostream& err) {
    // Neither check needs the database, so a bad account file or output path is reported without
    // connecting. The account comes first and gives exit 2; a refused path gives exit 1.
    if (!store::readCredentialFile()) {
        err << "--export: no database account: " << store::credentialFileProblem() << "\n";
        return kExportBadArguments;
    }
    if (platform::WriteError e = platform::checkOutputPath(a.out)) {
        err << "--export: " << platform::writeFailureReason(e, a.out) << "\n";
        return kExportFailed;
    }
    return kExportWritten;
}

// The server's answer when the station's database or its tables are not
// there: a server that answers, not one that cannot be reached.
bool noStationTables(unsigned errorNumber) { return store::isMissingDatabaseOrTable(errorNumber); }

void sayNoStationTables(std::ostream& err) {
    err << "--export: the database " << store::databaseName()
        << " has no station tables yet (no station has been started on it), so it has no such device\n";
}

// `fetchRows` false: the device alone, its export range the command's.
DeviceQuery runQuery(const ExportArgs& a, std::ostream& err, bool fetchRows = true) {
    DeviceQuery q;
    if ((q.exit = checkSetup(a, err)) != kExportWritten) return q;
    store::Session s;
    if (!s.open()) {
        // A server that answers but lacks the database is a matter of setup (exit 2), any other
        // failure to open counts as unreachable (exit 3). The same test follows the device query,
        // since the database can exist without its tables.
        if (noStationTables(s.lastErrorNumber())) {
            sayNoStationTables(err);
            q.exit = kExportBadArguments;
            return q;
        }
        err << "--export: the database cannot be reached: " << s.lastError() << "\n";
        q.exit = kExportNoDatabase;
        return q;
    }
    q.info.lineId = a.lineId;
    q.info.deviceNumber = a.deviceNumber;
    store::Result device = s.query(
        std::string("select * from ") + store::kDeviceTable + " WHERE lineid = " + std::to_string(a.lineId) +
        " and DeviceNumber=" + std::to_string(a.deviceNumber) + " and DeviceEraseSign=0;");
    if (!device.ok) {
        if (noStationTables(s.lastErrorNumber())) {
            sayNoStationTables(err);
            q.exit = kExportBadArguments;
            return q;
        }
        err << "--export: the device table cannot be read: " << s.lastError() << "\n";
        q.exit = kExportNoDatabase;
        return q;
    }
    // Tested after device.ok, so a failed read is not mistaken for an unknown device. Rows with a
    // nonzero DeviceEraseSign were left out by the query and count as unknown too.
    if (device.empty()) {
        err << "--export: there is no device " << a.deviceNumber << " on line " << a.lineId << "\n";
        q.exit = kExportBadArguments;
        return q;
    }
    fillFromDeviceRow(q.info, device.first());
    q.info.name = device.first().text(store::device_col::DeviceName);
    store::Result line = s.query(std::string("select RecordNormal from ") + store::kLineTable +
                                 " where lineid=" + std::to_string(a.lineId) + " and EraseSign=0;");
    q.info.recordInterval = line.first().toInt(0);

    const TimeRange range{a.from, a.to};
    // Stands ahead of the fetchRows branch because the readings are needed on both paths: read
    // below, or later by writeReadingsCsv.
    store::records::createRecordTable(s, q.info.tableNumber());
    // No rows are counted on this path; an empty range shows up later as CsvStatus::NoRows.
    if (!fetchRows) {
        q.exportRange = range;
        return q;
    }
    auto rows = fetchReadings(s, q.info.tableNumber(), range);
    // No value means the read failed, an empty set means the range holds nothing. Both end in exit
    // 1, but with different messages.
    if (!rows) {
        err << "--export: the readings cannot be read: " << s.lastError() << "\n";
        q.exit = kExportFailed;
        return q;
    }
    q.rows = std::move(*rows);
    if (q.rows.empty()) {
        err << "--export: no readings of that device in that range\n";
        q.exit = kExportFailed;
        return q;
    }
    // Rows are newest first, so back() is the start. Asked for 08:00 to 12:00 with readings from
    // 08:10 to 11:50, the range becomes 08:10 to 11:50. The emptiness check above must come first.
    q.exportRange = {civilTime(q.rows.back().time), civilTime(q.rows.front().time)};
    return q;
}

// Who ran a command-line export, in the audit trail: the operating-system
// account, as no station user logs in here.
void auditExport(const ExportArgs& a, const DeviceReportInfo& info) {
    // The qualified name selects the function of the enclosing namespace over this file's
    // overload. The logged range is the one asked for on the command line, not the narrower span
    // of the rows.
    reports::auditExport(
        reports::exportAuditEntry(store::commandLineUser(), info, a.kind, TimeRange{a.from, a.to}, a.out));
}

// The shared success exit of the CSV, PDF and chart kinds; call it only once the file is written,
// since it adds the audit row.
int written(const ExportArgs& a, const DeviceReportInfo& info) {
    auditExport(a, info);
    return kExportWritten;
}

// Every status but Written becomes exit 1 with its own message. The last branch is for the device
// row, which the CSV writer reads again by itself.
int csvResult(const CsvOutcome& o, const ExportArgs& a, const DeviceReportInfo& info, std::ostream& err) {
    if (o.status == CsvStatus::Written) return written(a, info);
    if (o.status == CsvStatus::WriteFailed)
        err << "--export: " << platform::writeFailureReason(o.error, a.out) << "\n";
    else if (o.status == CsvStatus::NoRows)
        err << "--export: no readings of that device in that range\n";
    else if (o.status == CsvStatus::RowsNotRead)
        err << "--export: the readings cannot be read; " << a.out << " was not written\n";
    else
        err << "--export: the device row could not be read again; " << a.out << " was not written\n";
    return kExportFailed;
}

// Qt Charts draws through widgets; without a display they draw offscreen.
std::unique_ptr<QApplication> chartApplication() {
    // Null means an application already exists and nothing needs to be owned. Otherwise the caller
    // must keep the returned pointer alive until its drawing is finished.
    if (QApplication::instance()) return nullptr;
    // Must be set before the QApplication is constructed, as Qt chooses its platform plugin there.
    // A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life, so these are static and
    // outlast this function.
    static int argc = 1;
    static char name[] = "TORLAX";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// Records which bounds were given, as ExportArgs has a flag for the device but none for the times.
struct SeenBounds {
    bool from = false, to = false;
};

// One "--option value" pair of the command line into `a`; false, with the
// reason on `err`, when it is refused.
bool takeOption(const char* option, const char* value, ExportArgs& a, SeenBounds& seen, std::ostream& err) {
    if (std::strcmp(option, "--device") == 0) {
        if (!parseDevice(value, a.lineId, a.deviceNumber)) {
            err << "--export: --device wants LINE:DEVICE, e.g. 2:7, not " << value << "\n";
            return false;
        }
        a.hasDevice = true;
        return true;
    }
    if (std::strcmp(option, "--from") == 0 || std::strcmp(option, "--to") == 0) {
        auto t = parseBound(value);
        if (!t) {
            err << "--export: " << option << " wants \"YYYY-MM-DD HH:MM:SS\", not " << value << "\n";
            return false;
        }
        // Only "--from" and "--to" get here, so the character after the dashes, 'f' or 't', tells
        // them apart. A repeated option overwrites the earlier value.
        const bool isFrom = option[2] == 'f';
        (isFrom ? a.from : a.to) = *t;
        (isFrom ? seen.from : seen.to) = true;
        return true;
    }
    if (std::strcmp(option, "--out") == 0) {
        a.out = value;
        return true;
    }
    err << "--export: unknown option " << option << "\n";
    return false;
}

}  // namespace

std::optional<ExportArgs> parseExportArgs(std::span<char* const> args, std::span<const ExportKind> kinds,
                                          std::ostream& err) {
    ExportArgs a;
    if (args.empty()) {
        err << "--export: the kind is missing\n";
        return std::nullopt;
    }
    a.kind = args[0];
    const ExportKind* kind = nullptr;
    for (const ExportKind& k : kinds)
        if (a.kind == k.name) kind = &k;
    if (!kind) {
        err << "--export: unknown kind " << a.kind << "\n";
        return std::nullopt;
    }
    SeenBounds seen;
    // args[0] is the kind, so pairs start at 1: option at 1, value at 2, next option at 3. A last
    // option without a value is caught before args[i + 1] is read.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            err << "--export: " << args[i] << " needs a value\n";
            return std::nullopt;
        }
        if (!takeOption(args[i], args[i + 1], a, seen, err)) return std::nullopt;
    }
    // A missing device matters only to kinds that need one; for the others a given --device is
    // still parsed and accepted.
    if (!seen.from || !seen.to || a.out.empty() || (kind->needsDevice && !a.hasDevice)) {
        err << "--export: " << a.kind << " needs " << (kind->needsDevice ? "--device, " : "")
            << "--from, --to and --out\n";
        return std::nullopt;
    }
    // Comes after the check that both bounds were given, so default times are never compared.
    if (TimeRange{a.from, a.to}.reversed()) {
        err << "--export: --from " << timeText(a.from) << " lies after --to " << timeText(a.to) << "\n";
        return std::nullopt;
    }
    return a;
}

int runExportCommand(int argc, char** argv, std::span<const ExportKind> kinds, std::ostream& err) {
    // With nothing after "--export" the length is clamped to 0, and parseExportArgs reports the
    // missing kind.
    std::span<char* const> args(argv + 2, static_cast<std::size_t>(std::max(argc - 2, 0)));
    auto parsed = parseExportArgs(args, kinds, err);
    if (!parsed) return kExportBadArguments;
    for (const ExportKind& k : kinds)
        if (parsed->kind == k.name) return k.run(*parsed, err);
    // Not reached after a successful parse, since parseExportArgs found the name in this same
    // table.
    return kExportBadArguments;
}

int exportReadingsCsv(const ExportArgs& a, std::ostream& err) {
    // The readings go from the server into the file once, as they arrive.
    // The command's range holds the same rows as the page's export range
    // (from the oldest to the newest row of its query), and the file does
    // not show the range, so it is byte for byte the page's.
    DeviceQuery q = runQuery(a, err, false);
    if (q.exit != kExportWritten) return q.exit;
    return csvResult(writeReadingsCsv(a.out, q.info, q.exportRange, false), a, q.info, err);
}

int exportAlarmsCsv(const ExportArgs& a, std::ostream& err) {
    // The readings are loaded only to narrow the range to their span; the alarm writer gets the
    // range, not the rows. A range without readings therefore ends here with exit 1.
    DeviceQuery q = runQuery(a, err);
    if (q.exit != kExportWritten) return q.exit;
    return csvResult(writeAlarmsCsv(a.out, q.info, q.exportRange, false), a, q.info, err);
}

int exportPdf(const ExportArgs& a, std::ostream& err) {
    // kExportWritten is 0, so any nonzero code stops the export. runQuery repeats this check;
    // doing it here first lets a setup problem be reported ahead of a locked file.
    if (int e = checkSetup(a, err)) return e;
    // Asked before the query, so a report still open in another program is reported before any
    // readings are loaded.
    if (platform::lockedByOtherProgram(a.out)) {
        err << "--export: " << platform::writeFailureReason({platform::WriteFailure::Locked, 0}, a.out)
            << "\n";
        return kExportFailed;
    }
    DeviceQuery q = runQuery(a, err);
    if (q.exit != kExportWritten) return q.exit;
    auto app = chartApplication();
    // The chart data and the PDF writer share this one set of rows. q.rows has been moved from, so
    // later code must use *rows; q.exportRange was computed earlier and stays valid.
    auto rows = std::make_shared<const RecordSet>(std::move(q.rows));
    PdfRequest request;
    request.info = q.info;
    request.range = q.exportRange;
    // The header shows the --to bound, as the page shows its end picker, and not the time of the
    // newest reading.
    request.headerTime = timeText(a.to);
    request.chartJpeg = jpegBytes(renderChart(ChartData(rows, chartDevice(q.info)), kPdfChartSize,
                                              kPdfChartFontScale, readChartAutoRange()));
    request.logoPath = platform::stationDirectory() + "/" + kLogoFile;
    // runQuery's session ended when it returned, so the limit changes are read through a new one.
    if (store::Session s; s.open())
        request.limitChanges = fetchLimitChanges(s, q.info.lineId, q.info.deviceNumber, q.exportRange);
    PdfOutcome o = renderPdfReport(a.out, request, *rows);
    if (o.status == PdfStatus::Written) return written(a, q.info);
    // These two statuses carry their cause in o.error; the others explain themselves in o.message.
    if (o.status == PdfStatus::WriteFailed || o.status == PdfStatus::Locked)
        err << "--export: " << platform::writeFailureReason(o.error, a.out) << "\n";
    else
        err << "--export: " << o.message << "\n";
    return kExportFailed;
}

int exportChart(const ExportArgs& a, std::ostream& err) {
    // The file type comes from the suffix of --out, so an unusable one is refused as a bad
    // argument (exit 2) before the database is touched.
    if (pictureFormatOf(QString::fromStdString(a.out)).isEmpty()) {
        err << "--export: chart writes .png, .bmp or .jpg files, not " << a.out << "\n";
        return kExportBadArguments;
    }
    DeviceQuery q = runQuery(a, err);
    if (q.exit != kExportWritten) return q.exit;
    // Declared before the image so that the application outlives it; renderChart needs it to
    // exist.
    auto app = chartApplication();
    auto rows = std::make_shared<const RecordSet>(std::move(q.rows));
    QImage image = renderChart(ChartData(rows, chartDevice(q.info)),
                               QSize(kExportChartWidth, kExportChartHeight), 1.0, readChartAutoRange());
    if (platform::WriteError e = savePicture(image, QString::fromStdString(a.out))) {
        err << "--export: " << platform::writeFailureReason(e, a.out) << "\n";
        return kExportFailed;
    }
    return written(a, q.info);
}

}  // namespace reports
