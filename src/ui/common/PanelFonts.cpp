#include "ui/common/PanelFonts.h"

#include <algorithm>

namespace vesk {

QFont scaledFont(const QFont& base, double points, QFont::Weight weight)
{
    QFont font = base;
    const double factor = points / 13.0;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(std::max(1.0, base.pointSizeF() * factor));
    else if (base.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(base.pixelSize() * factor + 0.5)));
    else
        font.setPointSizeF(std::max(1.0, 10.0 * factor));
    font.setWeight(weight);
    return font;
}

} // namespace vesk
