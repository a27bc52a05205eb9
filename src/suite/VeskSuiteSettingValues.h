#pragma once

#include "studio/VeskSRCSettingValues.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// What a DSD conversion in the suite produces.
enum class VeskDSDOutputMode { pcm, dop };

// Raw values are the case names; parsing is exact and case-sensitive.
QString rawValue(VeskDSDOutputMode value);
std::optional<VeskDSDOutputMode> dsdOutputModeFromRawValue(const QString& raw);

const QList<VeskDSDOutputMode>& allDSDOutputModes();

} // namespace vesk
