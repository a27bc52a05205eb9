/*
 * Converts the converter's profile and phase settings to and from their text names. The names are
 * written only in the rawValue() switches; parsing walks the list of values and compares each
 * one's name, so the two directions cannot drift apart.
 */
#include "VeskSRCSettingValues.h"

namespace vesk {

namespace {

// Returns the first value whose name equals the text: "good" gives the second profile, while
// "Good" or an empty string gives no value.
template <typename Enum>
std::optional<Enum> parse(const QList<Enum>& all, const QString& raw)
{
    for (Enum value : all)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

} // namespace

QString rawValue(VeskSRCProfile value)
{
    switch (value) {
    case VeskSRCProfile::draft:
        return QStringLiteral("draft");
    case VeskSRCProfile::good:
        return QStringLiteral("good");
    case VeskSRCProfile::high:
        return QStringLiteral("high");
    case VeskSRCProfile::veryHigh:
        return QStringLiteral("veryHigh");
    case VeskSRCProfile::mastering:
        return QStringLiteral("mastering");
    }
    // The switch has no default case, so a compiler can warn when a new enumerator lacks a name.
    return {};
}

QString rawValue(VeskSRCPhase value)
{
    switch (value) {
    case VeskSRCPhase::linear:
        return QStringLiteral("linear");
    case VeskSRCPhase::minimum:
        return QStringLiteral("minimum");
    case VeskSRCPhase::intermediate:
        return QStringLiteral("intermediate");
    }
    return {};
}

const QList<VeskSRCProfile>& allSRCProfiles()
{
    // Built once, on the first call, so the returned reference stays valid. A profile left out of
    // this list would still have a name but could not be parsed back.
    static const QList<VeskSRCProfile> all{VeskSRCProfile::draft, VeskSRCProfile::good, VeskSRCProfile::high,
        VeskSRCProfile::veryHigh, VeskSRCProfile::mastering};
    return all;
}

const QList<VeskSRCPhase>& allSRCPhases()
{
    static const QList<VeskSRCPhase> all{VeskSRCPhase::linear, VeskSRCPhase::minimum, VeskSRCPhase::intermediate};
    return all;
}

std::optional<VeskSRCProfile> srcProfileFromRawValue(const QString& raw)
{
    return parse(allSRCProfiles(), raw);
}

std::optional<VeskSRCPhase> srcPhaseFromRawValue(const QString& raw)
{
    return parse(allSRCPhases(), raw);
}

} // namespace vesk
