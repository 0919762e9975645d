/*
 * Builds fonts from a face name by listing substitute families behind it, so that Qt can take a
 * later one when the named face is absent. stationFont() converts points to pixels and passes on
 * to stationFontPx(), which does the rest.
 */
#include "station_fonts.h"

#include <QStringList>

#include <cmath>
#include <cstring>

namespace widgets {

namespace {

// Chinese faces in the order they look closest to the Windows ones.
const QStringList& chineseSerif() {
    static const QStringList f{
        "SimSun",           "AR PL UMing CN",     "Noto Serif CJK SC", "WenQuanYi Zen Hei",
        "Noto Sans CJK SC", "Droid Sans Fallback"};
    return f;
}
const QStringList& chineseSans() {
    static const QStringList f{"SimHei", "WenQuanYi Zen Hei", "Noto Sans CJK SC", "AR PL UMing CN",
                               "Droid Sans Fallback"};
    return f;
}

QStringList familiesFor(const char* face) {
    QString name = QString::fromUtf8(face);
    // The requested name heads the list, so a machine that has the face uses it. Names other than
    // the two tested below get the Chinese serif list.
    QStringList out{name};
    if (std::strcmp(face, "Times New Roman") == 0) {
        out << "Liberation Serif"
            << "DejaVu Serif"
            << "Noto Serif" << chineseSerif();
    } else if (std::strcmp(face, "黑体") == 0) {
        out << chineseSans() << "DejaVu Sans";
    } else {
        out << chineseSerif() << "DejaVu Sans";
    }
    return out;
}

}  // namespace

QFont stationFontPx(const char* face, int pixels, bool bold) {
    QFont font;
    font.setFamilies(familiesFor(face));
    // Qt rejects pixel sizes of zero or less, so tiny heights are raised to 1.
    font.setPixelSize(std::max(1, pixels));
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont stationFont(const char* face, double points, bool bold) {
    // For example, 12 points give 16 pixels, and 10 points give 13.33, rounded to 13.
    return stationFontPx(face, static_cast<int>(std::lround(points * 96.0 / 72.0)), bold);
}

}  // namespace widgets
