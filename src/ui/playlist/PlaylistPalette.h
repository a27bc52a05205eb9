#pragma once

#include "ui/common/PanelColors.h"
#include "ui/common/SecondaryText.h"

#include <QColor>
#include <QPalette>

namespace vesk {

// The colours of the playlist panel and its table, all taken from the
// window's palette so that a light or dark desktop palette carries through;
// the panel colours are the main window's shared ones.
namespace PlaylistPalette {

inline bool isDark(const QPalette& palette)
{
    return isDarkWindow(palette);
}

inline QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

inline QColor primary(const QPalette& palette, qreal opacity = 1.0)
{
    return primaryColor(opacity, palette);
}

inline QColor label(const QPalette& palette)
{
    return palette.color(QPalette::Text);
}

inline QColor secondaryLabel(const QPalette& palette)
{
    return secondaryTextColor(palette);
}

inline QColor tertiaryLabel(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::Text), 0.42);
}

inline QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

// The warning colour of a missing file. No palette role names one, so it is
// the palette's red: a red as light or dark as the palette needs to stay
// readable on its base colour.
inline QColor alert(const QPalette& palette)
{
    return QColor::fromHslF(0.0f, 0.72f, isDark(palette) ? 0.62f : 0.46f);
}

inline QColor panelBackground(const QPalette& palette)
{
    return PanelColors::fromPalette(palette).panelBackground;
}

inline QColor panelBorder(const QPalette& palette)
{
    return PanelColors::fromPalette(palette).panelBorder;
}

inline QColor subtleBorder(const QPalette& palette)
{
    return PanelColors::fromPalette(palette).subtleBorder;
}

inline QColor subtleFill(const QPalette& palette)
{
    return PanelColors::fromPalette(palette).subtleFill;
}

} // namespace PlaylistPalette

} // namespace vesk
