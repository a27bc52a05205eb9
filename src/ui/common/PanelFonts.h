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

} // namespace vesk
