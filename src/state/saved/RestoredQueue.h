#pragma once

#include "state/saved/SavedPlaybackState.h"
#include "state/saved/TrackMetadataCacheStore.h"

#include "core/Track.h"

#include <QList>
#include <QStringList>

#include <stop_token>

namespace vesk {

// The queue tracks rebuilt from a saved state, and position by position the
// id each was saved under (a file's path or a segment's id).
struct RestoredQueue {
    QList<Track> tracks;
    QStringList ids;
    // Entries left out because they named one of Vesk's own working files
    // that is gone (a staged tag write a watched folder once queued): the
    // saved queue is written again without them.
    qsizetype droppedWorkingFiles = 0;

    // Rebuilds the saved entries into tracks, on any thread: at most
    // kMaxEntries entries; entries that are not safe absolute paths are
    // dropped, a plain path seen before is dropped, a segment is kept when
    // its file's path is the entry at its index; files that are missing come
    // back unavailable, but for one of Vesk's own working files (".vesk-…"),
    // which is dropped once it is gone. Titles of plain files come from
    // `titles` (the title cache). A stop request ends the rebuild early; what
    // it returns then is incomplete and meant to be dropped.
    static RestoredQueue rebuild(const QStringList& entries, const QList<PersistedVirtualTrack>& segments,
        const TrackMetadataCache& titles, const std::stop_token& stop = {});
};

} // namespace vesk
