// Bringing the saved queue back at launch: the restore reads the saved
// state, decodes it and rebuilds its tracks off the main thread, trusts the
// separately saved position when it is newer and for the same track, and
// then either applies the queue as it was or, after a launch open, puts the
// saved queue in front of what the open queued.

#include "state/appstate/AppState.h"

#include "state/queue/QueuePreferences.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "state/saved/TrackMetadataCacheStore.h"

#include "library/MusicLibraryStore.h"
#include "platform/VeskPreferences.h"

#include "core/VeskUptime.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <cmath>
#include <future>
#include <mutex>

namespace vesk {

namespace {

// A position this close to the end restarts the track instead.
constexpr double kRestartNearEndSeconds = 2.0;

// Runs `work` on the main thread while `self` exists and `ticket` is still
// the restore's current one.
template <typename Work>
void onMainThreadIfCurrent(QPointer<AppState> self, VeskOperationSlot::Ticket ticket, Work work)
{
    // The checks run when the posted call is carried out, not when it is posted, so a restore
    // cancelled in between never reaches `work`.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, ticket, work = std::move(work)]() mutable {
        if (!self || ticket.stopToken.stop_requested()
            || !self->operations().restorePlaybackState.isCurrent(ticket.id))
            return;
        work(*self);
    }, Qt::QueuedConnection);
}

// A track shorter than 2 s, or a position within its last 2 s, starts over: of 200 s, a position
// of 198 s gives 0 and 197.9 s is kept. With no usable duration the position stands as saved.
double restoredPosition(const PersistedPlaybackState& state)
{
    double position = std::isfinite(state.progress) && state.progress > 0 ? state.progress : 0;
    if (std::isfinite(state.duration) && state.duration > 0
        && (state.duration < kRestartNearEndSeconds || position >= state.duration - kRestartNearEndSeconds))
        position = 0;
    return position;
}

} // namespace

// Only notes that a merge is due, and only if a saved state exists; startDeferredMergeIfDue()
// begins it. Until then the flag also holds back immediate saves, which would overwrite the queue
// waiting to be merged.
void AppState::markSavedStateMergeAfterLaunchOpen()
{
    if (m_didAttemptRestoreSavedPlaybackState)
        return;
    m_didAttemptRestoreSavedPlaybackState = true;
    if (m_preferences.dataValue(QueuePreferences::kSavedPlaybackStateKey))
        m_shouldMergeSavedPlaybackStateAfterCurrentOpen = true;
}

void AppState::startDeferredMergeIfDue()
{
    // Waits while a scan runs or opens wait for one, so that the merge
    // follows the last open of the launch.
    if (!m_shouldMergeSavedPlaybackStateAfterCurrentOpen || isScanning() || !intakeGate().afterScan.isEmpty())
        return;
    // Cleared before the restore starts, so a further call does not start it a second time.
    m_shouldMergeSavedPlaybackStateAfterCurrentOpen = false;
    scheduleRestoreSavedPlaybackState(true);
}

