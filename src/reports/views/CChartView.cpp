/*
 * Shows up to two channels of readings as line series in a Qt chart, with dashed limit lines, a
 * cursor line and a hover text. New data, zooming and resizing all end in refresh(), which
 * rebuilds the points, labels and limits for the window x0_ to x1_. That function sets refreshing_
 * while it changes the axes, so that their signals do not start another refresh. The free
 * functions at the end draw the same view without showing it and encode the picture or write it to
 * a file.
 */
#include "CChartView.h"

#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cerrno>

namespace reports {

namespace {

// Room a time label takes on the bottom axis.
constexpr int kLabelPixels = 110;
// One wheel step in keeps 80% of the window and one step out widens it by 1 / 0.8 = 1.25, so the
// two cancel out unless a zoom limit intervenes.
constexpr double kWheelStep = 0.8;
const QColor kColours[2] = {Qt::red, QColor(0, 160, 0)};
const QColor kGrid(225, 225, 225);

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Built with its chart: a chart set later leaves the view's default one to
// whoever replaced it.
CChartView::CChartView(QWidget* parent) : QChartView(new QChart, parent) {
    setObjectName(QString::number(ids::CChartView::kChart));
    chart_ = chart();
    chart_->setTitle(QString());
    chart_->setBackgroundBrush(Qt::white);
    chart_->setBackgroundRoundness(0);
    chart_->setMargins(QMargins(8, 8, 24, 8));
    chart_->legend()->setAlignment(Qt::AlignTop);
    setRenderHint(QPainter::Antialiasing, false);
    setFrameShape(QFrame::Box);
    setRubberBand(QChartView::HorizontalRubberBand);
    // Without tracking, Qt reports mouse moves only while a button is held, and the hover text
    // would not follow the pointer.
    setMouseTracking(true);

    axisX_ = new QCategoryAxis(chart_);
    axisX_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX_->setTitleText(QString::fromUtf8(kBottomAxisTitle));
    axisX_->setGridLinePen(QPen(kGrid, 1));
    axisY_ = new QValueAxis(chart_);
    axisY_->setRange(kAxisMin, kAxisMax);
    axisY_->setGridLinePen(QPen(kGrid, 1));
    axisY_->setTitleText(q(valueAxisTitle(0)));
    // The axes must belong to the chart before the series created below can be attached to them.
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
    for (int channel = 0; channel < 2; ++channel) {
        // The first stretch of each channel exists from here on: it carries the channel's legend
        // entry, and that of channel 0 is also the reference for converting between pixels and
        // axis values.
        stretch(channel, 0);
        for (int bound = 0; bound < 2; ++bound) {
            auto* line = new QLineSeries(chart_);
            line->setPen(QPen(kColours[channel], 1, Qt::DashLine));
            chart_->addSeries(line);
            line->attachAxis(axisX_);
            line->attachAxis(axisY_);
            hideFromLegend(line);
            limits_[channel][bound] = line;
        }
    }
    stretches_[0][0]->setName(QString::fromUtf8(kSeries0Title));
    stretches_[1][0]->setName(QString::fromUtf8(series1Title(0)));
    // Zooming of any kind moves the bottom axis only; the left one keeps the
    // range chosen for it.
    connect(axisX_, &QValueAxis::rangeChanged, this, [this](qreal lo, qreal hi) {
        // A range set by refresh() itself is ignored here. One from the rubber band goes through
        // zoomTo(), which brings it back within the limits of the data.
        if (refreshing_) return;
        zoomTo(lo, hi);
    });
    connect(axisY_, &QValueAxis::rangeChanged, this, [this] {
        // Puts the left axis back when a zoom has moved it.
        if (!refreshing_) placeValueRange();
    });
    // The points and ticks depend on the plot's width, which the chart's
    // layout settles only after a resize.
    connect(chart_, &QChart::plotAreaChanged, this, [this](const QRectF& plot) {
        // Only a change of the width in whole pixels matters; a change of height alone leaves the
        // points as they are.
        if (!refreshing_ && static_cast<int>(plot.width()) != refreshedWidth_) refresh();
    });

    // As children of the chart, the line and the text use chart coordinates, the same that
    // mapToPosition() returns. Their z values put them above the curves, with the text above the
    // line.
    cursorLine_ = new QGraphicsLineItem(chart_);
    cursorLine_->setPen(QPen(QColor(0, 0, 160), 1));
    cursorLine_->setZValue(10);
    cursorLine_->hide();
    hover_ = new QGraphicsSimpleTextItem(chart_);
    hover_->setZValue(11);
    // Must come last, since it reaches placeCursor(), which uses the two items just created.
    refresh();
}

// Returns the series for one unbroken piece of a channel's curve, creating series up to that index
// as needed. The pool never shrinks; series no longer used are emptied by fillSeries() and kept
// for later.
QLineSeries* CChartView::stretch(int channel, std::size_t index) {
    auto& pool = stretches_[channel];
    while (pool.size() <= index) {
        auto* s = new QLineSeries(chart_);
        s->setPen(QPen(kColours[channel], 1));
        s->setPointsVisible(false);
        chart_->addSeries(s);
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
        // The series must already be in the chart, as its legend marker does not exist before.
        // Only the first of a channel keeps its marker, so a curve in several pieces has one
        // entry.
        if (!pool.empty()) hideFromLegend(s);
        pool.push_back(s);
    }
    return pool[index];
}

void CChartView::hideFromLegend(QLineSeries* s) {
    for (QLegendMarker* m : chart_->legend()->markers(s)) m->setVisible(false);
}

void CChartView::clearSeries() { setData(ChartData()); }

void CChartView::setData(ChartData data) {
    data_ = std::move(data);
    stretches_[1][0]->setName(QString::fromUtf8(series1Title(data_.probeType())));
    // No legend entry for a channel the device does not have.
    for (QLegendMarker* m : chart_->legend()->markers(stretches_[1][0])) m->setVisible(data_.hasSeries1());
    axisY_->setTitleText(q(valueAxisTitle(data_.probeType())));
    // The cursor is an index into the previous data and means nothing in the new.
    cursor_ = -1;
    hover_->setText(QString());
    cursorLine_->hide();
    resetZoom();
}

void CChartView::setAutoRange(bool on) {
    autoRange_ = on;
    refresh();
}

double CChartView::valueMin() const { return axisY_->min(); }
double CChartView::valueMax() const { return axisY_->max(); }

// Joins the pieces in use as they are now drawn, so the result depends on the zoom; the breaks
// between them are lost.
QList<QPointF> CChartView::seriesPoints(int channel) const {
    QList<QPointF> all;
    for (std::size_t i = 0; i < stretchesUsed_[channel]; ++i) all.append(stretches_[channel][i]->points());
    return all;
}

int CChartView::stretchCount(int channel) const { return static_cast<int>(stretchesUsed_[channel]); }

QString CChartView::bottomAxisTitle() const { return axisX_->titleText(); }

void CChartView::resetZoom() { zoomTo(data_.fullMin(), data_.fullMax()); }

void CChartView::zoomTo(double x0, double x1) {
    if (x1 < x0) std::swap(x0, x1);
    const double lo = data_.fullMin(), hi = data_.fullMax();
    // The inner min keeps the clamp's lower bound from exceeding its upper one when all the data
    // spans less than kMinZoomSpan.
    const double span = std::clamp(x1 - x0, std::min(kMinZoomSpan, hi - lo), hi - lo);
    // A window reaching past an end is moved, not cut: with data from 0 to 100 and a smallest span
    // below 30, asking for 90 to 120 shows 70 to 100.
    x0 = std::clamp(x0, lo, hi - span);
    x0_ = x0;
    x1_ = x0 + span;
    refresh();
}

// Splits the points wherever breakBefore is set and gives each piece a series of its own, since
// one line series would draw across the gap. Five points with a break before the fourth become
// pieces of three and two.
void CChartView::fillSeries(int channel, const std::vector<ChartPoint>& points) {
    std::vector<QList<QPointF>> pieces;
    for (const ChartPoint& p : points) {
        if (pieces.empty() || p.breakBefore) pieces.emplace_back();
        pieces.back().append(QPointF(p.x, p.y));
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) stretch(channel, i)->replace(pieces[i]);
    // stretchesUsed_ still holds the previous count here, so this empties exactly the series that
    // the new points no longer need.
    for (std::size_t i = pieces.size(); i < stretchesUsed_[channel]; ++i) stretches_[channel][i]->clear();
    stretchesUsed_[channel] = pieces.size();
}

void CChartView::refresh() {
    refreshing_ = true;
    const int width = std::max(1, static_cast<int>(chart_->plotArea().width()));
    // Remembered so that the plotAreaChanged handler can tell whether the layout has since settled
    // on another width.
    refreshedWidth_ = width;
    for (int i = 0; i < 2; ++i) fillSeries(i, data_.points(i, x0_, x1_, width));
    // Labels have to be unique on a category axis, so the old ones go before the new ones are
    // appended.
    for (const QString& label : axisX_->categoriesLabels()) axisX_->remove(label);
    // The first category begins left of the window, which leaves room for a label exactly at x0_.
    axisX_->setStartValue(x0_ - 1);
    // A plot 880 pixels wide asks for 880 / 110 = 8 labels, a very narrow one still for 2.
    for (const AxisLabel& l : data_.axisLabels(x0_, x1_, std::max(2, width / kLabelPixels)))
        axisX_->append(q(l.text), l.x);
    const std::string day = data_.axisDate(x0_, x1_);
    axisX_->setTitleText(QString::fromUtf8(kBottomAxisTitle) + (day.empty() ? QString() : "  " + q(day)));
    axisX_->setRange(x0_, x1_);
    placeLimits();
    placeValueRange();
    refreshing_ = false;
    // Follows the axis changes because the cursor's pixel position is computed from the new range.
    placeCursor();
}

// Limit lines span just the visible window and so are laid again at each refresh. Without data
// they are cleared, and those of the second channel also when the device lacks it.
void CChartView::placeLimits() {
    const ChartDevice& d = data_.device();
    const bool on[2] = {d.limits1 && data_.size() > 0, d.limits2 && data_.size() > 0 && data_.hasSeries1()};
    const double bounds[2][2] = {{d.lower1, d.upper1}, {d.lower2, d.upper2}};
    for (int channel = 0; channel < 2; ++channel) {
        for (int bound = 0; bound < 2; ++bound) {
            QLineSeries* line = limits_[channel][bound];
            if (!on[channel]) {
                line->clear();
                continue;
            }
            const double y = bounds[channel][bound];
            line->replace(QList<QPointF>{{x0_, y}, {x1_, y}});
        }
    }
}

void CChartView::placeValueRange() {
    // This runs both inside refresh() and alone from the axis signal. Restoring the earlier value,
    // not plain false, keeps the guard up for the rest of a surrounding refresh().
    const bool was = refreshing_;
    refreshing_ = true;
    // Without automatic range, or when nothing can be fitted, the fixed range kAxisMin to kAxisMax
    // applies.
    std::optional<ValueRange> fitted = autoRange_ ? data_.fittedRange(x0_, x1_) : std::nullopt;
    if (fitted) {
        const ValueTicks t = niceTicks(*fitted);
        axisY_->setRange(t.min, t.max);
        // Steps below 1, such as 0.5, need a decimal, or neighbouring ticks would show the same
        // number.
        axisY_->setLabelFormat(t.step < 1 ? QStringLiteral("%.1f") : QStringLiteral("%d"));
        axisY_->setTickType(QValueAxis::TicksDynamic);
        axisY_->setTickAnchor(0);
        axisY_->setTickInterval(t.step);
    } else {
        axisY_->setRange(kAxisMin, kAxisMax);
        axisY_->setLabelFormat(QStringLiteral("%d"));
        axisY_->setTickType(QValueAxis::TicksDynamic);
        // Anchored at 0 with an interval of 20, ticks fall on multiples of 20 wherever the range
        // begins.
        axisY_->setTickAnchor(0);
        axisY_->setTickInterval(20);
    }
    refreshing_ = was;
}

// Goes from view to scene to chart and then to axis value. viewX is cut to whole pixels, and the y
// of 0 has no effect on the result.
double CChartView::axisValueAt(double viewX) const {
    QPointF scene = mapToScene(QPoint(static_cast<int>(viewX), 0));
    return chart_->mapToValue(chart_->mapFromScene(scene), stretches_[0][0]).x();
}

double CChartView::viewXOf(double axisValue) const {
    QPointF inChart = chart_->mapToPosition(QPointF(axisValue, 0), stretches_[0][0]);
    return mapFromScene(chart_->mapToScene(inChart)).x();
}

void CChartView::placeCursor() {
    const QRectF plot = chart_->plotArea();
    hover_->setPos(plot.left() + 8, plot.top() + 4);
    // Having no valid cursor gives a place just left of the window, so the test below hides the
    // line in that case as well as when the cursor is zoomed out of sight.
    const double at = cursor_ >= 0 && cursor_ < data_.size() ? data_.xOf(cursor_) : x0_ - 1;
    if (at < x0_ || at > x1_) {
        cursorLine_->hide();
        return;
    }
    const double x = chart_->mapToPosition(QPointF(at, 0), stretches_[0][0]).x();
    cursorLine_->setLine(x, plot.top(), x, plot.bottom());
    cursorLine_->show();
}

void CChartView::hoverAt(QPointF p) {
    long k = data_.positionAt(axisValueAt(p.x()));
    // With no reading to point at, the last text and cursor stay.
    if (k < 0) return;
    cursor_ = k;
    hover_->setText(q(data_.hoverText(k)));
    placeCursor();
}

void CChartView::pressAt(QPointF p) {
    long k = data_.positionAt(axisValueAt(p.x()));
    if (k < 0 || !onSelect_) return;
    // The callback gets the row in the list, which listRow() derives from the position in the
    // chart.
    onSelect_(data_.listRow(k));
}

QString CChartView::hoverText() const { return hover_->text(); }

void CChartView::mouseMoveEvent(QMouseEvent* e) {
    hoverAt(e->position());
    QChartView::mouseMoveEvent(e);
}

void CChartView::mousePressEvent(QMouseEvent* e) {
    // A left press both selects a reading and, through the base class, can begin a rubber band.
    if (e->button() == Qt::LeftButton) pressAt(e->position());
    QChartView::mousePressEvent(e);
}

void CChartView::mouseReleaseEvent(QMouseEvent* e) {
    // The view's own right-button zoom-out would scale the left axis too.
    if (e->button() == Qt::RightButton) {
        e->accept();
        return;
    }
    QChartView::mouseReleaseEvent(e);
}

void CChartView::mouseDoubleClickEvent(QMouseEvent* e) {
    resetZoom();
    e->accept();
}

void CChartView::wheelEvent(QWheelEvent* e) {
    const double at = axisValueAt(e->position().x());
    const double factor = e->angleDelta().y() > 0 ? kWheelStep : 1 / kWheelStep;
    // Keeps the value under the pointer in place: with a window of 0 to 100 and the pointer at 40,
    // a factor of 0.8 gives 8 to 88, where 40 is again 40% of the way. At the ends of the data
    // zoomTo() may shift this.
    zoomTo(at - (at - x0_) * factor, at + (x1_ - at) * factor);
    e->accept();
}

void CChartView::resizeEvent(QResizeEvent* e) {
    QChartView::resizeEvent(e);
    refresh();
}

QImage CChartView::picture() { return grab().toImage(); }

// Multiplies the present sizes, so calls add up: a factor of 2 applied twice gives 4.
void CChartView::scaleFonts(double factor) {
    auto scaled = [factor](QFont f) {
        f.setPointSizeF(f.pointSizeF() * factor);
        return f;
    };
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(axisX_), static_cast<QAbstractAxis*>(axisY_)}) {
        axis->setLabelsFont(scaled(axis->labelsFont()));
        axis->setTitleFont(scaled(axis->titleFont()));
    }
    chart_->legend()->setFont(scaled(chart_->legend()->font()));
    hover_->setFont(scaled(hover_->font()));
}

