#pragma once

#include <QColor>

class QPainter;
class QPalette;
class QRect;
class QRectF;

namespace vesk {

// The colour vocabulary of Vesk's windows: every colour here is derived from
// the window's palette, so that it follows a light or a dark desktop.

// The colours the main window's panels share, derived from the window's
// palette so that they follow a light or a dark desktop. "Primary" is the
// palette's text colour.
struct PanelColors {
    QColor panelBackground;        // base colour at 0.84
    QColor panelBorder;            // primary at 0.12
    QColor subtleBorder;           // primary at 0.08
    QColor subtleFill;             // primary at 0.065
    QColor artworkPlaceholderFill; // primary at 0.055

    static PanelColors fromPalette(const QPalette& palette);
};

// `color` at `opacity` times its own alpha.
QColor withOpacity(QColor color, double opacity);

// The palette's primary (text) colour at `opacity` (0 to 1, not finite: 1):
// quiet fills and borders built with it follow a light or dark palette.
QColor primaryColor(double opacity, const QPalette& palette);
// The same over the application's palette.
QColor primaryColor(double opacity);

// A border of `width` along `rect`, inset by half the width so that the
// whole stroke lies inside the rectangle; `radius` rounds its corners.
void drawInsetBorder(QPainter& painter, const QRectF& rect, const QColor& color, double width = 1.0,
    double radius = 0.0);

// The backdrop of the About and Help panels: the window colour over the
// whole panel and a 2-pixel accent strip along its top edge.
void paintPanelBackdrop(QPainter& painter, const QRect& rect, const QPalette& palette);

} // namespace vesk
