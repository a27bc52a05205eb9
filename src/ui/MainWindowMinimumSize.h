#pragma once

#include <QList>
#include <QSizeF>

namespace vesk {

// Window content sizes that end the short compact layout, for a window
// whose content is `width` x `height` on a screen of `devicePixelRatio`:
// first the height raised to 470 plus one device pixel (when below it),
// then the width raised to 760 with the height as given (when below it).
// Empty when neither is needed.
QList<QSizeF> mainWindowMinimumSizeFixes(double width, double height, double devicePixelRatio);

} // namespace vesk
