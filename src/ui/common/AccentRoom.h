#pragma once

#include <Qt>

class QLabel;
class QPainter;
class QRect;
class QString;

namespace vesk {

// A capital's accent ("Ö", "Ŝ") may reach above its font's ascent
// (accentRoomAbove in PanelFonts.h). Every line of text Vesk paints leaves
// that room above itself and is not clipped to its own box, so the accent
// is drawn whole; otherwise "Ösel Trio" reads "Osel Trio".

// Draws `text` as one line in `line`, a box as tall as the painter's font,
// aligned as asked and not clipped to the box: the accent is drawn in the
// room the caller leaves above it.
void drawTextLine(QPainter& painter, const QRect& line, Qt::Alignment alignment, const QString& text);

// Keeps room above the label's first line for the accent of its font, on
// top of the label's own top margin, while its font changes; the room is
// repainted whenever the text is, so a changed text shows its own accents
// and none of the old ones.
void keepAccentRoom(QLabel& label);

} // namespace vesk
