#pragma once

#include <QString>

#include <optional>

namespace vesk {

// The mastering converter's filter phase.
enum class VeskSRCPhase { linear, minimum, intermediate };

QString toString(VeskSRCPhase phase);
std::optional<VeskSRCPhase> srcPhaseFromString(const QString& text);

} // namespace vesk