// The work changes threads four times: decoding on a worker, choosing the position on the main
// thread, rebuilding tracks on a worker, applying on the main thread. One ticket covers the whole
// chain, so cancelling it at any stage drops what remains.
void AppState::scheduleRestoreSavedPlaybackState(bool merging)
{
    m_didAttemptRestoreSavedPlaybackState = true;
    const std::optional<QByteArray> data = m_preferences.dataValue(QueuePreferences::kSavedPlaybackStateKey);
    // The size is checked before decoding, so an oversized value is discarded without being
    // parsed.
    if (!data || data->size() > PersistedPlaybackState::kMaxEncodedBytes) {
        clearSavedPlaybackState();
        return;
    }
    const VeskOperationSlot::Ticket ticket = m_operations.restorePlaybackState.start();
    QPointer<AppState> self(this);
    QThreadPool::globalInstance()->start([self, ticket, data = *data, merging] {
        if (ticket.stopToken.stop_requested())
            return;
        // The title cache is read while the state decodes.
        std::future<TrackMetadataCache> loading = std::async(std::launch::async, [] {
            std::lock_guard guard(TrackMetadataCacheStore::lock());
            return TrackMetadataCacheStore::load();
        });
        VeskResult<PersistedPlaybackState> decoded = PersistedPlaybackState::decode(data);
        TrackMetadataCache titles = loading.get();
        onMainThreadIfCurrent(self, ticket,
            [ticket, merging, decoded = std::move(decoded), titles = std::move(titles)](AppState& state) {
            if (!decoded) {
                state.operations().restorePlaybackState.finish(ticket.id);
                state.clearSavedPlaybackState();
                state.releaseOpensWaitingForRestore();
                return;
            }
            // Reads the preferences and may clear the stored position, hence this stop on the main
            // thread between the two worker stages.
            PersistedPlaybackState saved = state.stateWithSavedProgress(*decoded);
            QPointer<AppState> owner(&state);
            QThreadPool::globalInstance()->start([owner, ticket, merging, saved = std::move(saved), titles] {
                if (ticket.stopToken.stop_requested())
                    return;
                RestoredQueue restored = RestoredQueue::rebuild(saved.trackPaths,
                    saved.virtualTracks.value_or(QList<PersistedVirtualTrack>{}), titles, ticket.stopToken);
                if (ticket.stopToken.stop_requested())
                    return;
                onMainThreadIfCurrent(owner, ticket,
                    [ticket, merging, saved, restored = std::move(restored)](AppState& state) mutable {
                        // The slot is finished first, because the merge ends with
                        // schedulePlaybackStateSave(), which does nothing while a restore is
                        // pending.
                        state.operations().restorePlaybackState.finish(ticket.id);
                        if (merging)
                            state.mergeRestoredPlaybackState(saved, std::move(restored));
                        else
                            state.applyRestoredPlaybackState(saved, std::move(restored));
                        state.releaseOpensWaitingForRestore();
                    });
            });
        });
    });
}

// With a state saved at time 1000 and position 30, a record of the same track from time 1010 with
// position 40 gives 40. One from time 990, or for another track, is removed and 30 stands. Equal
// times count in favour of the position record.
PersistedPlaybackState AppState::stateWithSavedProgress(PersistedPlaybackState state)
{
    const std::optional<QByteArray> data = m_preferences.dataValue(QueuePreferences::kSavedPlaybackProgressKey);
    if (!data)
        return state;
    // An oversized value becomes a decoding error, so it is cleared in the same way as one that
    // fails to decode.
    const VeskResult<PersistedPlaybackProgress> progress = data->size() > PersistedPlaybackProgress::kMaxEncodedBytes
        ? VeskResult<PersistedPlaybackProgress>(VeskError::decoding(QStringLiteral("The saved progress is too large.")))
        : PersistedPlaybackProgress::decode(*data);
    const bool trusted = progress && std::isfinite(progress->savedAt) && progress->savedAt >= state.savedAt
        && state.currentTrackPath && *state.currentTrackPath == progress->currentTrackPath
        && std::isfinite(progress->progress) && std::isfinite(progress->duration);
    if (!trusted) {
        clearSavedPlaybackProgress();
        return state;
    }
    state.progress = std::max(0.0, progress->progress);
    state.duration = std::max(0.0, progress->duration);
    state.wasPlaying = progress->wasPlaying;
    state.savedAt = progress->savedAt;
    return state;
}

// Values that cannot be used get a fallback: a NaN volume becomes 0, an unknown repeat mode
// becomes off.
void AppState::applyRestoredSettings(const PersistedPlaybackState& state)
{
    setVolume(std::isnan(state.volume) ? 0.0f : std::clamp(state.volume, 0.0f, 1.0f));
    setRepeatMode(repeatModeFromRawValue(state.repeatMode).value_or(RepeatMode::off));
    setShuffleMode(state.shuffleMode);
}

