#pragma once

#include "core/Track.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace vesk {

// The queue a temporary session (preview, radio, podcast) set aside, to be
// put back when the session ends or the program quits.
struct PreviewQueueSnapshot {
    QList<Track> tracks;
    QStringList trackPaths;  // one id per track
    std::optional<qsizetype> currentIndex;
    double progress = 0;
    double duration = 0;
    bool wasPlaying = false;
};

} // namespace vesk
