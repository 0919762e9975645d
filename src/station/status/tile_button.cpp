/*
 * Draws one tile lazily: setInput only stores the input, marks the picture stale and asks for a
 * repaint, and paintEvent does the rendering. Several inputs arriving before one paint therefore
 * cost a single rendering.
 */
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
    setToolTip(QString::fromStdString(input.name));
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
