/*
 * Converts a quality profile to its text name and back, matching exactly and giving nullopt for
 * unknown text.
 */
#include "VeskSRCProfile.h"

namespace vesk {

QString toString(VeskSRCProfile profile)
{
    switch (profile) {
    case VeskSRCProfile::draft: return QStringLiteral("draft");
    case VeskSRCProfile::good: return QStringLiteral("good");
    case VeskSRCProfile::high: return QStringLiteral("high");
    case VeskSRCProfile::veryHigh: return QStringLiteral("veryHigh");
    case VeskSRCProfile::mastering: return QStringLiteral("mastering");
    }
    return QStringLiteral("high");
}

std::optional<VeskSRCProfile> srcProfileFromString(const QString& text)
{
    // A new profile has to join this list as well as the switch above, or its text will not read
    // back.
    for (VeskSRCProfile profile : {VeskSRCProfile::draft, VeskSRCProfile::good, VeskSRCProfile::high,
             VeskSRCProfile::veryHigh, VeskSRCProfile::mastering}) {
        if (toString(profile) == text)
            return profile;
    }
    return std::nullopt;
}

} // namespace vesk
