/*
 * Draws one device marker and turns the mouse events on it into a click, a drag or a menu request.
 * showDevice keeps the text and look that paintEvent later draws, so painting never reads the
 * device itself. Press, move and release work as one sequence over shared flags: press records the
 * start, move decides whether it became a drag, and release reports the outcome to whichever
 * handler is set.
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
    look_ = {kNewMarkerBackground, kNewMarkerText, kMarkerFrame, 1};
}

void CPlaneDev::showDevice(acquisition::DeviceStatus status, float value1, float value2, int probeType,
                           bool current) {
    const QString text = QString::fromStdString(markerText(devId_, value1, value2, probeType));
    const MarkerLook look = markerLook(status, current);
    // An unchanged refresh ends here, so repeated refreshes with the same values cause no repaint.
    if (status == status_ && text == text_ && look == look_) return;
    status_ = status;
    text_ = text;
    look_ = look;
    update();
}

void CPlaneDev::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), look_.background);
    // The frame inside the marker: a thick one stays within its 75 x 61.
    const int w = look_.frameWidth;
    p.fillRect(QRect(0, 0, width(), w), look_.frame);
    p.fillRect(QRect(0, height() - w, width(), w), look_.frame);
    p.fillRect(QRect(0, 0, w, height()), look_.frame);
    p.fillRect(QRect(width() - w, 0, w, height()), look_.frame);
    p.setPen(look_.text);
    p.setFont(font());
    p.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignCenter, text_);
}

void CPlaneDev::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        dragging_ = false;
        // Global coordinates are used because the marker moves under the cursor, which would shift
        // positions measured within it.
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
        // The lock is asked only until the drag starts. While locked, dragging_ stays false, so
        // the release still counts as a click.
        if (locked_ && locked_()) return;
        dragging_ = true;
        raise();
    }
    // Adding the whole distance to the start position keeps clamping from building up an offset.
    // In a plan 800 wide, a marker from x 700 moved by 100 stops at 725; back at a distance of 10
    // it is at 710.
    QPoint target = startPos_ + delta;
    if (QWidget* plan = parentWidget()) {
        // The inner max keeps the upper bound at 0 when the plan is smaller than the marker, since
        // std::clamp needs ordered bounds.
        target.setX(std::clamp(target.x(), 0, std::max(0, plan->width() - width())));
        target.setY(std::clamp(target.y(), 0, std::max(0, plan->height() - height())));
    }
    move(target);
}

void CPlaneDev::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const bool moved = dragging_, clicked = pressed_ && !dragging_;
        // The flags are cleared before the handlers run, so a handler finds the gesture already
        // finished.
        pressed_ = dragging_ = false;
        if (moved && onMoved_) onMoved_(*this);
        if (clicked && onClick_) onClick_(*this);
    } else if (event->button() == Qt::RightButton) {
        if (onMenu_) onMenu_(*this, event->globalPosition().toPoint());
    }
    event->accept();
}

}  // namespace station::plans
