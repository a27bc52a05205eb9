// Putting a restored queue in place: as it was left, or in front of what a
// launch open queued.

#include "state/saved/PlaybackStateRestore.h"

#include "state/queue/PlaybackQueue.h"
#include "state/saved/PlaybackStatePersistence.h"

#include "core/VeskPaths.h"
#include "core/VeskText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vesk {

namespace {

// A position this close to the end restarts the track instead.
constexpr double kRestartNearEndSeconds = 2.0;

// Gives the second to resume at: a progress that is not finite or not positive counts as 0, and
// without a usable duration the progress stands as saved. With a duration of 200, a progress of
// 197 is kept and 198.5 becomes 0, since it is past 198. A track shorter than the limit starts at
// 0 wherever it was left.
double restoredPosition(const PersistedPlaybackState& state)
{
    double position = std::isfinite(state.progress) && state.progress > 0 ? state.progress : 0;
    if (std::isfinite(state.duration) && state.duration > 0
        && (state.duration < kRestartNearEndSeconds || position >= state.duration - kRestartNearEndSeconds))
        position = 0;
    return position;
}

} // namespace

void PlaybackStateRestore::noteInLibrary(const QList<Track>& tracks)
{
    if (m_restoredPathsAwaitingRelink.isEmpty()) {
        m_host.noteInLibrary(tracks);
        return;
    }
    QList<Track> noted;
    noted.reserve(tracks.size());
    // The set holds canonical forms, so each path is brought to that form before the lookup. A
    // track that is not a local file is noted in every case.
    for (const Track& track : tracks)
        if (!track.url.isLocalFile()
            || !m_restoredPathsAwaitingRelink.contains(VeskText::canonicalForm(VeskPaths::path(track.url))))
            noted.append(track);
    m_host.noteInLibrary(noted);
}

// Asks the queue afresh on each call, because choosing another track does not end the wait by
// itself.
bool PlaybackStateRestore::currentAwaitsRelinkToPlay() const
{
    const std::optional<Track> current = m_queue.currentTrack();
    return m_currentAwaitingRelink && m_currentAwaitingRelink->playing && current && !current->isAvailable
        && current->id == m_currentAwaitingRelink->id;
}

// The queue must already hold the relinked track when this is called: `oldID` is compared with the
// id waited for, but the current track with the new id. Any mismatch returns nullopt and leaves
// the wait standing.
std::optional<bool> PlaybackStateRestore::takeCurrentAwaitingRelink(const QString& oldID, const Track& track)
{
    const std::optional<Track> current = m_queue.currentTrack();
    if (!m_currentAwaitingRelink || oldID != m_currentAwaitingRelink->id || !current || current->id != track.id)
        return std::nullopt;
    // The exchange empties the wait while reading it, so a second call for the same move gets
    // nullopt.
    return std::exchange(m_currentAwaitingRelink, std::nullopt)->playing;
}

void PlaybackStateRestore::followCurrentAwaitingRelink(const QHash<QString, QString>& idChanges)
{
    if (!m_currentAwaitingRelink)
        return;
    // Only the id changes, and whether the relink plays the track is kept. One step is followed:
    // with a to b and b to c in the map, a becomes b.
    if (const auto moved = idChanges.constFind(m_currentAwaitingRelink->id); moved != idChanges.cend())
        m_currentAwaitingRelink->id = *moved;
}

void PlaybackStateRestore::applyRestoredSettings(const PersistedPlaybackState& state)
{
    // NaN is handled first because std::clamp would hand it back unchanged.
    m_host.setVolume(std::isnan(state.volume) ? 0.0f : std::clamp(state.volume, 0.0f, 1.0f));
    m_host.setRepeatMode(repeatModeFromRawValue(state.repeatMode).value_or(RepeatMode::off));
    m_host.setShuffleMode(state.shuffleMode);
}

