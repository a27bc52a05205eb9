/*
 * Searches the tags in order and turns the first readable gain into a linear factor; a gain tag
 * with missing or unreadable text is passed over, so a later one can still supply it.
 */
#include "ReplayGain.h"

#include "platform/media/VeskReplayGainValue.h"

#include <algorithm>
#include <cmath>

namespace vesk {

std::optional<float> replayGainFactor(const QList<VeskMetadataItem>& items)
{
    for (const VeskMetadataItem& item : items) {
        QStringList names;
        for (const QString* name : {&item.commonKey, &item.identifier, &item.key}) {
            if (!name->isEmpty())
                names.append(name->toLower());
        }
        const QString joined = names.join(QLatin1Char(' '));
        if (!joined.contains(QLatin1String("replaygain_track_gain"))
            && !joined.contains(QLatin1String("replaygain_album_gain")))
            continue;
        if (!item.stringValue)
            continue;
        const std::optional<double> decibels = parseReplayGainValue(*item.stringValue);
        if (!decibels)
            continue;
        // A gain of -6 dB gives about 0.501; +12 dB gives about 3.98, which the clamp cuts to 2.5.
        const double factor = std::pow(10.0, *decibels / 20.0);
        return std::clamp(float(factor), kReplayGainMinFactor, kReplayGainMaxFactor);
    }
    return std::nullopt;
}

} // namespace vesk
