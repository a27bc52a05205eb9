#pragma once

#include <QPalette>

class QPainter;
class QRect;

namespace vesk {

// The backdrop of the About and Help panels: the window colour over the
// whole panel and a 2-pixel accent strip along its top edge.
void paintPanelBackdrop(QPainter& painter, const QRect& rect, const QPalette& palette);

} // namespace vesk
