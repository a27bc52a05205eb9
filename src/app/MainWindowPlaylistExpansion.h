#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace vesk {

// The content sizes that give the main window's playlist room, in order:
// the same width at the playlist height (470 + 1 / max(1, pixel ratio)) when
// the content is lower than that; width 760 at the same height when it is
// narrower than 760. Empty when neither holds.
QList<QSize> mainWindowMinimumSizeFixes(int width, int height, double devicePixelRatio);

// The frame the window takes to show its playlist: of the candidates that
// fit the screen area, the cheapest (least growth; the earlier on a tie),
// keeping the top-left corner and moved inside the area. None when no
// candidate is needed or none fits.
std::optional<QRect> playlistExpansionFrame(const QRect& frame, double devicePixelRatio, const QRect& screenArea);

} // namespace vesk
