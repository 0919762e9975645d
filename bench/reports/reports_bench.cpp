// Figures of the data page over a year of one-minute readings (525,600 rows)
// of one device, side by side with the mariadb client fetching the same rows:
// opening the year until list and chart are ready, the memory that takes,
// the CSV export of the year, the PDF report of a month (time, pages per
// second, memory over the pages) and the hover over the year. Needs a
// MariaDB server; see README.md beside this file.
//
//   reports_bench
#include "reports/year_rows.h"

#include "reports/csv_report.h"
#include "reports/pdf_report.h"
#include "reports/views/CDataManage.h"

#include "store/account.h"
#include "store/schema.h"

#include "platform/message_box.h"

#include <QApplication>
#include <QLineSeries>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTable = 2007;

// The fallback is the name of a second variable, not a default value. With neither set, or with a
// null fallback, the result is an empty string.
std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    if (!v && fallback) v = std::getenv(fallback);
    return v ? v : "";
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Resident and peak resident memory of the process, in MB.
std::pair<double, double> memoryMb() {
    // The kernel gives both figures in kB after a six-character label; atof skips the blanks and
    // stops at the unit, so "VmRSS: 204800 kB" becomes 200 MB.
    std::ifstream in("/proc/self/status");
    std::string line;
    double rss = 0, hwm = 0;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) hwm = std::atof(line.c_str() + 6) / 1024;
    }
    return {rss, hwm};
}

