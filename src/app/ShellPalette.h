#pragma once

#include <QColor>
#include <QPalette>

class QPainter;
class QRect;

namespace vesk {

// The desktop's primary (text) colour at `opacity` (0 to 1): the shell's
// panels and the main window build their quiet fills and borders with it, so
// they follow a light or dark palette.
QColor primaryColor(double opacity, const QPalette& palette);
// The same over the application's palette.
QColor primaryColor(double opacity);

// A `width`-pixel border drawn inside `rect`, never outside it.
void drawInsetBorder(QPainter& painter, const QRect& rect, const QColor& color, int width = 1);

// The backdrop of the About and Help panels: the window colour over the
// whole panel and a 2-pixel accent strip along its top edge.
void paintPanelBackdrop(QPainter& painter, const QRect& rect, const QPalette& palette);

} // namespace vesk
