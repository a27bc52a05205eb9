/*
 * Derives the shell's fonts from a base font by scaling its size in proportion to a 13-point body
 * and then setting a weight for the titles and the headline.
 */
#include "app/ShellFonts.h"

#include <algorithm>

namespace vesk {

namespace {
constexpr double kDesignBodyPoints = 13.0;

double designPoints(ShellTextStyle style)
{
    switch (style) {
    case ShellTextStyle::largeTitle: return 30;
    case ShellTextStyle::title: return 15;
    case ShellTextStyle::headline: return 13;
    case ShellTextStyle::body: return 13;
    case ShellTextStyle::callout: return 12;
    case ShellTextStyle::caption: return 10.5;
    }
    return kDesignBodyPoints;
}
} // namespace

QFont shellFont(ShellTextStyle style, const QFont& base)
{
    QFont font = base;
    // A caption over a 10-point base gets 10 * 10.5 / 13, about 8.1 points.
    const double factor = designPoints(style) / kDesignBodyPoints;
    // Qt reports -1 as the point size of a font set in pixels, so that kind is scaled in whole
    // pixels, at least 1.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * factor);
    else if (base.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(base.pixelSize() * factor + 0.5)));
    switch (style) {
    case ShellTextStyle::largeTitle: font.setWeight(QFont::Bold); break;
    case ShellTextStyle::title: font.setWeight(QFont::DemiBold); break;
    case ShellTextStyle::headline: font.setWeight(QFont::DemiBold); break;
    default: break;
    }
    return font;
}

} // namespace vesk
