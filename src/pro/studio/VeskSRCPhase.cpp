/*
 * Converts a filter phase to its text name and back; the reverse lookup compares with toString's
 * own output, so a match is exact and case-sensitive, and unknown text gives nullopt.
 */
#include "VeskSRCPhase.h"

namespace vesk {

QString toString(VeskSRCPhase phase)
{
    switch (phase) {
    case VeskSRCPhase::linear: return QStringLiteral("linear");
    case VeskSRCPhase::minimum: return QStringLiteral("minimum");
    case VeskSRCPhase::intermediate: return QStringLiteral("intermediate");
    }
    return QStringLiteral("linear");
}

std::optional<VeskSRCPhase> srcPhaseFromString(const QString& text)
{
    for (VeskSRCPhase phase : {VeskSRCPhase::linear, VeskSRCPhase::minimum, VeskSRCPhase::intermediate}) {
        if (toString(phase) == text)
            return phase;
    }
    return std::nullopt;
}

} // namespace vesk
