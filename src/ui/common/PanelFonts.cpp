#include "ui/common/PanelFonts.h"

#include <QFontMetrics>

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
    case ShellTextStyle::caption2: return 10;
    }
    return kDesignBodyPoints;
}
} // namespace

QFont scaledFont(const QFont& base, double points, QFont::Weight weight)
{
    QFont font = base;
    const double factor = points / kDesignBodyPoints;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(std::max(1.0, base.pointSizeF() * factor));
    else if (base.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(base.pixelSize() * factor + 0.5)));
    else
        font.setPointSizeF(std::max(1.0, 10.0 * factor));
    font.setWeight(weight);
    return font;
}

QFont shellFont(ShellTextStyle style, const QFont& base)
{
    QFont::Weight weight = base.weight();
    switch (style) {
    case ShellTextStyle::largeTitle: weight = QFont::Bold; break;
    case ShellTextStyle::title: weight = QFont::DemiBold; break;
    case ShellTextStyle::headline: weight = QFont::DemiBold; break;
    default: break;
    }
    return scaledFont(base, designPoints(style), weight);
}

int accentRoomAbove(const QFont& font)
{
    const QFontMetrics metrics(font);
    return std::max(0, -metrics.boundingRect(QChar(0x00D6)).top() - metrics.ascent());
}

} // namespace vesk
