/*
 * Draws a device's code and values in a small coloured box on a floor plan and turns mouse input
 * on it into a drag, a click or a menu request. showDevice() stores text and colours, and
 * paintEvent() draws from that stored state. The press handler records where a gesture began, the
 * moves decide whether it is a drag, and the release clears the flags and calls the matching
 * handler.
 */
#include "CPlaneDev.h"

#include "plan_markers.h"

#include "widgets/station_fonts.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace station::plans {

CPlaneDev::CPlaneDev(int devId, int planId, std::string devName, QWidget* parent)
    : QWidget(parent), devId_(devId), planId_(planId), devName_(std::move(devName)) {
    setObjectName(QString::number(devId + kMarkerIdBase));
    setFixedSize(kMarkerWidth, kMarkerHeight);
    setFont(widgets::stationFontPx("宋体", 16, true));
    setToolTip(QString::fromStdString(devName_));
    text_ = QString::fromStdString(newMarkerText(devId));
    background_ = kNewMarkerBackground;
    foreground_ = kNewMarkerText;
}

void CPlaneDev::showDevice(acquisition::DeviceStatus status, float value1, float value2, int probeType) {
    QString text = QString::fromStdString(markerText(devId_, value1, value2, probeType));
    // The formatted text is compared, not the values: 21.31 and 21.34 both show as 21.3, so such a
    // change costs no repaint.
    if (status == status_ && text == text_ && background_ == markerBackground(status)) return;
    status_ = status;
    text_ = text;
    background_ = markerBackground(status);
    foreground_ = markerTextColour(status);
    update();
}

void CPlaneDev::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    p.setPen(QColor(60, 60, 60));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(foreground_);
    p.setFont(font());
    p.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignCenter, text_);
}

void CPlaneDev::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        dragging_ = false;
        // Global coordinates, because positions relative to the widget shift as it moves under the
        // cursor.
        pressGlobal_ = event->globalPosition().toPoint();
        startPos_ = pos();
    }
    event->accept();
}

void CPlaneDev::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint delta = event->globalPosition().toPoint() - pressGlobal_;
    if (!dragging_) {
        if (delta.manhattanLength() < QApplication::startDragDistance()) return;
        // The lock is asked until a drag begins; a refused drag leaves dragging_ false, so its
        // release counts as a click.
        if (locked_ && locked_()) return;
        dragging_ = true;
        raise();
    }
    QPoint target = startPos_ + delta;
    if (QWidget* plan = parentWidget()) {
        // std::clamp needs an upper bound not below the lower one: a plan 50 wide gives 50 - 75 =
        // -25, raised to 0.
        target.setX(std::clamp(target.x(), 0, std::max(0, plan->width() - width())));
        target.setY(std::clamp(target.y(), 0, std::max(0, plan->height() - height())));
    }
    move(target);
}

void CPlaneDev::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const bool moved = dragging_, clicked = pressed_ && !dragging_;
        // Cleared before the handlers run, so a handler that opens a dialog finds no press in
        // progress.
        pressed_ = dragging_ = false;
        if (moved && onMoved_) onMoved_(*this);
        if (clicked && onClick_) onClick_(*this);
    } else if (event->button() == Qt::RightButton) {
        if (onMenu_) onMenu_(*this, event->globalPosition().toPoint());
    }
    event->accept();
}

}  // namespace station::plans
