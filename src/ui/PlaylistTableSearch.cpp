/*
 * Searches the queue in the background and delivers matches only if the state has not moved on
 * meanwhile. start() takes a snapshot of the state, fills a request that the worker then owns, and
 * compares a fresh snapshot with the first before it stores the entries and calls apply.
 */
#include "ui/PlaylistTableSearch.h"

#include "core/VeskTaskRunner.h"
#include "state/AppState.h"
#include "state/PlaylistSearch.h"

#include <utility>

namespace vesk {

PlaylistTableSearch::PlaylistTableSearch(QObject* parent)
    : QObject(parent)
{
}

PlaylistTableSearch::Captured PlaylistTableSearch::Captured::from(const AppState& state)
{
    return Captured{state.trackContentRevision(), state.playlistRevision(), state.tracks().size(),
        state.playlistViewMode(), state.playlistSearchText()};
}

void PlaylistTableSearch::start(AppState& state, const PlaylistSearchQuery& query, Apply apply)
{
    const Captured captured = Captured::from(state);
    PlaylistSearchRequest request;
    request.query = query;
    // Shared with the state, not copied.
    request.tracks = state.tracks();
    request.reusableEntries = m_index.reusableEntries(captured.trackContentRevision, captured.trackCount);
    if (captured.viewMode != PlaylistViewMode::playlist)
        request.candidates = state.trackIndexes(captured.viewMode);
    // The favourite and up-next sets are gathered only when the query filters on them.
    if (query.favoriteFilter)
        request.favoriteTrackIDs = state.favoriteTrackIDs();
    if (query.upNextFilter) {
        const std::span<const QString> pending = state.pendingUpNextTrackIDs();
        request.upNextTrackIDs = QSet<QString>(pending.begin(), pending.end());
    }

    QPointer<AppState> guardedState(&state);
    runInBackground(
        this, m_slot,
        [request = std::move(request)](std::stop_token) { return searchPlaylist(request); },
        [this, guardedState, captured, apply = std::move(apply)](std::optional<PlaylistSearchResult> result) {
            // The state pointer is tested before it is dereferenced for the new snapshot. Text
            // typed during the search, for example, makes the snapshots differ and drops the
            // result.
            if (!result || !guardedState || !(Captured::from(*guardedState) == captured))
                return;
            // Filed under the revision that was searched, which the next start() uses to ask for
            // reusable entries.
            m_index.store(captured.trackContentRevision, std::move(result->entries));
            apply(std::move(result->matches));
        });
}

} // namespace vesk
