// The data page's export command: file name, save dialog, and the CSV,
// picture or PDF report of the last query, written off the UI thread.
#include "CDataManage.h"

#include "reports/csv_report.h"
#include "reports/export_audit.h"
#include "reports/pdf_report.h"

#include "admin/login_state.h"
#include "platform/message_box.h"
#include "platform/paths.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace reports {

namespace {

// Travels from the worker to the completion lambda in writeExport, which unpacks it for
// finishExport. The text may be filled even on success, so ok alone decides.
struct ExportResult {
    bool ok = false;
    QString failure;  // the message when not ok
};

}  // namespace

// Each later arg() fills the lowest marker still left, so the order of the calls is the order of
// the parts. Device "A" in History view with a start of 2024-03-05 09:07 gives "A_202403050907";
// in the Alarms view it gives "A_Alarm_202403050907". No extension is added here; exportData
// appends one when the chosen path has none.
QString defaultExportName(const QString& name, ViewMode mode, const QDateTime& start) {
    const QDate d = start.date();
    const QTime t = start.time();
    return QStringLiteral("%1%2%3%4%5%6%7")
        .arg(name, mode == ViewMode::Alarms ? QStringLiteral("_Alarm_") : QStringLiteral("_"))
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QString exportFilter(ExportFormat f) {
    switch (f) {
        case ExportFormat::Csv: return QStringLiteral("表格(*.csv)");
        case ExportFormat::Picture: return QStringLiteral("图片(*.bmp)");
        case ExportFormat::Pdf: return QStringLiteral("图表(*.pdf)");
    }
    return {};
}

QString exportExtension(ExportFormat f) {
    switch (f) {
        case ExportFormat::Csv: return QStringLiteral("csv");
        case ExportFormat::Picture: return QStringLiteral("bmp");
        case ExportFormat::Pdf: return QStringLiteral("pdf");
    }
    return {};
}

namespace {

// The kind of file in its audit row.
std::string auditKind(ExportFormat format, bool alarms, const QString& path) {
    // The suffix is taken from the chosen path, lower-cased, because one picture export can be a
    // .png, .bmp or .jpg: "Chart.PNG" is logged as "png".
    if (format == ExportFormat::Picture) return QFileInfo(path).suffix().toLower().toStdString();
    if (format == ExportFormat::Pdf) return "pdf";
    return alarms ? "alarm csv" : "csv";
}

}  // namespace

// The rows are held newest first, so back() gives the start and front() the end. The result is the
// span of the rows actually shown, which can be narrower than the pickers' bounds. Needs at least
// one row; exportData returns early when there is none.
TimeRange CDataManage::exportRange() const {
    const RecordSet& rows = *recordModel_->rows();
    return {civilTime(rows.back().time), civilTime(rows.front().time)};
}

void CDataManage::exportData() {
    // Queries and exports share job_, so an export cannot start while either is running. The row
    // test looks at the record list in the Alarms view too, because exportRange takes its bounds
    // from those rows.
    if (recordModel_->rowCount() == 0 || job_.busy()) return;
    // Alarm records are exported as CSV whichever format radio is selected.
    const ExportFormat format = viewMode_ == ViewMode::Alarms ? ExportFormat::Csv : exportFormat_;
    const QString extension = exportExtension(format);
    const QString name = defaultExportName(QString::fromStdString(info_.name), viewMode_, startBound());
    QString path = chooseSavePath_
                       ? chooseSavePath_(exportFilter(format), name)
                       : QFileDialog::getSaveFileName(this, QString(), name, exportFilter(format));
    if (path.isEmpty()) return;
    // Only a path without a suffix is completed: "report" becomes "report.csv", while "report.txt"
    // stays as typed.
    if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + extension;
    // The picture's file type follows from the path, so an unusable suffix is refused before any
    // work starts. Going through finishExport also counts the refusal in exportsDone_.
    if (format == ExportFormat::Picture && pictureFormatOf(path).isEmpty()) {
        finishExport(path, false, QString::fromUtf8(kPictureFormatFormat).arg(path));
        return;
    }
    writeExport(format, path);
}

// Runs on the UI thread and copies all that the job needs into the lambda, so the worker reads
// neither widgets nor members that may change meanwhile. The audit entry is prepared here as well,
// but each job writes it only after its file succeeded.
void CDataManage::writeExport(ExportFormat format, const QString& path) {
    const std::string file = path.toStdString();
    const TimeRange range = exportRange();
    const DeviceReportInfo info = info_;
    const bool alarms = viewMode_ == ViewMode::Alarms;
    const store::AuditEntry audit =
        exportAuditEntry(users::currentUserName(), info, auditKind(format, alarms, path), range, file);
    std::function<ExportResult(const std::atomic<bool>&)> work;
    if (format == ExportFormat::Picture) {
        // Drawn here, written (a QImage may leave the UI thread) with the others.
        work = [picture = chart_->picture(), path, file, audit](const std::atomic<bool>&) {
            // A WriteError converts to true when something failed, hence the negations.
            const platform::WriteError e = savePicture(picture, path);
            if (!e) auditExport(audit);
            return ExportResult{!e, QString::fromStdString(platform::writeFailureText(e, file))};
        };
    } else if (format == ExportFormat::Csv) {
        work = [file, info, range, alarms, audit](const std::atomic<bool>&) {
            CsvOutcome o = alarms ? writeAlarmsCsv(file, info, range) : writeReadingsCsv(file, info, range);
            const bool ok = o.status != CsvStatus::WriteFailed;
            if (ok) auditExport(audit);
            return ExportResult{ok, QString::fromStdString(platform::writeFailureText(o.error, file))};
        };
    } else {
        PdfRequest request;
        request.info = info;
        request.range = range;
        request.headerTime = timeText(localTimeOf(endBound()));
        // The chart is drawn anew at the PDF's size and font scale, not taken from the screen, and
        // it is done before the job starts because drawing belongs to the UI thread. The worker
        // gets finished JPEG bytes.
        request.chartJpeg =
            jpegBytes(renderChart(chart_->data(), kPdfChartSize, kPdfChartFontScale, chart_->autoRange()));
        request.logoPath = platform::stationDirectory() + "/" + kLogoFile;
        work = [file, request, audit](const std::atomic<bool>&) {
            PdfOutcome o = writePdfReport(file, request);
            const bool ok = o.status == PdfStatus::Written;
            if (ok) auditExport(audit);
            return ExportResult{ok, QString::fromStdString(o.message)};
        };
    }
    // The buttons stay disabled until the job reports back. They are enabled again before
    // finishExport, which may wait on message boxes.
    enableQueryButtons(false);
    job_.run<ExportResult>(std::move(work), [this, path](const ExportResult& r) {
        enableQueryButtons(true);
        finishExport(path, r.ok, r.failure);
    });
}

// Reached by refused, failed and written exports alike. The counter goes up before any box is
// shown, so it does not depend on the user's answer.
void CDataManage::finishExport(const QString& path, bool ok, const QString& failure) {
    ++exportsDone_;
    if (!ok) {
        platform::messageBoxes().show(failure.toStdString());
        return;
    }
    QFileInfo fi(path);
    // completeBaseName() drops only the last suffix: "a.b.csv" is split into "a.b" and "csv", and
    // the format text puts the dot back.
    const QString question = QString::fromUtf8(kCreatedFormat).arg(fi.completeBaseName(), fi.suffix());
    if (platform::messageBoxes().show(question.toStdString(), platform::kNoticeCaption,
                                      platform::BoxIcon::Question,
                                      platform::BoxButtons::OkCancel) != platform::BoxButton::Ok)
        return;
    // A replacement opener takes over completely; the warning about a missing viewer belongs to
    // the desktop route, where openUrl() returns false.
    if (openFile_)
        openFile_(path);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        platform::messageBoxes().show(QString::fromUtf8(kNoViewerFormat).arg(path).toStdString(),
                                      platform::kNoticeCaption, platform::BoxIcon::Warning);
}

}  // namespace reports
