#pragma once

#include "ui/common/PlayerSymbols.h"

class QColor;
class QPainter;

namespace vesk {

// Draws one of the quick controller's or the album art wall's symbols into a
// 100 x 100 unit square; the painter's pen and brush are free to change.
void drawControllerSymbol(QPainter& p, PlayerSymbol symbol, const QColor& color);

} // namespace vesk
