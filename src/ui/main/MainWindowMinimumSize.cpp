/*
 * Works out how far a window must grow to leave the short compact layout, and where the grown
 * frame goes on the screen. The functions keep no state and do not touch the window.
 */
#include "ui/main/MainWindowMinimumSize.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

QList<QSizeF> mainWindowMinimumSizeFixes(double width, double height, double devicePixelRatio)
{
    QList<QSizeF> candidates;
    const double ratio = std::isfinite(devicePixelRatio) ? std::max(1.0, devicePixelRatio) : 1.0;
    // At a ratio of 2 this is 470.5, which playlistExpansionFrame rounds up to 471, just past the
    // inclusive 470 limit.
    const double minimumHeight = 470.0 + 1.0 / ratio;
    if (height < minimumHeight)
        candidates.append(QSizeF(width, minimumHeight));
    if (width < 760.0)
        candidates.append(QSizeF(760.0, height));
    return candidates;
}

std::optional<QRect> playlistExpansionFrame(const QRect& frame, double devicePixelRatio, const QRect& screenArea)
{
    std::optional<QRect> best;
    int bestCost = std::numeric_limits<int>::max();
    for (const QSizeF& fix : mainWindowMinimumSizeFixes(frame.width(), frame.height(), devicePixelRatio)) {
        const QSize size(int(std::ceil(fix.width())), int(std::ceil(fix.height())));
        // Checked first, so that the shifts below can always bring the frame fully inside.
        if (screenArea.width() < size.width() || screenArea.height() < size.height())
            continue;
        int x = frame.x();
        int y = frame.y();
        if (x + size.width() > screenArea.x() + screenArea.width())
            x = screenArea.x() + screenArea.width() - size.width();
        x = std::max(x, screenArea.x());
        y = std::max(y, screenArea.y());
        if (y + size.height() > screenArea.y() + screenArea.height())
            y = screenArea.y() + screenArea.height() - size.height();
        const int cost = std::max(0, size.width() - frame.width()) + std::max(0, size.height() - frame.height());
        // A 700 x 460 frame costs 11 for the height or 60 for the width, so the height wins.
        if (cost < bestCost) {
            bestCost = cost;
            best = QRect(QPoint(x, y), size);
        }
    }
    return best;
}

} // namespace vesk
