/*
 * Works out colours from a palette and paints borders and backdrops with them. Status tones come
 * in two ways: statusToneColor() looks up a fixed pair of shades and picks by the window's
 * darkness, while readableStatusToneColor() starts from one hue and shifts it by measured
 * contrast. Nothing is cached, so callers ask again after a palette change.
 */
#include "ui/common/PanelColors.h"

#include "ui/common/SecondaryText.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {
constexpr int kBackdropStripHeightPx = 2;
constexpr double kBackdropStripOpacity = 0.1;
constexpr double kReadableContrast = 4.5;

// A tone's shade on a light window and on a dark one.
struct ToneShades {
    QColor onLight;
    QColor onDark;
};

ToneShades standardShades(StatusTone tone)
{
    switch (tone) {
    case StatusTone::failure: return {QColor(0xc4, 0x1e, 0x1e), QColor(0xff, 0x6b, 0x6b)};
    case StatusTone::warning: return {QColor(0x9a, 0x48, 0x00), QColor(0xff, 0xa8, 0x3a)};
    case StatusTone::healthy: break;
    }
    return {QColor(0x1e, 0x7e, 0x34), QColor(0x4c, 0xd9, 0x64)};
}

// Lists only the shades in which a set differs; the rest break out to the standard ones. A healthy
// tone in the conversion set, for example, gets the standard green.
ToneShades shadesOf(StatusTone tone, StatusToneShades shades)
{
    switch (shades) {
    case StatusToneShades::conversion:
        if (tone == StatusTone::failure)
            return {QColor(0xc6, 0x28, 0x28), QColor(0xff, 0x6b, 0x6b)};
        if (tone == StatusTone::warning)
            return {QColor(0xa8, 0x50, 0x00), QColor(0xff, 0xb4, 0x54)};
        break;
    case StatusToneShades::suite:
        if (tone == StatusTone::healthy)
            return {QColor(0x1b, 0x7f, 0x37), QColor(0x3c, 0xcf, 0x62)};
        if (tone == StatusTone::warning)
            return {QColor(0xa0, 0x52, 0x00), QColor(0xff, 0xa3, 0x26)};
        break;
    case StatusToneShades::standard:
        break;
    }
    return standardShades(tone);
}

} // namespace

bool isDarkWindow(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor withOpacity(QColor color, double opacity)
{
    // Multiplies where primaryColor() replaces: a colour with alpha 0.5 at opacity 0.2 ends at
    // 0.1.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor primaryColor(double opacity, const QPalette& palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    // The finite test has to come before the clamp, because NaN compares false with both bounds
    // and would pass through it. Infinity of either sign also gives 1.
    color.setAlphaF(float(std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0));
    return color;
}

QColor primaryColor(double opacity)
{
    return primaryColor(opacity, QGuiApplication::palette());
}

PanelColors PanelColors::fromPalette(const QPalette& palette)
{
    const QColor primary = palette.color(QPalette::WindowText);
    PanelColors colors;
    colors.panelBackground = withOpacity(palette.color(QPalette::Base), 0.84);
    colors.panelBorder = withOpacity(primary, 0.12);
    colors.subtleBorder = withOpacity(primary, 0.08);
    colors.subtleFill = withOpacity(primary, 0.065);
    colors.artworkPlaceholderFill = withOpacity(primary, 0.055);
    return colors;
}

void drawInsetBorder(QPainter& painter, const QRectF& rect, const QColor& color, double width, double radius)
{
    // A stroke is centred on its path. With width 2 on a rectangle 100 wide the path runs from 1
    // to 99, so the ink covers exactly 0 to 100.
    const double inset = width / 2;
    const QRectF stroke = rect.adjusted(inset, inset, -inset, -inset);
    painter.save();
    // Only rounded corners need smoothing; straight borders are drawn without it to keep their
    // edges crisp.
    painter.setRenderHint(QPainter::Antialiasing, radius > 0);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    if (radius > 0)
        painter.drawRoundedRect(stroke, radius, radius);
    else
        painter.drawRect(stroke);
    painter.restore();
}

QColor statusToneColor(StatusTone tone, const QPalette& palette, StatusToneShades shades)
{
    const ToneShades pair = shadesOf(tone, shades);
    return isDarkWindow(palette) ? pair.onDark : pair.onLight;
}

QColor readableStatusToneColor(StatusTone tone, const QPalette& palette)
{
    QColor color;
    switch (tone) {
    case StatusTone::failure: color = QColor(0xe5, 0x39, 0x35); break;
    case StatusTone::warning: color = QColor(0xf0, 0x8c, 0x00); break;
    case StatusTone::healthy: color = QColor(0x34, 0xa8, 0x53); break;
    }
    const QColor window = palette.color(QPalette::Window);
    const bool darkWindow = isDarkWindow(palette);
    // A hue that already contrasts enough is returned unchanged. Otherwise each step changes its
    // brightness by a factor of 1.08, away from the window colour. The limit of 20 steps ends the
    // loop on windows where the ratio stays out of reach, and the last shade is then returned as
    // it is.
    for (int step = 0; step < 20 && contrastRatio(color, window) < kReadableContrast; ++step)
        color = darkWindow ? color.lighter(108) : color.darker(108);
    return color;
}

void paintPanelBackdrop(QPainter& painter, const QRect& rect, const QPalette& palette)
{
    painter.fillRect(rect, palette.color(QPalette::Window));
    QColor accent = palette.color(QPalette::Highlight);
    // Replaces the accent's alpha, so the strip blends with the window colour painted just before;
    // the fill has to come first.
    accent.setAlphaF(float(kBackdropStripOpacity));
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), kBackdropStripHeightPx), accent);
}

} // namespace vesk
