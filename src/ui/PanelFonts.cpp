/*
 * Scales a font relative to a 13-point body: 26 points on a 10-point base gives 20.
 */
#include "ui/PanelFonts.h"

#include <algorithm>

namespace vesk {

QFont scaledFont(const QFont& base, double points, QFont::Weight weight)
{
    QFont font = base;
    // pointSizeF() is -1 for a font sized in pixels, so 10 stands in.
    const double body = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(std::max(1.0, body * points / 13.0));
    font.setWeight(weight);
    return font;
}

} // namespace vesk
