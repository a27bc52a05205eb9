/*
 * Supplies fallbacks for absent track data, so that a view has text and a slider range even with
 * nothing loaded.
 */
#include "ui/windows/QuickControllerRules.h"

#include <algorithm>
#include <cmath>

namespace vesk::QuickControllerRules {

QString titleText(const std::optional<Track>& current)
{
    return current ? current->title : QStringLiteral("Vesk");
}

QString subtitleText(const std::optional<Track>& current)
{
    return current ? current->subtitle : QStringLiteral("No track selected");
}

double positionMaximum(double durationSeconds)
{
    if (std::isnan(durationSeconds))
        return 1.0;
    // Durations of 0 or 0.4 give 1, so the range keeps some width; 215.5 stays unchanged.
    return std::max(1.0, durationSeconds);
}

} // namespace vesk::QuickControllerRules
