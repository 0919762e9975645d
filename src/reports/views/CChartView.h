// The chart of the data page (control 1035) with Qt Charts: two line series
// over the readings' times, broken where records are missing, a left axis
// fixed at −45 … 110 or fitted to the visible readings, the device's limits
// as dashed lines, ticks at round times on the bottom axis, a light grid, a
// vertical cursor on the reading under the mouse with its hover text, and
// zoom (drag a range, or the wheel; a double click or resetZoom() shows the
// whole query again). The series hold the thinned points of the visible
// range (ChartData::points), recomputed on zoom and resize; each stretch
// between two breaks is a series of its own, of which the legend names the
// first. Hover and click look at the full data.
#pragma once

#include "reports/chart_series.h"

#include "platform/output_file.h"

#include <QChartView>

#include <functional>
#include <vector>

class QChart;
class QCategoryAxis;
class QGraphicsLineItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QValueAxis;

namespace reports {

inline constexpr double kAxisMin = -45, kAxisMax = 110;
inline constexpr const char* kBottomAxisTitle = "记录曲线-----时间";
inline constexpr const char* kAutoRangeText = "自动范围";
// The narrowest zoom, in seconds.
inline constexpr double kMinZoomSpan = 600;

class CChartView : public QChartView {
public:
    explicit CChartView(QWidget* parent = nullptr);

    // Empties both series (a new query, or one whose start is after its end).
    void clearSeries();
    // The readings of a query; shows all of them.
    void setData(ChartData data);
    const ChartData& data() const { return data_; }

    void resetZoom();
    void zoomTo(double x0, double x1);
    double visibleMin() const { return x0_; }
    double visibleMax() const { return x1_; }

    // The left axis fixed at kAxisMin … kAxisMax, or fitted to the readings
    // in view.
    void setAutoRange(bool on);
    bool autoRange() const { return autoRange_; }
    double valueMin() const;
    double valueMax() const;

    // What series 0 or 1 draws: its points over all its stretches, and how
    // many stretches the breaks cut it into.
    QList<QPointF> seriesPoints(int channel) const;
    int pointCount(int channel) const { return static_cast<int>(seriesPoints(channel).size()); }
    int stretchCount(int channel) const;
    QString bottomAxisTitle() const;
    // The dashed line of a channel's lower (0) or upper (1) limit.
    const QLineSeries* limitLine(int channel, int bound) const { return limits_[channel][bound]; }
    QString hoverText() const;
    // Position of the reading under the cursor; -1 when none.
    long cursorPosition() const { return cursor_; }

    // What a mouse move and a press at a point of the view do.
    void hoverAt(QPointF viewPoint);
    void pressAt(QPointF viewPoint);
    // The axis value at a view x.
    double axisValueAt(double viewX) const;
    double viewXOf(double axisValue) const;
    // Called with the record-list row of the reading clicked.
    void setSelectHandler(std::function<void(long row)> handler) { onSelect_ = std::move(handler); }

    // The chart as a picture at its current size.
    QImage picture();
    // Every text of the chart `factor` times its size (a picture that is
    // printed smaller than it is drawn).
    void scaleFonts(double factor);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void fillSeries(int channel, const std::vector<ChartPoint>& points);
    QLineSeries* stretch(int channel, std::size_t index);
    void placeLimits();
    void placeValueRange();
    void placeCursor();
    void hideFromLegend(QLineSeries* s);

    ChartData data_;
    QChart* chart_ = nullptr;
    // Per channel, the series of its stretches; those past the ones in use
    // are empty.
    std::vector<QLineSeries*> stretches_[2];
    std::size_t stretchesUsed_[2] = {};
    // Lower and upper limit of each channel.
    QLineSeries* limits_[2][2] = {};
    QCategoryAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    QGraphicsLineItem* cursorLine_ = nullptr;
    QGraphicsSimpleTextItem* hover_ = nullptr;
    double x0_ = -30, x1_ = 30;
    long cursor_ = -1;
    bool refreshing_ = false;
    int refreshedWidth_ = 0;
    bool autoRange_ = false;
    std::function<void(long)> onSelect_;
};

// The chart picture of the PDF report: 541 points wide at two pixels a point.
inline const QSize kPdfChartSize{1082, 480};
// Its texts are drawn larger, as the picture is printed at half its size.
inline constexpr double kPdfChartFontScale = 1.6;

// The chart of `data` over its whole range drawn at a size, without a
// window: the PDF report's picture and "TORLAX --export chart".
QImage renderChart(const ChartData& data, QSize size, double fontScale = 1.0, bool autoRange = false);
// JPEG bytes of a picture at quality 100 (the PDF's chart).
std::vector<unsigned char> jpegBytes(const QImage& image);
// The picture format a file name asks for by its extension: "PNG" for .png,
// "BMP" for .bmp, "JPG" for .jpg or .jpeg (any case); empty for any other.
QByteArray pictureFormatOf(const QString& path);
// Encodes the picture in the format of its extension and writes it as a
// whole (platform::OutputFile); the reason when it is not written.
platform::WriteError savePicture(const QImage& image, const QString& path);

}  // namespace reports

// The chart control's resource number, its objectName.
namespace reports::ids::CChartView {

inline constexpr int kChart = 1035;

}  // namespace reports::ids::CChartView