void PlaybackStateRestore::applyRestoredPlaybackState(const PersistedPlaybackState& state, RestoredQueue restored)
{
    // A rebuild that was stopped also comes back empty, so its result must be dropped before it
    // gets here, or the saved state would be cleared.
    if (restored.tracks.isEmpty()) {
        m_persistence.clearSavedPlaybackState();
        return;
    }
    const qsizetype droppedWorkingFiles = restored.droppedWorkingFiles;
    m_currentAwaitingRelink.reset();
    m_isRestoringSavedPlaybackState = true;
    m_persistence.noteQueueReplacesSavedState();
    m_host.setTracksValue(m_host.withLibraryTitles(std::move(restored.tracks)));
    // The ids match the tracks position by position, so both are set from the same rebuild before
    // the index is looked up in those ids.
    m_queue.setPathSnapshot(restored.ids);
    noteInLibrary(m_queue.tracks());
    m_host.tracksDidChange(true, true);
    applyRestoredSettings(state);

    m_host.setCurrentIndexValue(state.restoredIndex(restored.ids));
    const double position = restoredPosition(state);
    const double duration = std::isfinite(state.duration) && state.duration > 0 ? state.duration : 0;
    m_host.setProgressValue(position);
    m_host.setDurationValue(duration);
    m_host.restoreShuffleState(state.shuffleQueueTrackIDs, state.shuffleHistoryTrackIDs);

    const std::optional<qsizetype> current = m_queue.currentIndex();
    if (current && m_queue.isAvailable(*current)) {
        const Track track = m_queue.tracks()[*current];
        m_host.loadRestoredCurrentTrack(track, position, state.wasPlaying);
        // The player reports a load with no length yet; the saved one stands
        // until the track is open.
        m_host.setDurationValue(duration);
    } else if (!current) {
        m_host.stopWithoutCurrentTrack();
    } else {
        // Its file is missing (moved while Vesk was closed, or by a run that
        // this start still follows): a relink loads it at its new path where
        // it was left, and until then its place stands, in what is saved
        // too. A run's relink plays it if it played; any other loads it
        // paused.
        const Track missing = m_queue.tracks()[*current];
        const bool movedByRun = missing.url.isLocalFile()
            && m_restoredPathsAwaitingRelink.contains(VeskText::canonicalForm(VeskPaths::path(missing.url)));
        m_currentAwaitingRelink = CurrentAwaitingRelink{missing.id, movedByRun && state.wasPlaying};
        m_host.stopAtMissingCurrentTrack(missing, position, duration);
        // Set again after the stop, so the saved place is what shows whatever the stop did to
        // these values.
        m_host.setProgressValue(position);
        m_host.setDurationValue(duration);
    }
    m_isRestoringSavedPlaybackState = false;
    m_host.refreshUpcomingTrackPreparation();
    m_persistence.notePersistedProgress(position);
    // Entries left out at the rebuild stay out of the saved queue too.
    if (droppedWorkingFiles > 0)
        m_persistence.schedulePlaybackStateSave();
}

// Keeps the track that the open made current, and takes the settings and shuffle state from the
// saved state but not its position. Saved A, B, C and queued B, D give A, B, C, D; if D was
// current, its index goes from 1 to 3.
void PlaybackStateRestore::mergeRestoredPlaybackState(const PersistedPlaybackState& state, RestoredQueue restored)
{
    if (restored.tracks.isEmpty()) {
        m_persistence.clearSavedPlaybackState();
        return;
    }
    if (m_queue.isEmpty()) {
        applyRestoredPlaybackState(state, std::move(restored));
        return;
    }
    m_isRestoringSavedPlaybackState = true;
    // Ids are used below to find tracks by position, so the snapshot must be as long as the queue.
    if (m_queue.pathSnapshot().size() != m_queue.count())
        m_queue.rebuildPathSnapshot();
    const std::optional<Track> current = m_queue.currentTrack();
    const QStringList& snapshot = m_queue.pathSnapshot();
    QHash<QString, qsizetype> queuedByID;
    for (qsizetype i = 0; i < snapshot.size() && i < m_queue.count(); ++i) {
        if (!queuedByID.contains(snapshot[i]))
            queuedByID.insert(snapshot[i], i);  // the first of a repeated id wins
    }

    const QList<Track> restoredTracks = m_host.withLibraryTitles(std::move(restored.tracks));
    QList<Track> mergedTracks;
    QStringList mergedIDs;
    const QSet<QString> restoredIDs(restored.ids.cbegin(), restored.ids.cend());
    for (qsizetype i = 0; i < restored.ids.size(); ++i) {
        const auto queued = queuedByID.constFind(restored.ids[i]);
        // For an id in both lists the queued track is taken, at its saved place.
        mergedTracks.append(queued != queuedByID.cend() ? m_queue.tracks()[*queued] : restoredTracks[i]);
        mergedIDs.append(restored.ids[i]);
    }
    for (qsizetype i = 0; i < snapshot.size() && i < m_queue.count(); ++i) {
        // Repeats of a restored id are left out here, while repeats of an id only the open queued
        // all stay.
        if (!restoredIDs.contains(snapshot[i])) {
            mergedTracks.append(m_queue.tracks()[i]);
            mergedIDs.append(snapshot[i]);
        }
    }

    // Equal when the queue already begins with the saved entries, as with saved A and queued A, B;
    // the tracks are then not announced again.
    if (mergedIDs != snapshot) {
        const qsizetype currentPosition = current ? mergedIDs.indexOf(current->id) : -1;
        m_host.setTracksValue(mergedTracks);
        m_queue.setPathSnapshot(mergedIDs);
        noteInLibrary(mergedTracks);
        if (currentPosition >= 0)
            m_host.setCurrentIndexValue(currentPosition);
        m_host.tracksDidChange(true, true);
    }
    applyRestoredSettings(state);
    m_host.restoreShuffleState(state.shuffleQueueTrackIDs, state.shuffleHistoryTrackIDs);
    m_isRestoringSavedPlaybackState = false;
    m_host.refreshUpcomingTrackPreparation();
    m_persistence.schedulePlaybackStateSave();
}

} // namespace vesk
