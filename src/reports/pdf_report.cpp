/*
 * Lays out a device's PDF report and writes it to a file. writePdfReport gathers settings,
 * readings and limit changes from the database; renderPdfReport needs no database and draws what
 * it is given. The first page holds the settings, statistics and chart, the next pages the
 * readings in two tables side by side, and the last ones the limit changes, if there are any.
 * Layout draws on the canvas's current page, so each page is added before its parts. The file is
 * committed only after the whole document has been written to it.
 */
#include "pdf_report.h"

#include "pdf_canvas.h"

#include "store/session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "report_file.h"

namespace reports {

namespace {

// Lengths are in points with the origin at the lower left of the page, so a "top" is a large y and
// rows go down by subtraction.
constexpr float kPageWidth = 641, kPageHeight = 850;
constexpr float kLeft = 50, kBoxWidth = 541;
constexpr float kBandHeight = 20, kGrey = 0.9f;
constexpr float kRowStep = 16;
constexpr float kInfoTop = 780, kInfoHeight = 200;
constexpr float kStatsTop = 570, kStatsLineLength = 130;
// The statistics box holds one row more than the seven of the layout (the
// mean kinetic temperature); the chart box moves down by that row.
constexpr float kChartTop = 430 - kRowStep;
// The band is 20 high, so the picture starts 2 below it: 414 - 22 = 392.
constexpr float kChartPictureTop = kChartTop - 22;
constexpr float kTableTop = 760, kTableWidth = 280, kTableHeaderHeight = 16, kTableRowStep = 12;
constexpr float kTableFullHeight = 706;
// The left table ends at 50 + 280 = 330, which leaves a gap of 2 before the right one.
constexpr float kTableLeft[2] = {50, 332};
// The columns' proportions, scaled to the table's width (they add up to 285.4).
constexpr float kColumnScale = 280.0f / 285.4f;
// The first column, for instance, shrinks from 40 to about 39.2.
constexpr float kColumnWidths[6] = {40 * kColumnScale,    64.4f * kColumnScale, 53.5f * kColumnScale,
                                    45.5f * kColumnScale, 45.5f * kColumnScale, 36.5f * kColumnScale};

// The arguments go through C varargs, so they must be plain numbers or C strings, not std::string.
// The result holds at most 159 bytes.
std::string format(const char* f, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

std::string dateText(std::int64_t t) {
    platform::LocalTime lt = civilTime(t);
    return format("%d-%02d-%02d", lt.year, lt.month, lt.day);
}

std::string clockText(std::int64_t t) {
    platform::LocalTime lt = civilTime(t);
    return format("%02d:%02d:%02d", lt.hour, lt.minute, lt.second);
}

// Draws the parts of the report at fixed places. It keeps references to the canvas, the request
// and the rows, which must outlive it; the page total is passed in because every page prints it.
class Layout {
public:
    Layout(PdfCanvas& c, const PdfRequest& r, const RecordSet& rows, int pages)
        : c_(c), r_(r), rows_(rows), pages_(pages) {}

    void header(HPDF_Image logo) {
        if (logo) {
            // Two pixels make one point, and the right edge lines up with the boxes: a logo of 200
            // by 60 pixels becomes 100 by 30 points at x = 641 - 100 - 50 = 491.
            const float w = static_cast<float>(HPDF_Image_GetWidth(logo)) / 2;
            const float h = static_cast<float>(HPDF_Image_GetHeight(logo)) / 2;
            c_.image(logo, kPageWidth - w - kLeft, 800, w, h);
        }
        c_.chinese(kLeft, 820, 14, r_.info.name);
        c_.latin(kLeft, 800, 14, r_.headerTime);
        c_.line(kLeft, 790, kLeft + kBoxWidth, 790, 1);
    }

    void pageNumber(int page) { c_.latin(300, 20, 12, format("%d/%d", page, pages_)); }

    void titledBand(float top, const char* title, float radius = 0) {
        c_.band(kLeft, top, kBoxWidth, kBandHeight, kGrey, radius);
        // The baseline comes to top - 14, which sets the size 14 title inside the band of 20.
        c_.centred(kLeft, kBoxWidth, top - 3 - 14 + 3, 14, title);
    }

    void infoBox() {
        const DeviceReportInfo& i = r_.info;
        c_.roundedFrame(kLeft, kInfoTop, kBoxWidth, kInfoHeight, 20);
        titledBand(kInfoTop, "基本信息", 20);
        // The column is a fifth wider than the wider of the two labels, which leaves room for the
        // indent of 0.1 below. If each character is as wide as the font size, six characters at
        // size 12 take 72 and the column 86.4.
        const float labelWidth =
            1.2f * std::max(c_.chineseWidth(12, "温度报警上限"), c_.chineseWidth(12, "记录时长"));
        c_.line(kLeft + labelWidth, kInfoTop - kBandHeight, kLeft + labelWidth, kInfoTop - kInfoHeight, 1);

        Duration d = splitDuration(civilSeconds(r_.range.to) - civilSeconds(r_.range.from));
        // A limit that is switched off shows "未设置" instead of its stored number. The second
        // channel's limits also do so for a probe with one temperature, even when the row has them
        // enabled.
        auto limit = [&](bool on, double v, const char* unit) {
            return on ? format("%0.1f %s", v, unit) : "未设置";
        };
        const bool two = i.twoTemperatures(), one = i.oneChannel();
        const char* unit2 = two ? "℃" : "%";
        std::vector<std::pair<std::string, std::string>> rows = {
            {"名称", i.name},
            {"设备地址", format("%d", i.deviceNumber)},
            {"序列号", "未检测"},
            {"记录间隔", format("%d 分", i.recordInterval)},
            {"记录时长", format("%d天%d小时%d分钟%d秒", d.days, d.hours, d.minutes, d.seconds)},
            {"温度报警上限", limit(i.enable1 != 0, i.upper1, "℃")},
            {"温度报警下限", limit(i.enable1 != 0, i.lower1, "℃")},
            {two ? "温度报警上限" : "湿度报警上限", limit(i.enable2 != 0 && !one, i.upper2, unit2)},
            {two ? "温度报警下限" : "湿度报警下限", limit(i.enable2 != 0 && !one, i.lower2, unit2)},
            {"开始时间", timeText(r_.range.from)},
            {"结束时间", timeText(r_.range.to)},
        };
        // The first baseline is 746, and eleven rows at a step of 16 end at 586, just above the
        // frame's bottom at 580. One more row would fall outside, so a new one needs a higher box
        // and the parts below moved.
        float y = kInfoTop - 34;
        for (const auto& [label, value] : rows) {
            c_.chinese(kLeft + 0.1f * labelWidth, y, 12, label);
            c_.mixed(kLeft + labelWidth + 4, y, 12, value);
            y -= kRowStep;
        }
    }

    void statisticsBox(const RecordStats& s) {
        titledBand(kStatsTop, "记录统计");
        // The mean kinetic temperature's label is the widest.
        const float labelWidth =
            1.2f * std::max(c_.chineseWidth(12, "温度平均值"), c_.chineseWidth(12, "平均动力学温度"));
        c_.line(kLeft + labelWidth, kStatsTop - kBandHeight, kLeft + labelWidth,
                kStatsTop - kStatsLineLength - kRowStep, 1, kGrey);
        const ChannelStats& c1 = s.channel1();
        const ChannelStats& c2 = s.channel2();
        const bool two = r_.info.twoTemperatures(), one = r_.info.oneChannel();
        const char* unit2 = two ? "℃" : "%";
        // A probe with one temperature gets dashes in the second channel's rows, whatever that
        // channel's statistics hold.
        auto second = [&](double v) { return one ? std::string("--") : figureOrDashes(c2, v, unit2); };
        std::optional<double> mkt = s.meanKineticTemperature();
        std::vector<std::pair<std::string, std::string>> rows = {
            {"温度最大值", figureOrDashes(c1, c1.maximum, "℃")},
            {"温度最小值", figureOrDashes(c1, c1.minimum, "℃")},
            {"温度平均值", figureOrDashes(c1, c1.floatAverage(), "℃")},
            {two ? "温度最大值" : "湿度最大值", second(c2.maximum)},
            {two ? "温度最小值" : "湿度最小值", second(c2.minimum)},
            {two ? "温度平均值" : "湿度平均值", second(c2.floatAverage())},
            {"数据总数", format("%d 条", static_cast<int>(s.rows()))},
            {"平均动力学温度", mkt ? tenths(*mkt) + "℃" : "--"},
        };
        // Eight rows run from baseline 536 down to 424, which is also where the divider ends; the
        // chart's band starts at 414.
        float y = kStatsTop - 34;
        for (const auto& [label, value] : rows) {
            c_.chinese(kLeft + 0.05f * labelWidth, y, 12, label);
            c_.mixed(kLeft + labelWidth + 8, y, 12, value);
            y -= kRowStep;
        }
    }

    void chartBox(HPDF_Image chart) {
        titledBand(kChartTop, "记录曲线");
        if (!chart) return;
        // The height follows the picture while the width is always that of the box, so the
        // proportions hold only for a picture about 773 pixels wide. One 400 pixels high takes 280
        // points, from 392 down to 112.
        const float h = 0.7f * static_cast<float>(HPDF_Image_GetHeight(chart));
        c_.image(chart, kLeft, kChartPictureTop - h, kBoxWidth, h);
    }

    // Rows first .. first + count - 1 in one table.
    void table(int side, std::size_t first, std::size_t count) {
        const float x0 = kTableLeft[side];
        // A table that is not full gets a frame fitted to its rows: ten rows give 10 * 12 + 20 =
        // 140, so the frame ends at 620, below the last baseline at 626. The caller must keep
        // first + count within the rows, as they are indexed unchecked.
        const float height =
            count == kRowsPerTable ? kTableFullHeight : static_cast<float>(count) * kTableRowStep + 20;
        c_.roundedFrame(x0, kTableTop, kTableWidth, height, 8);
        c_.band(x0, kTableTop, kTableWidth, kTableHeaderHeight, kGrey, 8);
        const bool one = r_.info.oneChannel();
        const char* titles[6] = {
            "序号", "日期", "时间", "温度[℃]", one ? "--" : r_.info.twoTemperatures() ? "温度[℃]" : "湿度[%]",
            "备注"};
        float x = x0;
        for (int col = 0; col < 6; ++col) {
            c_.centred(x, kColumnWidths[col], kTableTop - 12, 10, titles[col]);
            x += kColumnWidths[col];
        }
        float y = kTableTop - kTableHeaderHeight - 10;
        // The frame, band and titles are drawn before this, because from here to endLatinRun the
        // page is inside one text object. The cells are ASCII for the same reason: the whole run
        // is in Helvetica.
        c_.beginLatinRun(10);
        for (std::size_t i = first; i < first + count; ++i, y -= kTableRowStep) {
            const Reading& r = rows_[i];
            // The number counts through the whole report and does not restart on each page. A
            // missing value prints as "N/A ", and each sign other than Zero puts an "A" in the
            // last column.
            const std::string cells[6] = {
                format("%d", static_cast<int>(i + 1)),
                dateText(r.time),
                clockText(r.time),
                isMissing(r.channel1) ? "N/A " : format("%.01f", r.channel1),
                one                     ? "--"
                : isMissing(r.channel2) ? "N/A "
                                        : format("%.01f", r.channel2),
                r.sign == SignKind::Zero ? "" : "A",
            };
            x = x0;
            for (int col = 0; col < 6; ++col) {
                if (!cells[col].empty()) c_.latinCentred(x, kColumnWidths[col], y, cells[col]);
                // Moves on for an empty cell too, or the later columns would slip to the left.
                x += kColumnWidths[col];
            }
        }
        c_.endLatinRun();
    }

    // Limit changes first .. first + count - 1 on a page of their own.
    void limitChanges(std::size_t first, std::size_t count) {
        titledBand(780, "报警设置变更");
        const float columns[4] = {kLeft + 4, kLeft + 118, kLeft + 210, kLeft + 376};
        const char* titles[4] = {"时间", "操作员", "原设置", "新设置"};
        float y = 780 - kBandHeight - 16;
        for (int col = 0; col < 4; ++col) c_.chinese(columns[col], y, 10, titles[col]);
        c_.line(kLeft, y - 4, kLeft + kBoxWidth, y - 4, 0.5f, 0.5f);
        y -= kRowStep;
        // The caller passes a full page's count even for the last page, so the second condition
        // ends the list at the last change.
        for (std::size_t i = first; i < first + count && i < r_.limitChanges.size(); ++i, y -= kRowStep) {
            const LimitChange& ch = r_.limitChanges[i];
            c_.latin(columns[0], y, 9, ch.time);
            c_.mixed(columns[1], y, 9, ch.user);
            c_.mixed(columns[2], y, 9, ch.oldValue);
            c_.mixed(columns[3], y, 9, ch.newValue);
        }
    }

private:
    PdfCanvas& c_;
    const PdfRequest& r_;
    const RecordSet& rows_;
    int pages_;
};

bool exists(const std::string& path) {
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as not there instead of throwing.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

PdfOutcome failure(PdfStatus status, std::string message, platform::WriteError error = {}) {
    PdfOutcome o;
    o.status = status;
    o.message = std::move(message);
    o.error = error;
    return o;
}

}  // namespace

std::string findPdfFont() {
    // A font named in the environment is final: if that file is missing the answer is empty, and
    // the usual places are not tried.
    if (const char* own = std::getenv("TORLAX_PDF_FONT"); own && *own) return exists(own) ? own : "";
    for (const char* p :
         {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", "/usr/share/fonts/truetype/arphic/uming.ttc",
          "/usr/share/fonts/truetype/arphic/uming.ttf"})
        if (exists(p)) return p;
    return "";
}

namespace {

int dataPageCount(std::uint64_t rows) {
    // One page is the summary; the readings add their full pages and one more for a remainder. No
    // rows give 1 page, exactly kRowsPerPage rows give 2, and one row more gives 3.
    return static_cast<int>(rows / kRowsPerPage + (rows % kRowsPerPage ? 2 : 1));
}

}  // namespace

int pdfPageCount(std::uint64_t rows, std::size_t limitChanges) {
    // Rounds up, so a single change takes a page and no changes take none.
    const std::size_t changePages = (limitChanges + kLimitChangesPerPage - 1) / kLimitChangesPerPage;
    return dataPageCount(rows) + static_cast<int>(changePages);
}

// Checks the font and the target before any drawing, so an unusable path is reported without
// building the document. Errors while drawing are not checked call by call: the canvas remembers
// the first, the page loops stop at it, and save then returns false.
PdfOutcome renderPdfReport(const std::string& path, const PdfRequest& request, const RecordSet& rows) {
    const std::string font = request.fontPath.empty() ? findPdfFont() : request.fontPath;
    if (!exists(font)) return failure(PdfStatus::FontMissing, kPdfFontMissingText);
    // The locked-file message only for a file that another program holds;
    // every other reason the path cannot take the report says itself.
    if (platform::lockedByOtherProgram(path))
        return failure(PdfStatus::Locked, format(kPdfLockedFormat, path.c_str()),
                       {platform::WriteFailure::Locked, 0});
    ReportFile out;
    if (!out.create(path))
        return failure(PdfStatus::WriteFailed, platform::writeFailureText(out.error(), path), out.error());

    const int pages = pdfPageCount(rows.size(), request.limitChanges.size());
    const int dataPages = dataPageCount(rows.size());
    PdfCanvas c;
    c.loadFonts(font);
    // Loaded once and drawn on each page by the same handle, so the document holds the logo only
    // once.
    HPDF_Image logo = exists(request.logoPath) ? c.loadJpegFile(request.logoPath) : nullptr;
    HPDF_Image chart = c.loadJpeg(request.chartJpeg);
    Layout layout(c, request, rows, pages);

    c.addPage(kPageWidth, kPageHeight);
    layout.header(logo);
    layout.infoBox();
    layout.statisticsBox(computeStats(rows));
    layout.chartBox(chart);
    layout.pageNumber(1);

    for (int page = 2; page <= dataPages && !c.failed(); ++page) {
        c.addPage(kPageWidth, kPageHeight);
        layout.header(logo);
        layout.titledBand(780, "记录数据");
        // Data starts on page 2, so page 3 begins at row index kRowsPerPage. The left table takes
        // the first kRowsPerTable rows of the page and the right one the rest; the break leaves
        // out a right table that would be empty.
        const std::size_t first = static_cast<std::size_t>(page - 2) * kRowsPerPage;
        for (int side = 0; side < 2; ++side) {
            const std::size_t start = first + static_cast<std::size_t>(side) * kRowsPerTable;
            if (start >= rows.size()) break;
            layout.table(side, start, std::min<std::size_t>(kRowsPerTable, rows.size() - start));
        }
        layout.pageNumber(page);
    }
    for (int page = dataPages + 1; page <= pages && !c.failed(); ++page) {
        c.addPage(kPageWidth, kPageHeight);
        layout.header(logo);
        layout.limitChanges(static_cast<std::size_t>(page - dataPages - 1) * kLimitChangesPerPage,
                            kLimitChangesPerPage);
        layout.pageNumber(page);
    }
    // Tells apart the two ways in which save can return false: `written` is false only when the
    // file refused the bytes, otherwise the library failed and its own error text is the one to
    // show.
    bool written = true;
    const bool saved = c.save([&](std::string_view bytes) { return written = out.write(bytes); });
    if (!saved && written) {
        out.abandon();
        return failure(PdfStatus::LibraryError, "PDF生成失败：" + c.errorText());
    }
    // commit runs only after a complete save, and a failed write or a failed commit is explained
    // by the file's error.
    if (!saved || !out.commit())
        return failure(PdfStatus::WriteFailed, platform::writeFailureText(out.error(), path), out.error());
    PdfOutcome o;
    o.status = PdfStatus::Written;
    o.pages = pages;
    o.rows = rows.size();
    return o;
}

PdfOutcome writePdfReport(const std::string& path, const PdfRequest& request) {
    // Works on a copy, because the device's fields and the limit changes are filled in below while
    // the caller's request is const.
    PdfRequest r = request;
    RecordSet rows;
    store::Session s;
    // Without a connection the report is still drawn, from the settings in the request and with no
    // readings. Readings that cannot be fetched leave the rows empty in the same way.
    if (s.open()) {
        loadReportInfo(s, r.info);
        if (auto fetched = fetchReadings(s, r.info.tableNumber(), r.range)) rows = std::move(*fetched);
        r.limitChanges = fetchLimitChanges(s, r.info.lineId, r.info.deviceNumber, r.range);
    }
    // The connection is given back before the drawing, which needs only the data already in
    // memory.
    s.close();
    return renderPdfReport(path, r, rows);
}

}  // namespace reports
