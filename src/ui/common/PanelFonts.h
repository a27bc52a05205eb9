#pragma once

#include <QFont>

namespace vesk {

// A font `points` large on a desktop whose body text is 13 points, scaled
// to this desktop's body font `base` (so a larger or scaled desktop font
// makes every title larger too), with the given weight.
QFont scaledFont(const QFont& base, double points, QFont::Weight weight = QFont::Normal);

} // namespace vesk
