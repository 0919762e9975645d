// The faces the station's pictures name ("宋体", "黑体", "Times New Roman")
// mapped to faces a Debian machine has: each name becomes a list of families
// (the Windows face first, then the metric-compatible and Chinese faces that
// fontconfig offers), so Chinese text never falls back to empty boxes. Sizes
// in points are converted at 96 dots per inch, the pictures being fixed
// pixel sizes.
#pragma once

#include <QFont>

namespace widgets {

QFont stationFont(const char* face, double points, bool bold = false);
// The same with the height given in pixels.
QFont stationFontPx(const char* face, int pixels, bool bold = false);

}  // namespace widgets
