#pragma once

#include "core/Track.h"

#include <QString>

#include <optional>

namespace vesk {

// The quick controller's texts and its position slider's range.
namespace QuickControllerRules {

inline const QString kHelpText = QStringLiteral("Keep Quick Controller above other windows");

// The current track's title, or "Vesk" when no track is current.
QString titleText(const std::optional<Track>& current);
// The current track's subtitle, or "No track selected".
QString subtitleText(const std::optional<Track>& current);
// The slider spans 0 to this many seconds: the duration, but at least 1
// (a duration that is not a number counts as 1).
double positionMaximum(double durationSeconds);

} // namespace QuickControllerRules

} // namespace vesk
