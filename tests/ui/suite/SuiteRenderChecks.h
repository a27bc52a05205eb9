#pragma once

// What the suite window's rendering suites check on every look.

#include "ui/suite/SuiteStyle.h"

#include "support/RenderChecks.h"

#include <QWidget>

namespace vesk::test {

// No label or button shows less than its text needs, and every text but the
// receding tertiary one reads at 4.5:1 or better on the window colour.
// Elided labels and widgets without text are passed over.
inline const TextCheckOptions kSuiteTextChecks{.skipElidedLabels = true,
    .skipEmptyTexts = true,
    .wrappedHeight = TextCheckOptions::WrappedHeight::fitsText,
    .recedes = [](const QWidget& widget) { return widget.property("suiteTone").toInt() == int(SuiteTone::tertiary); }};

} // namespace vesk::test
