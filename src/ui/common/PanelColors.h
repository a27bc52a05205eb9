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

// Whether the palette's window colour is dark (its lightness below one half):
// the one test every window uses to pick a shade for a light or dark window.
bool isDarkWindow(const QPalette& palette);

// The tones that tell a status at a glance: red for a failure, orange for a
// warning, green for a healthy state. No palette role carries them, so each
// has a shade for a light window and a lighter one for a dark window (the
// window colour's lightness below one half), both reading at 4.5 : 1 on it.
enum class StatusTone { failure, warning, healthy };

// Whose shades of the tones: the windows chose theirs apart and each keeps
// its look. `standard` is the podcasts window's; the conversion windows have
// their own red and orange, the suite its own green and orange (its red is
// the alert colour every panel uses), and the rest are the standard ones.
enum class StatusToneShades { standard, conversion, suite };
QColor statusToneColor(StatusTone tone, const QPalette& palette,
    StatusToneShades shades = StatusToneShades::standard);

// The radio window's tones: a base hue per tone, moved toward black on a
// light window and toward white on a dark one until it reads at 4.5 : 1 on
// the window colour.
QColor readableStatusToneColor(StatusTone tone, const QPalette& palette);

// The backdrop of the About and Help panels: the window colour over the
// whole panel and a 2-pixel accent strip along its top edge.
void paintPanelBackdrop(QPainter& painter, const QRect& rect, const QPalette& palette);

} // namespace vesk