void AppState::applyRestoredPlaybackState(const PersistedPlaybackState& state, RestoredQueue restored)
{
    if (restored.tracks.isEmpty()) {
        clearSavedPlaybackState();
        return;
    }
    // While this is set, savePlaybackProgress() returns early, so a half-restored position is not
    // written over the saved one.
    m_isRestoringSavedPlaybackState = true;
    // The tracks are moved out here; restored.ids stays intact and is still needed for the
    // snapshot and the index.
    setTracksValue(withLibraryTitles(std::move(restored.tracks)));
    m_queue.setPathSnapshot(restored.ids);
    noteInLibrary(m_queue.tracks());
    tracksDidChange(true, true);
    applyRestoredSettings(state);

    setCurrentIndexValue(state.restoredIndex(restored.ids));
    const double position = restoredPosition(state);
    setProgressValue(position);
    setDurationValue(std::isfinite(state.duration) && state.duration > 0 ? state.duration : 0);
    restoreShuffleState(state.shuffleQueueTrackIDs, state.shuffleHistoryTrackIDs);

    const std::optional<qsizetype> current = m_queue.currentIndex();
    if (current && m_queue.isAvailable(*current)) {
        const Track track = m_queue.tracks()[*current];
        const std::optional<LibraryTrackRecord> record = m_library->record(track.id);
        // A segment takes the saved position alone, and its start is added on loading: start 120 s
        // and position 10 s load at 130 s. Another track takes the later of the saved position and
        // startOffset(), so 0 and 5 give 5, and 40 and 5 give 40.
        const double offset = track.segmentStart ? position : std::max(position, startOffset(track, record));
        loadCurrentTrack(track, state.wasPlaying, track.segmentStart.value_or(0) + offset, trackVolume(record));
        refreshCurrentArtwork(track);
    } else {
        setIsPlayingValue(false);
        resetCurrentArtwork();
        m_player->stop();
    }
    m_isRestoringSavedPlaybackState = false;
    refreshUpcomingTrackPreparation();
    // The restored position counts as just saved, so persistProgressIfNeeded() waits for a full
    // interval instead of writing at its first call.
    m_lastPersistedProgress = position;
    m_lastProgressPersistenceUptime = uptimeSeconds();
}

// The saved order comes first, then queued tracks it lacks: saved A, B, C and queued B, D give A,
// B, C, D, with B taken from the queue. The current track stays current and the saved position is
// not applied. If the queue is empty, the saved state is applied in full instead.
void AppState::mergeRestoredPlaybackState(const PersistedPlaybackState& state, RestoredQueue restored)
{
    if (restored.tracks.isEmpty()) {
        clearSavedPlaybackState();
        return;
    }
    if (m_queue.isEmpty()) {
        applyRestoredPlaybackState(state, std::move(restored));
        return;
    }
    m_isRestoringSavedPlaybackState = true;
    if (m_queue.pathSnapshot().size() != m_queue.count())
        m_queue.rebuildPathSnapshot();
    const std::optional<Track> current = currentTrack();
    const QStringList& snapshot = m_queue.pathSnapshot();
    QHash<QString, qsizetype> queuedByID;
    for (qsizetype i = 0; i < snapshot.size() && i < m_queue.count(); ++i) {
        if (!queuedByID.contains(snapshot[i]))
            queuedByID.insert(snapshot[i], i);  // the first of a repeated id wins
    }

    const QList<Track> restoredTracks = withLibraryTitles(std::move(restored.tracks));
    QList<Track> mergedTracks;
    QStringList mergedIDs;
    const QSet<QString> restoredIDs(restored.ids.cbegin(), restored.ids.cend());
    for (qsizetype i = 0; i < restored.ids.size(); ++i) {
        const auto queued = queuedByID.constFind(restored.ids[i]);
        mergedTracks.append(queued != queuedByID.cend() ? m_queue.tracks()[*queued] : restoredTracks[i]);
        mergedIDs.append(restored.ids[i]);
    }
    for (qsizetype i = 0; i < snapshot.size() && i < m_queue.count(); ++i) {
        if (!restoredIDs.contains(snapshot[i])) {
            mergedTracks.append(m_queue.tracks()[i]);
            mergedIDs.append(snapshot[i]);
        }
    }

    // If the merge yields the same ids in the same order, the tracks and the index are left alone,
    // and only settings and shuffle state are restored.
    if (mergedIDs != snapshot) {
        // The current track is looked up by id because its index can shift: in the example above,
        // D moves from 1 to 3.
        const qsizetype currentPosition = current ? mergedIDs.indexOf(current->id) : -1;
        setTracksValue(mergedTracks);
        m_queue.setPathSnapshot(mergedIDs);
        noteInLibrary(mergedTracks);
        if (currentPosition >= 0)
            setCurrentIndexValue(currentPosition);
        tracksDidChange(true, true);
    }
    applyRestoredSettings(state);
    restoreShuffleState(state.shuffleQueueTrackIDs, state.shuffleHistoryTrackIDs);
    m_isRestoringSavedPlaybackState = false;
    refreshUpcomingTrackPreparation();
    // The stored state may still describe the queue from before the merge, so a save is requested
    // once the restoring flag is down.
    schedulePlaybackStateSave();
}

} // namespace vesk
