#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Quality profile of the mastering sample-rate converter, lowest first; the
// converter's quality follows this order.
enum class VeskSRCProfile { draft, good, high, veryHigh, mastering };
// Filter phase of the mastering converter (kept by the converter's users).
enum class VeskSRCPhase { linear, minimum, intermediate };

// Raw values are the case names; parsing is exact and case-sensitive.
QString rawValue(VeskSRCProfile value);
QString rawValue(VeskSRCPhase value);
std::optional<VeskSRCProfile> srcProfileFromRawValue(const QString& raw);
std::optional<VeskSRCPhase> srcPhaseFromRawValue(const QString& raw);

const QList<VeskSRCProfile>& allSRCProfiles();
const QList<VeskSRCPhase>& allSRCPhases();

} // namespace vesk
