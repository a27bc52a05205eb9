#pragma once

#include "radio/RadioStreamDiagnostic.h"

#include "ui/common/PlayerSymbols.h"

#include <QColor>
#include <QPalette>

namespace vesk {

// The colours that carry a meaning in the radio window (healthy green,
// reachable orange, failed red): the readable status tones of PanelColors,
// made dark or light enough to read at 4.5:1 on the window colour of
// `palette`.
namespace RadioSignalColors {

QColor red(const QPalette& palette);

// A diagnosis state's symbol and colour.
PlayerSymbol symbol(RadioStreamDiagnosticState state);
QColor color(RadioStreamDiagnosticState state, const QPalette& palette);

} // namespace RadioSignalColors

} // namespace vesk
