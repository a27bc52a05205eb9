/*
 * Turns the DSD output mode into its raw text and back. Parsing tries rawValue on each listed
 * mode, so a mode left out of the list would never parse.
 */
#include "VeskSuiteSettingValues.h"

namespace vesk {

QString rawValue(VeskDSDOutputMode value)
{
    return value == VeskDSDOutputMode::dop ? QStringLiteral("dop") : QStringLiteral("pcm");
}

const QList<VeskDSDOutputMode>& allDSDOutputModes()
{
    static const QList<VeskDSDOutputMode> all{VeskDSDOutputMode::pcm, VeskDSDOutputMode::dop};
    return all;
}

std::optional<VeskDSDOutputMode> dsdOutputModeFromRawValue(const QString& raw)
{
    for (VeskDSDOutputMode value : allDSDOutputModes())
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

} // namespace vesk
