/*
 * Fills a panel's background in one stateless call, then tints its top edge.
 */
#include "ui/common/ShellPalette.h"

#include <QPainter>
#include <QRect>


namespace vesk {

namespace {
constexpr int kBackdropStripHeightPx = 2;
constexpr double kBackdropStripOpacity = 0.1;
} // namespace

void paintPanelBackdrop(QPainter& painter, const QRect& rect, const QPalette& palette)
{
    painter.fillRect(rect, palette.color(QPalette::Window));
    QColor accent = palette.color(QPalette::Highlight);
    // At 0.1 alpha the strip blends with what lies beneath, so the window fill has to come first.
    accent.setAlphaF(float(kBackdropStripOpacity));
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), kBackdropStripHeightPx), accent);
}

} // namespace vesk
