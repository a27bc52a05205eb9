#include "ui/common/PanelColors.h"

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
} // namespace

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor primaryColor(double opacity, const QPalette& palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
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
    const double inset = width / 2;
    const QRectF stroke = rect.adjusted(inset, inset, -inset, -inset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, radius > 0);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    if (radius > 0)
        painter.drawRoundedRect(stroke, radius, radius);
    else
        painter.drawRect(stroke);
    painter.restore();
}

void paintPanelBackdrop(QPainter& painter, const QRect& rect, const QPalette& palette)
{
    painter.fillRect(rect, palette.color(QPalette::Window));
    QColor accent = palette.color(QPalette::Highlight);
    accent.setAlphaF(float(kBackdropStripOpacity));
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), kBackdropStripHeightPx), accent);
}

} // namespace vesk
