#pragma once

#include "core/Track.h"
#include "state/search/PlaylistSearchQuery.h"
#include "state/search/PlaylistTrackSearchIndex.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// What one playlist search reads; captured on the main thread, then read
// only by the search.
struct PlaylistSearchRequest {
    PlaylistSearchQuery query;
    QList<Track> tracks;
    // PlaylistSearchIndex::reusableEntries for the captured queue.
    QList<PlaylistTrackSearchEntry> reusableEntries;
    // The view's rows in display order; none for the whole queue in order.
    std::optional<QList<qsizetype>> candidates;
    // Read only when the query filters by them.
    QSet<QString> favoriteTrackIDs;
    QSet<QString> upNextTrackIDs;
};

struct PlaylistSearchResult {
    // The entries the search used: one per track; store them for reuse.
    QList<PlaylistTrackSearchEntry> entries;
    // The candidates that match, in candidate order.
    QList<qsizetype> matches;
};

// Matches every candidate against the query: each set filter must hold and
// every term must occur in its haystack. No ranking. Runs off the main
// thread; checks the cancellation of its task before each entry it builds
// and each candidate, and answers none when cancelled.
std::optional<PlaylistSearchResult> searchPlaylist(const PlaylistSearchRequest& request);

} // namespace vesk
