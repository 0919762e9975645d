#include "realtime_report.h"

#include "acquisition/channel_labels.h"

#include "reports/record_set.h"
#include "store/sql_text.h"

#include "platform/clock.h"

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>

#include <cstdio>

namespace maintenance {

namespace {

// The report's units: the layout below is in these.
constexpr double kUnitsWide = 4960, kUnitsHigh = 7016;  // A4 at 600 dots an inch
constexpr int kTableLeft = 75, kTableRight = 4725, kTableTop = 923;
constexpr int kRowPitch = 205;

QString q(const std::string& s) { return QString::fromStdString(s); }

void drawPage(QPainter& p, const RealtimeReport& r, int page, int horz, int vert) {
    const int bottom = static_cast<int>(vert - 512.5);
    QPen pen(Qt::black, 3);
    p.setPen(pen);
    QFont bold(QStringLiteral("Noto Sans CJK SC"));
    bold.setStyleHint(QFont::SansSerif);
    bold.setPixelSize(140);
    bold.setBold(true);
    QFont normal = bold;
    normal.setPixelSize(80);
    normal.setBold(false);
    // Texts are placed by their top edge, as the layout gives it.
    auto text = [&](int x, int y, const std::string& s) {
        QFontMetrics m(p.font());
        p.drawText(x, y + m.ascent(), q(s));
    };
    p.setFont(bold);
    text(horz / 2 - 450, 307, kReportTitle);
    p.setFont(normal);
    text(150, 717, "单位: " + r.company);
    const std::string when = store::formatDateTime(platform::toLocalTime(r.time));
    text(horz / 2, 717, "打印时间: " + when);
    text(horz - 900, 717, kPrinterLabel + r.printer);
    p.drawRect(kTableLeft, kTableTop, kTableRight - kTableLeft, bottom - kTableTop);
    const struct {
        int x;
        const char* title;
    } columns[] = {{150, "设备名称"},           {1050, "采集时间"},    {2100, "温度(℃)"},
                   {2550, kSecondChannelTitle}, {3000, "温度范围(℃)"}, {3600, kSecondRangeTitle},
                   {4200, "设备状态"}};
    for (const auto& c : columns) text(c.x, 1025, c.title);
    for (int x : {975, 2025, 2475, 2925, 3525, 4125}) p.drawLine(x, kTableTop, x, bottom);
    for (int y = 1025; y < 6150; y += kRowPitch) {
        const int line = static_cast<int>(y + 153.75);
        p.drawLine(kTableLeft, line, kTableRight, line);
    }
    char number[32];
    std::snprintf(number, sizeof number, "%d/%d", page, r.pageCount());
    text(horz / 2 - 150, vert - 410, number);

    const std::size_t first = static_cast<std::size_t>(page - 1) * kReportRowsPerPage;
    for (std::size_t i = first; i < r.rows.size() && i < first + kReportRowsPerPage; ++i) {
        const ReportRow& row = r.rows[i];
        const int y = 1230 + static_cast<int>(i - first) * kRowPitch;
        text(150, y, row.name);
        // Each device's values with the time they were read, not the print time.
        if (row.readTime == 0) {
            text(1050, y, kNotReadText);
        } else {
            text(1050, y, store::formatDateTime(platform::toLocalTime(row.readTime)));
            text(2100, y, valueText(row.value1));
            text(2550, y, secondValueText(row.value2, row.probeType));
        }
        text(3000, y, rangeText(row.lower1, row.upper1));
        if (acquisition::channelKind(row.probeType, 2) != acquisition::ChannelKind::None)
            text(3600, y, rangeText(row.lower2, row.upper2));
        text(4200, y, statusText(row.status));
    }
}

}  // namespace

std::vector<ReportRow> reportRows(const acquisition::LineTableData& table) {
    std::vector<ReportRow> rows;
    table.forEachDevice([&](const acquisition::LineSlot& l, const acquisition::DeviceSlot& d) {
        if (l.lineId == 0) return;
        ReportRow r;
        r.name = d.deviceName;
        r.value1 = d.value1;
        r.value2 = d.value2;
        r.status = static_cast<int>(d.status);
        r.probeType = d.probeType;
        r.readTime = static_cast<std::time_t>(d.lastReadTime);
        if (d.enable1) r.lower1 = d.lower1, r.upper1 = d.upper1;
        if (d.enable2) r.lower2 = d.lower2, r.upper2 = d.upper2;
        rows.push_back(std::move(r));
    });
    return rows;
}

std::string valueText(float v) {
    if (reports::isMissing(v)) return "N/A";
    char b[32];
    std::snprintf(b, sizeof b, "%0.1f", static_cast<double>(v));
    return b;
}

std::string secondValueText(float v, int probeType) {
    const acquisition::ChannelKind kind = acquisition::channelKind(probeType, 2);
    if (kind == acquisition::ChannelKind::None) return {};
    if (reports::isMissing(v)) return "N/A";
    return valueText(v) + acquisition::channelUnit(kind);
}

std::string rangeText(float lower, float upper) {
    char b[64];
    std::snprintf(b, sizeof b, "%0.1f～%0.1f", static_cast<double>(lower), static_cast<double>(upper));
    return b;
}

std::string statusText(int status) {
    switch (status) {
        case 0: return "维修";
        case 1: return "正常";
        case 2: return "报警";
        case 3: return "正常";
        default: return "未知";
    }
}

bool printRealtimeReport(const RealtimeReport& report, QPagedPaintDevice& device) {
    QPainter p;
    if (!p.begin(&device)) return false;
    // The layout's units onto the page, whatever the device's resolution.
    const double sx = device.width() / kUnitsWide, sy = device.height() / kUnitsHigh;
    p.scale(sx, sy);
    const int horz = static_cast<int>(kUnitsWide), vert = static_cast<int>(kUnitsHigh);
    for (int page = 1; page <= report.pageCount(); ++page) {
        if (page > 1 && !device.newPage()) {
            p.end();
            return false;
        }
        drawPage(p, report, page, horz, vert);
    }
    return p.end();
}

}  // namespace maintenance
