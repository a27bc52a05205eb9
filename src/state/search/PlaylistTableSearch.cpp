/*
 * Runs the playlist search and the advance folding of its texts as two background tasks, each with
 * its own slot. prepare fills the index ahead of time; start gathers what the search needs,
 * preferring kept entries, then those of a preparation already under way, and otherwise leaves the
 * folding to the search. The completion callbacks check the source again before they store
 * entries, because the queue may have changed or gone in the meantime.
 */
#include "state/search/PlaylistTableSearch.h"

#include "core/VeskTaskRunner.h"
#include "state/search/PlaylistSearch.h"

#include <utility>

namespace vesk {

PlaylistTableSearch::PlaylistTableSearch(QObject* parent)
    : QObject(parent)
{
}

PlaylistTableSearch::Captured PlaylistTableSearch::Captured::from(const PlaylistSearchSource& source)
{
    return Captured{source.trackContentRevision(), source.playlistRevision(), source.queueTracks().size(),
        source.playlistViewMode(), source.playlistSearchText()};
}

void PlaylistTableSearch::cancelAll()
{
    m_slot.cancel();
    m_prepareSlot.cancel();
    // Forgotten as well, so that a later prepare for the same content starts again instead of
    // taking the cancelled work for running.
    m_preparing.reset();
}

void PlaylistTableSearch::prepare(PlaylistSearchSource& source)
{
    const qint64 revision = source.trackContentRevision();
    const qsizetype count = source.queueTracks().size();
    // A running search folds what it lacks itself and keeps the result.
    if (count == 0 || m_slot.isRunning() || (m_index.revision() == revision && m_index.entries().size() == count))
        return;
    if (m_preparing && m_preparing->trackContentRevision == revision && m_preparing->trackCount == count)
        return;
    auto promise = std::make_shared<std::promise<Entries>>();
    auto started = std::make_shared<std::atomic<bool>>(false);
    // The future is shared because start copies the Preparation into its search task.
    m_preparing = Preparation{revision, count, promise->get_future().share(), started};
    QPointer<QObject> lifetime(source.searchSourceLifetime());
    PlaylistSearchSource* guardedSource = &source;
    runInBackground(
        this, m_prepareSlot,
        [tracks = source.queueTracks(), reusable = m_index.entries(), promise, started](std::stop_token) {
            started->store(true);
            Entries entries = PlaylistSearchIndex::buildEntries(tracks, reusable);
            // Set even when the folding was cancelled and entries holds none, so that a search
            // waiting on the future is released.
            promise->set_value(entries);
            return entries;
        },
        [this, lifetime, guardedSource, revision, count](Entries entries) {
            m_preparing.reset();
            // lifetime is tested before guardedSource is used, since the raw pointer may dangle
            // once the source is gone.
            if (entries && lifetime && guardedSource->trackContentRevision() == revision
                && guardedSource->queueTracks().size() == count)
                m_index.store(revision, std::move(*entries));
        });
}

void PlaylistTableSearch::start(PlaylistSearchSource& source, const PlaylistSearchQuery& query, Apply apply)
{
    const Captured captured = Captured::from(source);
    PlaylistSearchRequest request;
    request.query = query;
    // Shared with the source, not copied.
    request.tracks = source.queueTracks();
    request.reusableEntries = m_index.reusableEntries(captured.trackContentRevision, captured.trackCount);
    std::optional<Preparation> prepared;
    // A preparation matters only when nothing is kept, and only if it folds this same revision and
    // length.
    if (request.reusableEntries.isEmpty() && m_preparing
        && m_preparing->trackContentRevision == captured.trackContentRevision
        && m_preparing->trackCount == captured.trackCount)
        prepared = m_preparing;
    // Left unset for the playlist view, which makes the search cover the whole queue in order.
    if (captured.viewMode != PlaylistViewMode::playlist)
        request.candidates = source.trackIndexes(captured.viewMode);
    if (query.favoriteFilter)
        request.favoriteTrackIDs = source.favoriteTrackIDs();
    if (query.upNextFilter) {
        const std::span<const QString> pending = source.pendingUpNextTrackIDs();
        request.upNextTrackIDs = QSet<QString>(pending.begin(), pending.end());
    }

    QPointer<QObject> lifetime(source.searchSourceLifetime());
    PlaylistSearchSource* guardedSource = &source;
    runInBackground(
        this, m_slot,
        [request = std::move(request), prepared](std::stop_token) mutable {
            // The texts being folded for this very content: wait for them
            // when that work is under way. A preparation not yet started or
            // cancelled leaves the search to fold them itself.
            if (prepared && prepared->started->load()) {
                // Blocks this background thread until the folding ends; a cancelled folding yields
                // none, and the search then folds the texts itself.
                const Entries& entries = prepared->entries.get();
                if (entries && entries->size() == request.tracks.size())
                    request.reusableEntries = *entries;
            }
            return searchPlaylist(request);
        },
        [this, lifetime, guardedSource, captured, apply = std::move(apply)](std::optional<PlaylistSearchResult> result) {
            // lifetime again comes before any read of the source. A difference in any captured
            // value, such as one more character in the applied search text, drops the result.
            if (!result || !lifetime || !(Captured::from(*guardedSource) == captured))
                return;
            // Stored before apply runs, so a search started from the callback on unchanged content
            // already finds these entries.
            m_index.store(captured.trackContentRevision, std::move(result->entries));
            apply(std::move(result->matches));
        });
}

} // namespace vesk

#include "moc_PlaylistTableSearch.cpp"