// Runs the event loop until the page has finished more than `done` queries and is no longer busy.
// `done` is therefore the count before the query in question. Gives up with false after five
// minutes.
bool wait(reports::CDataManage& page, int done) {
    const auto end = Clock::now() + std::chrono::minutes(5);
    while (page.queriesDone() <= done || page.busy()) {
        if (Clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The mariadb client fetching the rows of the statement into /dev/null.
double clientFetch(const store::Account& a, const std::string& sql) {
    const std::string socket = envOr("MYSQL_UNIX_PORT", nullptr);
    // MYSQL_PWD lets the client log in without a prompt. The statement stands in double quotes for
    // the shell, so the single quotes around its time values can stay as they are.
    std::string cmd = "MYSQL_PWD='" + a.password + "' mariadb --batch --skip-column-names -u '" + a.user +
                      "'" + (socket.empty() ? "" : " -S '" + socket + "'") + " " + store::databaseName() +
                      " -e \"" + sql + "\" > /dev/null";
    // The time includes starting the shell and the client and logging in, not just the transfer.
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    // Set before the first use of store::databaseName(). A name already in the environment is
    // kept, and the database of that name is dropped both here at the start and at the end of the
    // run.
    if (!std::getenv("TORLAX_DB_NAME")) setenv("TORLAX_DB_NAME", "torlax_bench_reports", 1);
    // Qt picks its platform plugin when QApplication is constructed, so this has to come earlier;
    // offscreen lets the page run without a display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const store::Account account{envOr("TORLAX_BENCH_DB_USER", "TORLAX_TEST_DB_USER"),
                                 envOr("TORLAX_BENCH_DB_PASSWORD", "TORLAX_TEST_DB_PASSWORD")};
    // Set before m.open() and the page, neither of which is handed an account.
    store::setAccount(account);
    store::Session s;
    // The chain stops at the first step that fails, so lastError() below belongs to that step. The
    // database must be selected before its tables are prepared.
    if (!s.connect(account) || !s.exec("drop database if exists " + store::databaseName()) ||
        !store::schema::createDatabase(s) || !s.exec(store::useDatabaseStatement()) ||
        !store::schema::prepareConfiguration(s)) {
        std::fprintf(stderr, "reports_bench: no database: %s\n", s.lastError().c_str());
        return 1;
    }
    s.exec(
        "insert into Clemvordevicetable "
        "(DeviceEraseSign,deviceid,LineID,DeviceName,DeviceNumber,DeviceProbeType,"
        "CHL1Enable,CHL1Lower,CHL1Upper,CHL2Enable,CHL2Lower,CHL2Upper) values "
        "(0,1,2,'bench',7,0,1,2,30,1,20,80)");
    // 2014 has 365 days, so 525,600 minutes ending here begin at 2014-01-01 00:00, and the range
    // `year` below covers them exactly.
    const std::int64_t newest = *reports::parseTime("2014-12-31 23:59:00");
    auto t0 = Clock::now();
    if (!reports_test::insertMinuteRows(s, kTable, newest, reports_test::kYearMinutes)) {
        std::fprintf(stderr, "reports_bench: insert failed: %s\n", s.lastError().c_str());
        return 1;
    }
    std::printf("inserted %d rows in %.2f s (multi-row inserts)\n", reports_test::kYearMinutes, since(t0));

    const reports::TimeRange year{{2014, 1, 1, 0, 0, 0}, {2014, 12, 31, 23, 59, 59}};
    const std::string sql = reports::readingsStatement(kTable, year);
    // Warm the server's caches once, then the raw fetches.
    clientFetch(account, sql);
    const double client = clientFetch(account, sql);
    t0 = Clock::now();
    std::size_t streamed = 0;
    // Rows are counted and not kept, which leaves the fetch itself as the cost measured.
    s.queryEach(sql, [&](const store::RowView&) { ++streamed; });
    const double rawInProcess = since(t0);
    std::printf("raw fetch of the year: mariadb client %.3f s, client library in process %.3f s (%zu rows)\n",
                client, rawInProcess, streamed);

    QApplication app(argc, argv);
    // CSV of the year.
    reports::DeviceReportInfo info;
    info.name = "bench";
    info.lineId = 2;
    info.deviceNumber = 7;
    const std::string csv =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/reports_bench.csv";
    t0 = Clock::now();
    auto c = reports::writeReadingsCsv(csv, info, year);
    const double csvTime = since(t0);
    std::printf("CSV of the year: %.3f s = %.2f x the client's fetch (goal <= 2), %llu rows\n", csvTime,
                csvTime / client, static_cast<unsigned long long>(c.rows));
    std::remove(csv.c_str());

    // PDF of a month.
    const reports::TimeRange month{{2014, 12, 2, 0, 0, 0}, {2014, 12, 31, 23, 59, 59}};
    store::Session m;
    m.open();
    auto rows = reports::fetchReadings(m, kTable, month);
    m.close();
    reports::PdfRequest request;
    request.info = info;
    request.range = month;
    // Fetching the rows and rendering the chart happen before the clock starts, so pdfTime covers
    // renderPdfReport alone. The chart gets its own record set because *rows is still needed for
    // the report.
    request.headerTime = "2014-12-31 23:59:59";
    request.chartJpeg = reports::jpegBytes(reports::renderChart(
        reports::ChartData(std::make_shared<reports::RecordSet>(*rows), 0), reports::kPdfChartSize));
    // Cuts the three letters "csv" but keeps the dot, giving reports_bench.pdf in the same
    // directory.
    const std::string pdf = csv.substr(0, csv.size() - 3) + "pdf";
    auto [pdfRss0, pdfHwm0] = memoryMb();
    t0 = Clock::now();
    auto p = reports::renderPdfReport(pdf, request, *rows);
    const double pdfTime = since(t0);
    auto [pdfRss1, pdfHwm1] = memoryMb();
    // VmHWM is the peak since the process began, so growth shows only above it: with an earlier
    // peak of 300 MB and 200 MB resident, a rise to 280 MB prints as +0.
    std::printf(
        "PDF of a month: %zu rows, %d pages in %.2f s = %.0f pages/s; memory over the pages: peak +%.1f MB "
        "(%.1f KB a page), resident after +%.1f MB; %s\n",
        rows->size(), p.pages, pdfTime, p.pages / pdfTime,
        std::max(0.0, pdfHwm1 - std::max(pdfHwm0, pdfRss0)),
        std::max(0.0, pdfHwm1 - std::max(pdfHwm0, pdfRss0)) * 1024 / std::max(p.pages, 1), pdfRss1 - pdfRss0,
        p.status == reports::PdfStatus::Written ? "written" : p.message.c_str());
    std::remove(pdf.c_str());

    platform::FakeClock clock;
    clock.setLocal({2015, 1, 1, 0, 0, 0});
    // The clock and the message boxes are installed by address, so they are declared outside the
    // page's block to outlive it and are uninstalled before main returns.
    platform::setClock(&clock);
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    acquisition::LineTable table;
    table.write([](acquisition::LineTableData& t) {
        t.lineCount = 1;
        t.lines[0].lineId = 2;
        t.lines[0].devices[0].number = 7;
        t.lines[0].devices[0].deviceName = "bench";
    });
    {
        reports::CDataManage page(table);
        page.resize(1400, 800);
        page.show();
        // The page's device key uses a factor of 100000, giving 200007, unlike the record table
        // number 2007.
        page.openDevice(2 * 100000 + 7);
        // Lets the query started by opening the device finish first, so that the memory baseline
        // and the query count are taken with the page at rest.
        wait(page, 0);
        QApplication::processEvents();
        auto [rssBefore, hwmBefore] = memoryMb();
        // Read before runQuery: a count taken after the query had finished would leave wait()
        // looking for one more until its timeout.
        const int done = page.queriesDone();
        t0 = Clock::now();
        page.runQuery(QDateTime(QDate(2014, 1, 1), QTime(0, 0)),
                      QDateTime(QDate(2014, 12, 31), QTime(23, 59, 59)));
        if (!wait(page, done)) return 1;
        // repaint() draws at once where update() would only schedule it, so the time includes the
        // drawing.
        page.recordList()->repaint();
        page.chart()->repaint();
        const double open = since(t0);
        auto [rssAfter, hwmAfter] = memoryMb();
        std::printf(
            "open a year on the page until list and chart are drawn: %.3f s = %.2f x the client's fetch "
            "(goal <= 1.5), %d rows, %lld chart points\n",
            open, open / client, page.recordModel()->rowCount(),
            static_cast<long long>(page.chart()->pointCount(0)));
        std::printf("memory with the year open: resident +%.1f MB (goal <= 64), peak +%.1f MB\n",
                    rssAfter - rssBefore, std::max(0.0, hwmAfter - std::max(hwmBefore, rssBefore)));

        // Hover: one move after another across the year.
        reports::CChartView* chart = page.chart();
        const QRectF plot = chart->chart()->plotArea();
        double worst = 0, total = 0, worstDrawn = 0, totalDrawn = 0;
        constexpr int kMoves = 500;
        for (int i = 0; i < kMoves; ++i) {
            // Aims at the middle of each of 500 equal steps: on a plot 1000 wide the offsets run
            // from 1 to 999 and stay off the edges.
            const QPointF at(plot.left() + plot.width() * (i + 0.5) / kMoves, plot.center().y());
            auto m0 = Clock::now();
            chart->hoverAt(at);
            const double ms = since(m0) * 1000;
            // The second reading shares m0 with the first, so `drawn` contains the hover text time
            // as well as the redraw.
            chart->viewport()->repaint();
            const double drawn = since(m0) * 1000;
            worst = std::max(worst, ms);
            total += ms;
            worstDrawn = std::max(worstDrawn, drawn);
            totalDrawn += drawn;
        }
        std::printf(
            "hover over the year: text %.3f ms mean, %.3f ms worst; text and redraw %.2f ms mean, %.2f ms "
            "worst (goal <= 16)\n",
            total / kMoves, worst, totalDrawn / kMoves, worstDrawn);
    }

    s.exec("drop database if exists " + store::databaseName());
    platform::setClock(nullptr);
    platform::setMessageBoxes(nullptr);
    return 0;
}