// Needs a running QApplication and its thread, as it builds a real widget. The order matters: the
// size is set and the layout activated before the last resetZoom(), so that points and labels are
// computed for the final plot width.
QImage renderChart(const ChartData& data, QSize size, double fontScale, bool autoRange) {
    CChartView view;
    view.setAutoRange(autoRange);
    if (fontScale != 1.0) view.scaleFonts(fontScale);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.setData(data);
    view.show();                         // nothing appears on screen
    view.chart()->layout()->activate();  // lays the chart out at the size now
    view.resetZoom();
    QImage image = view.picture();
    view.hide();
    return image;
}

std::vector<unsigned char> jpegBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // RGB32 drops the alpha channel, which JPEG cannot store.
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", 100);
    return {bytes.begin(), bytes.end()};
}

// The case of the suffix does not matter, so "chart.JPEG" gives "JPG". An empty result means that
// the format is not supported.
QByteArray pictureFormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) return "PNG";
    if (suffix == QLatin1String("bmp")) return "BMP";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return "JPG";
    return {};
}

platform::WriteError savePicture(const QImage& image, const QString& path) {
    const QByteArray format = pictureFormatOf(path);
    if (format.isEmpty()) return {platform::WriteFailure::Other, EINVAL};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel; the chart is opaque anyway.
    const QImage picture = format == "JPG" ? image.convertToFormat(QImage::Format_RGB32) : image;
    // Encoding goes to memory first, so a picture that cannot be encoded never touches the target
    // file. The quality is 95 for JPEG, and -1 leaves the others at Qt's default.
    if (!picture.save(&buffer, format.constData(), format == "JPG" ? 95 : -1))
        return {platform::WriteFailure::Other, EINVAL};
    return platform::writeWholeFile(
        path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace reports
