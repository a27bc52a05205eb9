/*
 * Lists up to two candidate sizes, each raising one side only.
 */
#include "ui/MainWindowMinimumSize.h"

#include <algorithm>

namespace vesk {

QList<QSizeF> mainWindowMinimumSizeFixes(double width, double height, double devicePixelRatio)
{
    QList<QSizeF> candidates;
    // At ratio 2 the limit is 470.5; the floor of 1 keeps a zero ratio from dividing by zero.
    const double minimumHeight = 470.0 + 1.0 / std::max(1.0, devicePixelRatio);
    if (height < minimumHeight)
        candidates.append(QSizeF(width, minimumHeight));
    if (width < 760.0)
        candidates.append(QSizeF(760.0, height));
    return candidates;
}

} // namespace vesk
