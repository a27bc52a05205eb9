#pragma once

#include <QList>
#include <QRect>
#include <QSizeF>

#include <optional>

namespace vesk {

// Window content sizes that end the short compact layout, for a window
// whose content is `width` x `height` on a screen of `devicePixelRatio`:
// first the height raised to 470 plus one device pixel (when below it),
// then the width raised to 760 with the height as given (when below it).
// Empty when neither is needed.
QList<QSizeF> mainWindowMinimumSizeFixes(double width, double height, double devicePixelRatio);

// The frame the window takes to show its playlist: of the fixes (whole
// pixels) that fit the screen area, the cheapest (least growth; the earlier
// on a tie), keeping the top-left corner and moved inside the area. None
// when no fix is needed or none fits.
std::optional<QRect> playlistExpansionFrame(const QRect& frame, double devicePixelRatio, const QRect& screenArea);

} // namespace vesk
