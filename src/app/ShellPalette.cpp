/*
 * Mixes the shell's quiet colours from a palette and paints borders and panel backdrops with them.
 */
#include "app/ShellPalette.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {
constexpr int kBackdropStripHeightPx = 2;
constexpr double kBackdropStripOpacity = 0.1;
} // namespace

QColor primaryColor(double opacity, const QPalette& palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    // An infinite or NaN opacity gives the opaque colour, while finite values are clamped, so 1.7
    // becomes 1.
    color.setAlphaF(float(std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0));
    return color;
}

QColor primaryColor(double opacity)
{
    return primaryColor(opacity, QGuiApplication::palette());
}

void drawInsetBorder(QPainter& painter, const QRect& rect, const QColor& color, int width)
{
    if (rect.isEmpty() || width <= 0)
        return;
    // A border thicker than the rectangle shrinks to its shorter side, which keeps the strips
    // below inside it.
    const int w = std::min({width, rect.width(), rect.height()});
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const QRect inner = rect.adjusted(w, w, -w, -w);
    painter.drawRect(QRect(rect.left(), rect.top(), rect.width(), w));
    // QRect::bottom() is top + height - 1, hence the + 1: with top 0, height 10 and w 2 the strip
    // starts at row 8.
    painter.drawRect(QRect(rect.left(), rect.bottom() - w + 1, rect.width(), w));
    // The side strips cover only the rows between top and bottom, so a translucent colour is not
    // laid twice at the corners.
    if (inner.height() > 0) {
        painter.drawRect(QRect(rect.left(), inner.top(), w, inner.height()));
        painter.drawRect(QRect(rect.right() - w + 1, inner.top(), w, inner.height()));
    }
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
