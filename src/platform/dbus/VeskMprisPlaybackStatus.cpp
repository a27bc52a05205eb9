/*
 * Converts the playback status to its MPRIS text and back, using one switch as the source for both
 * directions.
 */
#include "VeskMprisPlaybackStatus.h"

namespace vesk {

QString veskMprisPlaybackStatusString(VeskMprisPlaybackStatus status)
{
    switch (status) {
    case VeskMprisPlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case VeskMprisPlaybackStatus::Paused:
        return QStringLiteral("Paused");
    case VeskMprisPlaybackStatus::Stopped:
        // Leads to the return below, which also covers a value outside the enum.
        break;
    }
    return QStringLiteral("Stopped");
}

std::optional<VeskMprisPlaybackStatus> veskMprisPlaybackStatusFromString(const QString& text)
{
    for (auto status : {VeskMprisPlaybackStatus::Stopped, VeskMprisPlaybackStatus::Playing,
             VeskMprisPlaybackStatus::Paused}) {
        // The comparison is case-sensitive: "playing" gives nullopt.
        if (text == veskMprisPlaybackStatusString(status))
            return status;
    }
    return std::nullopt;
}

} // namespace vesk
