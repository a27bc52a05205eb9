/*
 * Works out how far the window must grow to show its playlist. One function lists the sizes that
 * would do, each changing a single dimension, and the other places each size on the screen and
 * picks the one with the least growth. Both are pure calculations, so the caller applies the
 * result.
 */
#include "app/MainWindowPlaylistExpansion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

namespace {
constexpr int kPlaylistContentHeight = 470;
constexpr int kPlaylistContentWidth = 760;
} // namespace

QList<QSize> mainWindowMinimumSizeFixes(int width, int height, double devicePixelRatio)
{
    // A ratio that is not finite or is below 1 counts as 1, which keeps the division defined.
    // Ratio 2 gives 470.5, rounded up to 471.
    const double ratio = std::isfinite(devicePixelRatio) ? std::max(1.0, devicePixelRatio) : 1.0;
    const int playlistHeight = int(std::ceil(kPlaylistContentHeight + 1.0 / ratio));
    QList<QSize> fixes;
    if (height < playlistHeight)
        fixes.append(QSize(width, playlistHeight));
    if (width < kPlaylistContentWidth)
        fixes.append(QSize(kPlaylistContentWidth, height));
    return fixes;
}

std::optional<QRect> playlistExpansionFrame(const QRect& frame, double devicePixelRatio, const QRect& screenArea)
{
    std::optional<QRect> best;
    int bestCost = std::numeric_limits<int>::max();
    for (const QSize& size : mainWindowMinimumSizeFixes(frame.width(), frame.height(), devicePixelRatio)) {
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
        // For a 700 x 400 frame at ratio 1 the candidates are 700 x 471, cost 71, and 760 x 400,
        // cost 60, so the wider one wins if both fit.
        const int cost = std::max(0, size.width() - frame.width()) + std::max(0, size.height() - frame.height());
        if (cost < bestCost) {
            bestCost = cost;
            best = QRect(QPoint(x, y), size);
        }
    }
    return best;
}

} // namespace vesk
