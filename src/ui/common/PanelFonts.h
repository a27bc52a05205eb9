#pragma once

#include <QFont>

namespace vesk {

// The text styles of Vesk's windows. Every size is a design size for a
// desktop whose body text is 13 points, scaled to this desktop's body font
// so that a larger or scaled desktop font makes every title larger too.

// A font `points` large on a desktop whose body text is 13 points, scaled
// to this desktop's body font `base`, with the given weight.
QFont scaledFont(const QFont& base, double points, QFont::Weight weight = QFont::Normal);

// The named styles of the utility windows (About, Help, Mini Player, the
// advanced audio window).
enum class ShellTextStyle { largeTitle, title, headline, body, callout, caption, caption2 };

QFont shellFont(ShellTextStyle style, const QFont& base);

// How far the highest capital's accent ("Ö", "Ŝ", "Å", "Ő" ...) reaches
// above the font's ascent, in pixels (0 when all stay within): a line of
// text as tall as its font leaves that much room above it, or whatever is
// drawn or clipped there cuts the accent off.
int accentRoomAbove(const QFont& font);

} // namespace vesk
