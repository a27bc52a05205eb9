#pragma once

#include <QString>

#include <optional>

namespace vesk {

// The mastering converter's quality profile, in order of rising quality.
enum class VeskSRCProfile { draft, good, high, veryHigh, mastering };

QString toString(VeskSRCProfile profile);
std::optional<VeskSRCProfile> srcProfileFromString(const QString& text);

} // namespace vesk
