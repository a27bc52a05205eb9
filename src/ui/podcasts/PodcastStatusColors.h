#pragma once

#include <QColor>
#include <QPalette>

namespace vesk {

// The red of failures, the orange of warnings and the green of a healthy
// state, each a shade that reads on the palette's window colour (lighter
// on a dark window).
QColor podcastErrorColor(const QPalette& palette);
QColor podcastWarningColor(const QPalette& palette);
QColor podcastHealthyColor(const QPalette& palette);

} // namespace vesk
