// The artwork of a current-status tile, drawn with QPainter: a 250 x 150
// card with a band coloured by the device's state carrying its name and the
// battery symbol at (175, 7), the two values side by side in the middle with
// their units under them, and at the bottom the device's code and its state
// in words. Every state has its own colours; an alarm also gets a red frame
// and a warning sign.
#pragma once

#include "tile_model.h"

#include <QColor>
#include <QPixmap>

class QPainter;

namespace station::status {

struct TileColours {
    QColor band, body, frame, badge;
};
TileColours tileColours(acquisition::DeviceStatus status);

inline constexpr int kBatteryX = 175, kBatteryY = 7;
inline constexpr QColor kValueColour{58, 95, 205};

// Paints the tile into the 250 x 150 rectangle at the painter's origin.
void paintTile(QPainter& painter, const TileInput& input);
// The same into a pixmap of its own.
QPixmap tilePixmap(const TileInput& input);
// The battery symbol alone (external power, low, medium, full, unknown).
void paintBattery(QPainter& painter, int x, int y, acquisition::BatteryState state);

}  // namespace station::status
