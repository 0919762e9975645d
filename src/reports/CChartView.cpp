/*
 * Shows two series over a zoomable bottom axis and a fixed left one, with a cursor line and a
 * hover text. Wheel, double click and rubber band all end in zoomTo, which clamps the window x0_
 * to x1_ and calls refresh to fetch points and labels for it from the data. Mouse positions are
 * mapped back to axis values to find the data position for the hover text or the selection
 * callback. renderChart puts the same widget to work off screen, and the functions after it turn
 * such an image into bytes or a file.
 */
#include "CChartView.h"

#include <QBuffer>
#include <QFileInfo>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QMouseEvent>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cerrno>

namespace reports {

namespace {

// Room a time label takes on the bottom axis.
constexpr int kLabelPixels = 170;
// One wheel step up shrinks the window to 80 percent, one step down divides by 0.8 and widens it
// to 125 percent, so the two cancel out away from the limits.
constexpr double kWheelStep = 0.8;

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Built with its chart: a chart set later leaves the view's default one to
// whoever replaced it.
CChartView::CChartView(QWidget* parent) : QChartView(new QChart, parent) {
    setObjectName(QStringLiteral("1035"));
    chart_ = chart();
    chart_->setTitle(QString());
    chart_->setBackgroundBrush(Qt::white);
    chart_->setBackgroundRoundness(0);
    chart_->setMargins(QMargins(8, 8, 24, 8));
    chart_->legend()->setAlignment(Qt::AlignTop);
    setRenderHint(QPainter::Antialiasing, false);
    setFrameShape(QFrame::Box);
    setRubberBand(QChartView::HorizontalRubberBand);
    setMouseTracking(true);

    const QColor colours[2] = {Qt::red, QColor(0, 160, 0)};
    for (int i = 0; i < 2; ++i) {
        series_[i] = new QLineSeries(chart_);
        series_[i]->setPen(QPen(colours[i], 1));
        series_[i]->setPointsVisible(false);
        chart_->addSeries(series_[i]);
    }
    series_[0]->setName(QString::fromUtf8(kSeries0Title));
    series_[1]->setName(QString::fromUtf8(series1Title(0)));

    axisX_ = new QCategoryAxis(chart_);
    // By default a category axis centres a label within its category; here each label must stand
    // at its exact position.
    axisX_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX_->setTitleText(QString::fromUtf8(kBottomAxisTitle));
    axisX_->setGridLineVisible(false);
    axisY_ = new QValueAxis(chart_);
    axisY_->setRange(kAxisMin, kAxisMax);
    axisY_->setGridLineVisible(false);
    axisY_->setLabelFormat(QStringLiteral("%d"));
    // Ticks are anchored at 0 and 20 apart, so they fall on multiples of 20 whatever the axis
    // limits are.
    axisY_->setTickType(QValueAxis::TicksDynamic);
    axisY_->setTickAnchor(0);
    axisY_->setTickInterval(20);
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
    // The axes must already belong to the chart before a series can be attached to them.
    for (QLineSeries* s : series_) {
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
    }
    // Zooming of any kind moves the bottom axis only; the left one stays fixed.
    connect(axisX_, &QValueAxis::rangeChanged, this, [this](qreal lo, qreal hi) {
        // refresh sets the range itself; without this test its signal would lead back into zoomTo
        // and refresh.
        if (refreshing_) return;
        zoomTo(lo, hi);
    });
    connect(axisY_, &QValueAxis::rangeChanged, this, [this](qreal lo, qreal hi) {
        // Putting the range back raises the signal again, but then with the fixed limits, so it
        // stops there.
        if (lo != kAxisMin || hi != kAxisMax) axisY_->setRange(kAxisMin, kAxisMax);
    });

    cursorLine_ = new QGraphicsLineItem(chart_);
    cursorLine_->setPen(QPen(QColor(0, 0, 160), 1));
    cursorLine_->setZValue(10);
    cursorLine_->hide();
    hover_ = new QGraphicsSimpleTextItem(chart_);
    hover_->setZValue(11);
    refresh();
}

void CChartView::clearSeries() { setData(ChartData()); }

void CChartView::setData(ChartData data) {
    data_ = std::move(data);
    series_[1]->setName(QString::fromUtf8(series1Title(data_.probeType())));
    // The old cursor position refers to the data just replaced. resetZoom below then draws the new
    // data.
    cursor_ = -1;
    hover_->setText(QString());
    cursorLine_->hide();
    resetZoom();
}

void CChartView::resetZoom() { zoomTo(fullMin(), fullMax()); }

void CChartView::zoomTo(double x0, double x1) {
    if (x1 < x0) std::swap(x0, x1);
    const double lo = fullMin(), hi = fullMax();
    // The inner minimum keeps the lower bound from exceeding the upper one when the full range is
    // shorter than kMinZoomSpan; std::clamp requires that order.
    const double span = std::clamp(x1 - x0, std::min(kMinZoomSpan, hi - lo), hi - lo);
    // Moves the window back inside without shrinking it. With a full range of 0 to 1000 and a span
    // of 200, a request for 900 to 1100 becomes 800 to 1000.
    x0 = std::clamp(x0, lo, hi - span);
    x0_ = x0;
    x1_ = x0 + span;
    refresh();
}

void CChartView::refresh() {
    refreshing_ = true;
    // The plot area can be empty before the first layout; the width is still at least 1.
    const int width = std::max(1, static_cast<int>(chart_->plotArea().width()));
    for (int i = 0; i < 2; ++i) {
        QList<QPointF> list;
        for (const ChartPoint& p : data_.points(i, x0_, x1_, width)) list.append(QPointF(p.x, p.y));
        series_[i]->replace(list);
    }
    // The axis refuses a label it already has and values that do not ascend, so the old categories
    // go first.
    for (const QString& label : axisX_->categoriesLabels()) axisX_->remove(label);
    // Starting one below the window gives a label that sits exactly at x0_ a category of non-zero
    // width.
    axisX_->setStartValue(x0_ - 1);
    // A plot 850 pixels wide asks for 850 / 170 = 5 labels; a narrow one still asks for 2.
    for (const AxisLabel& l : data_.axisLabels(x0_, x1_, std::max(2, width / kLabelPixels)))
        axisX_->append(q(l.text), l.x);
    axisX_->setRange(x0_, x1_);
    axisY_->setRange(kAxisMin, kAxisMax);
    refreshing_ = false;
    // Comes last because the mapping from position to pixel depends on the range just set.
    placeCursor();
}

double CChartView::axisValueAt(double viewX) const {
    // Goes from view to scene to chart to axis value. Only x matters, so y can be 0.
    QPointF scene = mapToScene(QPoint(static_cast<int>(viewX), 0));
    return chart_->mapToValue(chart_->mapFromScene(scene), series_[0]).x();
}

double CChartView::viewXOf(double axisValue) const {
    QPointF inChart = chart_->mapToPosition(QPointF(axisValue, 0), series_[0]);
    return mapFromScene(chart_->mapToScene(inChart)).x();
}

void CChartView::placeCursor() {
    const QRectF plot = chart_->plotArea();
    hover_->setPos(plot.left() + 8, plot.top() + 4);
    // Outside the window only the line is hidden; cursor_ is kept, so zooming back brings the line
    // up again.
    if (cursor_ < 0 || cursor_ < x0_ || cursor_ > x1_) {
        cursorLine_->hide();
        return;
    }
    const double x = chart_->mapToPosition(QPointF(static_cast<double>(cursor_), 0), series_[0]).x();
    cursorLine_->setLine(x, plot.top(), x, plot.bottom());
    cursorLine_->show();
}

void CChartView::hoverAt(QPointF p) {
    long k = data_.positionAt(axisValueAt(p.x()));
    // Where the data has no position, the last cursor and hover text stay.
    if (k < 0) return;
    cursor_ = k;
    hover_->setText(q(data_.hoverText(k)));
    placeCursor();
}

void CChartView::pressAt(QPointF p) {
    long k = data_.positionAt(axisValueAt(p.x()));
    if (k < 0 || !onSelect_) return;
    onSelect_(data_.listRow(k));
}

QString CChartView::hoverText() const { return hover_->text(); }

void CChartView::mouseMoveEvent(QMouseEvent* e) {
    hoverAt(e->position());
    QChartView::mouseMoveEvent(e);
}

void CChartView::mousePressEvent(QMouseEvent* e) {
    // The event still goes on to the base class, which starts the rubber band from it.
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
    // Scales both sides about the pointer so that the value under it stays put. For a window of 0
    // to 100 and the pointer at 25, a step up gives 5 to 85, with 25 still a quarter of the way
    // in.
    zoomTo(at - (at - x0_) * factor, at + (x1_ - at) * factor);
    e->accept();
}

void CChartView::resizeEvent(QResizeEvent* e) {
    // The base class lays out the chart first; refresh needs the new plot width to choose points
    // and labels.
    QChartView::resizeEvent(e);
    refresh();
}

QImage CChartView::picture() { return grab().toImage(); }

void CChartView::scaleFonts(double factor) {
    auto scaled = [factor](QFont f) {
        // Multiplies the current size, so repeated calls add up: twice by 2 makes 4.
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

QImage renderChart(const ChartData& data, QSize size, double fontScale) {
    CChartView view;
    // Larger fonts take room from the plot area, so they are set before the layout.
    if (fontScale != 1.0) view.scaleFonts(fontScale);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.setData(data);
    view.show();  // lays the chart out at the size; nothing appears on screen
    // Drawn again because the refresh in setData ran before the view was shown and laid out.
    view.resetZoom();
    QImage image = view.picture();
    view.hide();
    return image;
}

std::vector<unsigned char> jpegBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", 100);
    return {bytes.begin(), bytes.end()};
}

QByteArray pictureFormatOf(const QString& path) {
    // Only the part after the last dot counts, in either case: "a.b.PNG" gives PNG. The empty
    // result for other suffixes makes savePicture refuse the path.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) return "PNG";
    if (suffix == QLatin1String("bmp")) return "BMP";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return "JPG";
    return {};
}

platform::WriteError savePicture(const QImage& image, const QString& path) {
    const QByteArray format = pictureFormatOf(path);
    if (format.isEmpty()) return {platform::WriteFailure::Other, EINVAL};
    // Encoding goes to memory first, so a picture that cannot be encoded leaves the file at path
    // untouched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel; the chart is opaque anyway.
    const QImage picture = format == "JPG" ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (!picture.save(&buffer, format.constData(), format == "JPG" ? 95 : -1))
        return {platform::WriteFailure::Other, EINVAL};
    return platform::writeWholeFile(path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace reports
