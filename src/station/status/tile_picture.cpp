/*
 * Draws a tile from its snapshot with fixed pixel geometry, back to front: body and band, state
 * markings, name and battery, values and units, footer badge, and the frame last so that nothing
 * covers it. paintTile does the composing and tilePixmap wraps it in a pixmap. Colours come from
 * the state only while the values are current, otherwise from the grey set; a few markings test
 * the raw state on purpose and so survive staleness. The helpers that draw names and warning signs
 * leave their pen and font changed, so each later step sets its own.
 */
#include "tile_picture.h"

#include "widgets/station_fonts.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace station::status {

using acquisition::BatteryState;
using acquisition::DeviceStatus;

namespace {

constexpr int kBandHeight = 44;
constexpr QRect kNameRect{8, 1, 164, 42};
// The two boxes mirror each other around x = 125, where paintTile draws the dividing line; the
// unit boxes below use the same columns.
constexpr QRect kValueRects[2] = {QRect(2, 48, 121, 40), QRect(127, 48, 121, 40)};
constexpr QRect kUnitRects[2] = {QRect(2, 90, 121, 18), QRect(127, 90, 121, 18)};
constexpr int kFooterTop = 114;
// Under the battery, right of the name.
constexpr QRect kSettingsMarkRect{172, 27, 72, 16};

void paintWarningSign(QPainter& p, QPointF centre, double size) {
    QPolygonF triangle{QPointF(centre.x(), centre.y() - size / 2),
                       QPointF(centre.x() + size / 2, centre.y() + size / 2),
                       QPointF(centre.x() - size / 2, centre.y() + size / 2)};
    p.setPen(QPen(QColor(120, 0, 0), 1.2));
    p.setBrush(QColor(255, 210, 0));
    p.drawPolygon(triangle);
    // The round cap matters for the point below, which it turns into a round dot as wide as the
    // stroke.
    p.setPen(QPen(QColor(60, 0, 0), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(centre.x(), centre.y() - size / 6), QPointF(centre.x(), centre.y() + size / 6));
    p.drawPoint(QPointF(centre.x(), centre.y() + size / 3));
}

// The name in the band: one line in "宋体" 11 point; a longer one in two
// lines of 10 point, the second cut with an ellipsis when it does not fit.
void paintName(QPainter& p, const QString& name) {
    p.setPen(Qt::white);
    p.setFont(widgets::stationFont("宋体", 11));
    // An empty name has no width and ends here, so the cutting code further down works on at least
    // one character.
    if (p.fontMetrics().horizontalAdvance(name) <= kNameRect.width()) {
        p.drawText(kNameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        return;
    }
    p.setFont(widgets::stationFont("宋体", 10));
    const int wrapped = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere;
    // Measures with the same flags and font as the drawing that follows, so a text that passes
    // here also fits when it is drawn.
    if (p.fontMetrics().boundingRect(kNameRect, wrapped, name).height() <= kNameRect.height()) {
        p.drawText(kNameRect, wrapped, name);
        return;
    }
    // Two lines, the second cut with an ellipsis.
    const QFontMetrics fm = p.fontMetrics();
    // Starts at 1 so the first line gets a character even if that one is too wide. The loop tests
    // one character ahead and stops before the line would exceed the 164 pixels.
    int fits = 1;
    while (fits < name.size() && fm.horizontalAdvance(name.left(fits + 1)) <= kNameRect.width()) ++fits;
    const QString lines = name.left(fits) + QLatin1Char('\n') +
                          fm.elidedText(name.mid(fits), Qt::ElideRight, kNameRect.width());
    // Wrapping is left out here because the line break is already in the text; a second wrap could
    // add a third line.
    p.drawText(kNameRect, Qt::AlignLeft | Qt::AlignVCenter, lines);
}

void paintHatch(QPainter& p, const QRect& area, QColor colour) {
    p.save();
    p.setClipRect(area);
    p.setPen(QPen(colour, 1));
    // Starting one area height to the left lets the slanted lines cover the left edge too. The 44
    // pixel band begins at x = -44, and the clip cuts off what falls outside.
    for (int x = area.left() - area.height(); x < area.right(); x += 12)
        p.drawLine(x, area.bottom(), x + area.height(), area.top());
    p.restore();
}

}  // namespace

TileColours tileColours(DeviceStatus status) {
    switch (status) {
        case DeviceStatus::Normal:
            return {QColor(30, 140, 60), QColor(238, 250, 240), QColor(30, 140, 60), QColor(30, 140, 60)};
        case DeviceStatus::Alarm:
            return {QColor(210, 0, 0), QColor(255, 222, 222), QColor(210, 0, 0), QColor(210, 0, 0)};
        case DeviceStatus::AlarmCleared:
            return {QColor(30, 140, 60), QColor(255, 249, 220), QColor(230, 160, 0), QColor(215, 140, 0)};
        case DeviceStatus::NoAnswer:
            return {QColor(88, 92, 104), QColor(226, 228, 234), QColor(88, 92, 104), QColor(88, 92, 104)};
        // Stopped shares the neutral grey below with a value outside the enumeration. paintTile
        // also asks for Stopped when the values are not current.
        case DeviceStatus::Stopped: break;
    }
    return {QColor(150, 150, 150), QColor(240, 240, 240), QColor(170, 170, 170), QColor(130, 130, 130)};
}

void paintBattery(QPainter& p, int x, int y, BatteryState state) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel offsets are part of the symbol's placement; all coordinates are relative to x
    // and y, so it can be drawn anywhere.
    const QRectF body(x + 0.5, y + 3.5, 30, 15);
    p.setPen(QPen(Qt::white, 1.6));
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(body, 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(x + 31, y + 7.5, 3, 7));
    // Stays 0 for External and Unknown, which draw their own sign inside the body, so the loop at
    // the end adds nothing for them.
    int bars = 0;
    QColor fill = Qt::white;
    switch (state) {
        case BatteryState::Low: bars = 1, fill = QColor(255, 70, 40); break;
        case BatteryState::Medium: bars = 2, fill = QColor(255, 220, 60); break;
        case BatteryState::Full: bars = 3, fill = QColor(120, 255, 120); break;
        case BatteryState::External: {
            // A lightning bolt: powered from outside.
            QPolygonF bolt{QPointF(x + 17, y + 5),  QPointF(x + 9, y + 12),  QPointF(x + 15, y + 12),
                           QPointF(x + 13, y + 18), QPointF(x + 22, y + 10), QPointF(x + 16, y + 10)};
            p.setBrush(QColor(255, 230, 50));
            p.setPen(QPen(QColor(90, 60, 0), 0.8));
            p.drawPolygon(bolt);
            break;
        }
        case BatteryState::Unknown: {
            p.setPen(Qt::white);
            p.setFont(widgets::stationFontPx("Times New Roman", 13, true));
            p.drawText(body, Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Bars are 7 wide at a pitch of 9: three of them start at x + 3, x + 12 and x + 21 and end at
    // x + 28, within the body's right edge at x + 30.5.
    for (int i = 0; i < bars; ++i) p.drawRect(QRectF(x + 3 + i * 9, y + 6, 7, 10));
    p.restore();
}

void paintTile(QPainter& p, const TileInput& in) {
    // Values never read or gone stale are drawn grey, whatever the state
    // they were last read in: they no longer say how the room is.
    const bool current = in.read() && !in.stale();
    // From here on c is the grey set for unread or stale values, so code that must show the real
    // state has to test in.status itself.
    TileColours c = tileColours(current ? in.status : DeviceStatus::Stopped);
    if (current && in.brokenProbe() &&
        (in.status == DeviceStatus::Normal || in.status == DeviceStatus::AlarmCleared))
        c.badge = QColor(215, 110, 0);
    const QRect card(0, 0, kTileWidth, kTileHeight);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    p.fillRect(card, c.body);
    p.fillRect(QRect(0, 0, kTileWidth, kBandHeight), c.band);
    // Tests the raw state, so a device without an answer keeps its hatching after its values went
    // stale and its colours turned grey.
    if (in.status == DeviceStatus::NoAnswer) {
        paintHatch(p, QRect(0, 0, kTileWidth, kBandHeight), QColor(255, 255, 255, 40));
        paintHatch(p, QRect(0, kBandHeight, kTileWidth, kTileHeight - kBandHeight), QColor(0, 0, 0, 22));
    }
    if (in.status == DeviceStatus::AlarmCleared)
        p.fillRect(QRect(0, kBandHeight - 4, kTileWidth, 4), c.frame);

    // The name, wrapped within the band.
    paintName(p, QString::fromStdString(in.name));
    paintBattery(p, kBatteryX, kBatteryY, in.battery);
    if (!in.settingsRead) {
        p.setPen(QColor(255, 255, 255, 230));
        p.setFont(widgets::stationFont("宋体", 9));
        p.drawText(kSettingsMarkRect, Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromUtf8(kSettingsNotReadMark));
    }

    // The values and their units.
    const std::pair<std::string, std::string> units = unitLabels(in.probeType);
    // The second text is empty when the probe type has no channel 2, so its box stays blank while
    // the divider is still drawn.
    const QString values[2] = {QString::fromStdString(channelText(in.value1)),
                               QString::fromStdString(secondChannelText(in.value2, in.probeType))};
    const QString labels[2] = {QString::fromStdString(units.first), QString::fromStdString(units.second)};
    if (in.read()) {
        p.setPen(current ? kValueColour : QColor(150, 150, 150));
        p.setFont(widgets::stationFont("Times New Roman", 25));
        for (int i = 0; i < 2; ++i) p.drawText(kValueRects[i], Qt::AlignCenter, values[i]);
        p.setPen(QColor(0, 0, 0, 50));
        p.drawLine(kTileWidth / 2, 54, kTileWidth / 2, 106);
    } else {
        p.setPen(QColor(110, 110, 110));
        p.setFont(widgets::stationFont("宋体", 12));
        p.drawText(QRect(2, 48, kTileWidth - 4, 40), Qt::AlignCenter, QString::fromUtf8(kNotReadText));
    }
    p.setPen(Qt::black);
    p.setFont(widgets::stationFont("宋体", 10));
    for (int i = 0; i < 2; ++i) p.drawText(kUnitRects[i], Qt::AlignCenter, labels[i]);

    // The footer: the device's code and its state in a badge.
    p.setPen(QColor(0, 0, 0, 40));
    p.drawLine(8, kFooterTop, kTileWidth - 8, kFooterTop);
    p.setPen(QColor(70, 70, 70));
    p.setFont(widgets::stationFont("宋体", 9));
    p.drawText(QRect(10, kFooterTop + 4, 110, 26), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("编号 %1").arg(in.code));
    const QString word = QString::fromStdString(tileWord(in));
    p.setFont(widgets::stationFont("宋体", 10, true));
    // The badge grows to the left from a fixed right edge at 240: a word 40 pixels wide gives a
    // badge 60 wide starting at 180. The bold font must be set first, since it decides the
    // measure.
    const int badgeWidth = p.fontMetrics().horizontalAdvance(word) + 20;
    const QRect badge(kTileWidth - 10 - badgeWidth, kFooterTop + 6, badgeWidth, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(c.badge);
    p.drawRoundedRect(badge, 11, 11);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, word);
    if (in.status == DeviceStatus::Alarm && current)
        paintWarningSign(p, QPointF(badge.left() - 18, badge.center().y() + 0.5), 20);

    // The frame: thick and red on an alarm (also one that went stale: it
    // still waits for its acknowledgement).
    const double frameWidth = in.status == DeviceStatus::Alarm ? 4.0 : 1.0;
    p.setBrush(Qt::NoBrush);
    // A stale alarm has the grey set in c, so the red is looked up again from the Alarm colours.
    p.setPen(QPen(in.status == DeviceStatus::Alarm ? tileColours(DeviceStatus::Alarm).frame : c.frame,
                  frameWidth));
    // A pen is centred on its line, so the rectangle moves in by half the width; at 4.0 that is 2
    // pixels, which keeps the whole stroke on the card.
    p.drawRect(QRectF(card).adjusted(frameWidth / 2, frameWidth / 2, -frameWidth / 2, -frameWidth / 2));
    p.restore();
}

QPixmap tilePixmap(const TileInput& input) {
    QPixmap pm(kTileWidth, kTileHeight);
    // A new pixmap has undefined contents, so it is filled before anything is painted.
    pm.fill(Qt::white);
    QPainter p(&pm);
    paintTile(p, input);
    return pm;
}

}  // namespace station::status
