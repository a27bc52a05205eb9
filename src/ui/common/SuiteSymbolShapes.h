#pragma once

#include "ui/common/PlayerSymbols.h"

class QColor;
class QPainter;

namespace vesk {

// Draws one of the professional suite's symbols into a 100 x 100 unit
// square; the painter's pen and brush are free to change.
void drawSuiteSymbol(QPainter& p, PlayerSymbol symbol, const QColor& color);

} // namespace vesk
