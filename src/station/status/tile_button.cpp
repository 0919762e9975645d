#include "tile_button.h"

#include "tile_picture.h"

#include <QPainter>

namespace station::status {

TileButton::TileButton(int slot, QWidget* parent) : QAbstractButton(parent), slot_(slot) {
    setObjectName(QString::number(kTileIdBase + slot));
    setFixedSize(kTileWidth, kTileHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void TileButton::setInput(const TileInput& input) {
    input_ = input;
    ++updates_;
    dirty_ = true;
    // The device code as the button's text, so a click can find the device.
    setText(QString::number(input.code));
    // The whole name (the tile may cut it), where the logger is, and what a click does.
    setToolTip(QStringLiteral("%1\n线路 %2，地址 %3\n单击查看该设备的数据记录")
                   .arg(QString::fromStdString(input.name))
                   .arg(input.code / 1000)
                   .arg(input.code % 1000));
    update();
}

void TileButton::releasePicture() {
    picture_ = QPixmap();
    dirty_ = true;
}

void TileButton::paintEvent(QPaintEvent*) {
    if (dirty_ || picture_.isNull()) {
        picture_ = tilePixmap(input_);
        dirty_ = false;
        ++pictures_;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
    // The pressed shade goes on the widget, not into the kept picture, so a press needs no
    // rendering.
    if (isDown()) p.fillRect(rect(), QColor(0, 0, 0, 40));
}

}  // namespace station::status
