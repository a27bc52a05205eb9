#pragma once

#include "core/Track.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// A queue entry as a row showed it: its index and the id of the track it held
// then. Clicks, menu items and drags carry one, and act only while the queue
// still holds that track at that index, so an entry that moved or vanished
// in the meantime is never acted on by position.
struct PlaylistTrackReference {
    qsizetype index = -1;
    QString trackID;

    // The index, while `tracks` holds the track with `trackID` there.
    std::optional<qsizetype> resolve(const QList<Track>& tracks) const
    {
        if (index < 0 || index >= tracks.size() || trackID.isEmpty() || tracks[index].id != trackID)
            return std::nullopt;
        return index;
    }

    friend bool operator==(const PlaylistTrackReference&, const PlaylistTrackReference&) = default;
};

} // namespace vesk
