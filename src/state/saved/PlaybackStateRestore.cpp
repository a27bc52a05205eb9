// Reading the saved state at launch: decoding and rebuilding off the main
// thread, the separately saved position, and the launch merge's timing.

#include "state/saved/PlaybackStateRestore.h"

#include "state/moves/MovedPaths.h"
#include "state/queue/QueuePreferences.h"
#include "state/saved/PlaybackStatePersistence.h"
#include "state/saved/SavedStateFileMoves.h"
#include "state/saved/TrackMetadataCacheStore.h"

#include "platform/VeskPreferences.h"

#include "core/VeskText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <cmath>
#include <future>
#include <mutex>

namespace vesk {

namespace {

// Runs `work` on the main thread while `self` exists and `ticket` is still
// the restore's current one.
template <typename Work>
void onMainThreadIfCurrent(QPointer<PlaybackStateRestore> self, VeskOperationSlot& slot, VeskOperationSlot::Ticket ticket,
    Work work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, &slot, ticket, work = std::move(work)]() mutable {
        if (!self || ticket.stopToken.stop_requested() || !slot.isCurrent(ticket.id))
            return;
        work(*self);
    }, Qt::QueuedConnection);
}

} // namespace

PlaybackStateRestore::PlaybackStateRestore(Host& host, PlaybackQueue& queue, VeskPreferences& preferences,
    PlaybackStatePersistence& persistence, VeskOperationSlot& restoreSlot, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_queue(queue)
    , m_preferences(preferences)
    , m_persistence(persistence)
    , m_restoreSlot(restoreSlot)
{
}

void PlaybackStateRestore::markSavedStateMergeAfterLaunchOpen()
{
    if (m_didAttemptRestoreSavedPlaybackState)
        return;
    m_didAttemptRestoreSavedPlaybackState = true;
    if (m_preferences.dataValue(QueuePreferences::kSavedPlaybackStateKey))
        m_shouldMergeSavedPlaybackStateAfterCurrentOpen = true;
}

void PlaybackStateRestore::startDeferredMergeIfDue()
{
    // Waits while a scan runs or opens wait for one, so that the merge
    // follows the last open of the launch.
    if (!m_shouldMergeSavedPlaybackStateAfterCurrentOpen || m_host.isScanning() || m_host.hasOpensWaitingForScan())
        return;
    m_shouldMergeSavedPlaybackStateAfterCurrentOpen = false;
    scheduleRestoreSavedPlaybackState(true);
}

void PlaybackStateRestore::scheduleRestoreSavedPlaybackState(bool merging)
{
    m_didAttemptRestoreSavedPlaybackState = true;
    const std::optional<QByteArray> data = m_preferences.dataValue(QueuePreferences::kSavedPlaybackStateKey);
    if (!data || data->size() > PersistedPlaybackState::kMaxEncodedBytes) {
        m_persistence.clearSavedPlaybackState();
        return;
    }
    const VeskOperationSlot::Ticket ticket = m_restoreSlot.start();
    QPointer<PlaybackStateRestore> self(this);
    VeskOperationSlot* slot = &m_restoreSlot;
    // Moves of files the saved queue missed (a kill between the saves of
    // the library and of the queue) are followed before it is rebuilt; held
    // ones follow after the recovery, and meanwhile what they move waits.
    const qint64 savedMoves =
        std::max<qint64>(0, m_preferences.integerValue(QueuePreferences::kSavedPlaybackStateMovesKey).value_or(0));
    QList<FileMoveJournalEntry> missedMoves = m_host.fileMovesFollowedAfter(savedMoves);
    // The last move the state holds once those are followed: what comes
    // later is followed on the way (see followMovesAfter).
    const qint64 movesHeld = missedMoves.isEmpty() ? savedMoves : std::max(savedMoves, missedMoves.last().sequence);
    QList<FileMoveJournalEntry> heldMoves = m_host.heldFileMoves();
    QThreadPool::globalInstance()->start([self, slot, ticket, data = *data, merging, awaiting = m_pathsAwaitingRelink,
                                             missedMoves = std::move(missedMoves), heldMoves = std::move(heldMoves),
                                             movesHeld] {
        if (ticket.stopToken.stop_requested())
            return;
        // The title cache is read while the state decodes.
        std::future<TrackMetadataCache> loading = std::async(std::launch::async, [] {
            std::lock_guard guard(TrackMetadataCacheStore::lock());
            return TrackMetadataCacheStore::load();
        });
        VeskResult<PersistedPlaybackState> decoded = PersistedPlaybackState::decode(data);
        QSet<QString> awaitingRelink;
        if (awaiting)
            for (const QString& path : awaiting())
                awaitingRelink.insert(VeskText::canonicalForm(path));
        if (decoded) {
            SavedStateFileMoves::follow(*decoded, missedMoves);
            for (const FileMoveJournalEntry& entry : heldMoves)
                for (const QString& path : MovedPaths::followEntry(decoded->trackPaths, entry.steps, entry.watchedFolders).keys())
                    awaitingRelink.insert(VeskText::canonicalForm(path));
        }
        TrackMetadataCache titles = loading.get();
        onMainThreadIfCurrent(self, *slot, ticket,
            [slot, ticket, merging, movesHeld, decoded = std::move(decoded), titles = std::move(titles),
                awaitingRelink = std::move(awaitingRelink)](PlaybackStateRestore& restore) mutable {
            restore.m_restoredPathsAwaitingRelink = awaitingRelink;
            if (!decoded) {
                slot->finish(ticket.id);
                restore.m_persistence.clearSavedPlaybackState();
                restore.m_host.releaseOpensWaitingForRestore();
                return;
            }
            // Before the saved position is matched against its current track.
            const qint64 held = restore.followMovesAfter(*decoded, movesHeld);
            PersistedPlaybackState saved = restore.stateWithSavedProgress(*decoded);
            restore.rebuildAndApply(ticket, merging, std::move(saved), std::move(titles), held);
        });
    });
}

qint64 PlaybackStateRestore::followMovesAfter(PersistedPlaybackState& state, qint64 movesHeld) const
{
    const QList<FileMoveJournalEntry> later = m_host.fileMovesFollowedAfter(movesHeld);
    if (later.isEmpty())
        return movesHeld;
    SavedStateFileMoves::follow(state, later);
    return later.last().sequence;
}

void PlaybackStateRestore::rebuildAndApply(VeskOperationSlot::Ticket ticket, bool merging,
    PersistedPlaybackState saved, TrackMetadataCache titles, qint64 movesHeld)
{
    QPointer<PlaybackStateRestore> owner(this);
    VeskOperationSlot* slot = &m_restoreSlot;
    QThreadPool::globalInstance()->start(
        [owner, slot, ticket, merging, movesHeld, saved = std::move(saved), titles = std::move(titles)]() mutable {
        if (ticket.stopToken.stop_requested())
            return;
        RestoredQueue restored = RestoredQueue::rebuild(saved.trackPaths,
            saved.virtualTracks.value_or(QList<PersistedVirtualTrack>{}), titles, ticket.stopToken);
        if (ticket.stopToken.stop_requested())
            return;
        onMainThreadIfCurrent(owner, *slot, ticket,
            [slot, ticket, merging, movesHeld, saved = std::move(saved), titles = std::move(titles),
                restored = std::move(restored)](PlaybackStateRestore& restore) mutable {
                // A move written down meanwhile (a rename in a watched folder
                // in the first moments of a start) reached the records and
                // the queue as it stood, not this one, whose saves will say
                // they hold it: the saved state follows it and is rebuilt
                // there, files looked up again at their new paths.
                if (!restore.m_host.fileMovesFollowedAfter(movesHeld).isEmpty()) {
                    const qint64 held = restore.followMovesAfter(saved, movesHeld);
                    restore.rebuildAndApply(ticket, merging, std::move(saved), std::move(titles), held);
                    return;
                }
                slot->finish(ticket.id);
                if (merging)
                    restore.mergeRestoredPlaybackState(saved, std::move(restored));
                else
                    restore.applyRestoredPlaybackState(saved, std::move(restored));
                restore.m_host.releaseOpensWaitingForRestore();
            });
    });
}

PersistedPlaybackState PlaybackStateRestore::stateWithSavedProgress(PersistedPlaybackState state)
{
    const std::optional<QByteArray> data = m_preferences.dataValue(QueuePreferences::kSavedPlaybackProgressKey);
    if (!data)
        return state;
    VeskResult<PersistedPlaybackProgress> progress = data->size() > PersistedPlaybackProgress::kMaxEncodedBytes
        ? VeskResult<PersistedPlaybackProgress>(VeskError::decoding(QStringLiteral("The saved progress is too large.")))
        : PersistedPlaybackProgress::decode(*data);
    // Saved beside the queue, it may hold moves of files the queue missed
    // or the other way round: each follows what it lacks.
    if (progress) {
        const qint64 savedMoves = std::max<qint64>(
            0, m_preferences.integerValue(QueuePreferences::kSavedPlaybackProgressMovesKey).value_or(0));
        SavedStateFileMoves::follow(*progress, m_host.fileMovesFollowedAfter(savedMoves));
    }
    const bool trusted = progress && std::isfinite(progress->savedAt) && progress->savedAt >= state.savedAt
        && state.currentTrackPath && *state.currentTrackPath == progress->currentTrackPath
        && std::isfinite(progress->progress) && std::isfinite(progress->duration);
    if (!trusted) {
        m_persistence.clearSavedPlaybackProgress();
        return state;
    }
    state.progress = std::max(0.0, progress->progress);
    state.duration = std::max(0.0, progress->duration);
    state.wasPlaying = progress->wasPlaying;
    state.savedAt = progress->savedAt;
    return state;
}

} // namespace vesk
