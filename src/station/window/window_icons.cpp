#include "window_icons.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace station::window {

namespace {

// A thermometer on a blue disc.
QPixmap stationPixmap(int size) {
    QPixmap pm(size, size);
    // A new pixmap has undefined contents; the fill makes the corners outside the disc
    // transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 144, 255));
    p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    // The parts scale with size: at 48 the unit w is 8, the white stem runs from y 7.2 to 33.6,
    // and the bulb around its lower end has radius 8.8.
    qreal w = size / 6.0;
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(size / 2.0 - w / 2, size * 0.15, w, size * 0.55), w / 2, w / 2);
    p.drawEllipse(QPointF(size / 2.0, size * 0.7), w * 1.1, w * 1.1);
    // Painted over the white parts and smaller than them, so a white rim stays visible.
    p.setBrush(QColor(220, 40, 40));
    p.drawEllipse(QPointF(size / 2.0, size * 0.7), w * 0.7, w * 0.7);
    p.drawRect(QRectF(size / 2.0 - w / 4, size * 0.4, w / 2, size * 0.3));
    return pm;
}

QIcon standard(QStyle::StandardPixmap which) { return QApplication::style()->standardIcon(which); }

}  // namespace

QIcon stationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(stationPixmap(size));
    return icon;
}

QIcon buttonIcon(int resource) {
    switch (resource) {
        case 238: return standard(QStyle::SP_FileDialogDetailedView);
        case 239: return standard(QStyle::SP_FileDialogContentsView);
        case 240: return standard(QStyle::SP_TitleBarMinButton);
        case 241: return standard(QStyle::SP_DialogCloseButton);
        default: break;
    }
    return {};
}

QIcon treeIcon(ItemKind kind) {
    switch (kind) {
        case ItemKind::Root: {
            QIcon icon = standard(QStyle::SP_ComputerIcon);
            icon.addPixmap(stationPixmap(16), QIcon::Selected);
            return icon;
        }
        case ItemKind::Line: return standard(QStyle::SP_DriveNetIcon);
        case ItemKind::WebServiceLine: return standard(QStyle::SP_DriveCDIcon);
        case ItemKind::Group: return standard(QStyle::SP_DirIcon);
        case ItemKind::Device: return standard(QStyle::SP_FileIcon);
    }
    return {};
}

}  // namespace station::window
