#include "ui/common/PanelFonts.h"

#include <QFontMetrics>
#include <QList>

#include <algorithm>
#include <utility>

namespace vesk {

namespace {
constexpr double kDesignBodyPoints = 13.0;
constexpr qsizetype kKnownFonts = 32;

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
    // The capitals with a mark above that names are written with. Which of
    // them reaches highest depends on the font and its size: "Ö" stays
    // within the ascent where "Ŝ", "Å" or "Ő" does not.
    static const QString accented = QStringLiteral(
        "\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5\u00C8\u00C9\u00CA\u00CB\u00CC\u00CD\u00CE\u00CF\u00D1"
        "\u00D2\u00D3\u00D4\u00D5\u00D6\u00D9\u00DA\u00DB\u00DC\u00DD\u0106\u0108\u010C\u011A\u011C"
        "\u0124\u0134\u0143\u0150\u0158\u015A\u015C\u0160\u0170\u0174\u0176\u0179\u017B\u017D");
    // Rows ask at every paint and a window draws in a handful of fonts: the
    // answers are kept (the windows ask from the main thread only).
    static QList<std::pair<QFont, int>> known;
    for (const auto& [seen, room] : std::as_const(known)) {
        if (seen == font)
            return room;
    }
    const QFontMetrics metrics(font);
    const int room = std::max(0, -metrics.boundingRect(accented).top() - metrics.ascent());
    if (known.size() >= kKnownFonts)
        known.removeFirst();
    known.append({font, room});
    return room;
}

} // namespace vesk
