/*
 * Answers requests of the queue intake and the watched folders by passing them to the part of the
 * application state that owns the matter, such as the transport, the sessions, the library or the
 * preferences. Nothing is cached here, so an answer reflects the state at the moment of the call.
 * Where a method does more than forward, it picks between two calls, converts between URLs, paths
 * and journal entries, or keeps a list of paths in the preferences. The saves at the end report
 * through a callback instead of a return value.
 */
#include "state/appstate/AppStateIntakeHost.h"

#include "state/preparedaudio/PreparedAudioPlayback.h"
#include "state/queue/QueuePreferences.h"
#include "state/queue/TrackRelinking.h"

#include "core/VeskJoinedSaves.h"
#include "core/VeskPaths.h"
#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"
#include "platform/VeskPreferences.h"
#include "playback/PlayerEngine.h"

#include <algorithm>
#include <limits>

namespace vesk {

bool AppState::IntakeHost::didPrepareForTermination() const
{
    return m_state.didPrepareForTermination();
}

void AppState::IntakeHost::setErrorMessage(const std::optional<QString>& message)
{
    m_state.setErrorMessage(message);
}

qint64 AppState::IntakeHost::playlistRevision() const
{
    return m_state.playlistRevision();
}

const QSet<QString>& AppState::IntakeHost::favoriteTrackIDs() const
{
    return m_state.favoriteTrackIDs();
}

bool AppState::IntakeHost::isPendingUpNext(const QString& trackID) const
{
    return m_state.isPendingUpNext(trackID);
}

bool AppState::IntakeHost::isRestorePending() const
{
    return m_state.isRestorePending();
}

void AppState::IntakeHost::startDeferredMergeIfDue()
{
    m_state.m_playbackStateRestore.startDeferredMergeIfDue();
}

void AppState::IntakeHost::endTemporarySessions()
{
    m_state.m_sessions->endTemporarySessions();
}

QList<PreviewQueueSnapshot*> AppState::IntakeHost::setAsideQueues()
{
    return m_state.m_sessions->setAsideQueues();
}

PreviewQueueSnapshot* AppState::IntakeHost::queueHeldAside()
{
    return m_state.m_sessions->queueHeldAside();
}

void AppState::IntakeHost::setTracksValue(QList<Track> tracks)
{
    m_state.setTracksValue(std::move(tracks));
}

void AppState::IntakeHost::setCurrentIndexValue(std::optional<qsizetype> index)
{
    m_state.setCurrentIndexValue(index);
}

void AppState::IntakeHost::setProgressValue(double seconds)
{
    m_state.m_transport->setProgressValue(seconds);
}

void AppState::IntakeHost::setDurationValue(double seconds)
{
    m_state.m_transport->setDurationValue(seconds);
}

void AppState::IntakeHost::announceTracksChanged()
{
    // Emits the state's own signal and does nothing else; the transport is told by
    // tracksDidChange, which is a separate call.
    Q_EMIT m_state.tracksChanged();
}

void AppState::IntakeHost::tracksDidChange(bool contentChanged, bool availabilityChanged)
{
    m_state.m_transport->tracksDidChange(contentChanged, availabilityChanged);
}

void AppState::IntakeHost::resetCurrentArtwork()
{
    m_state.resetCurrentArtwork();
}

void AppState::IntakeHost::resetShuffleQueue()
{
    m_state.resetShuffleQueue();
}

void AppState::IntakeHost::refreshUpcomingTrackPreparation()
{
    m_state.refreshUpcomingTrackPreparation();
}

void AppState::IntakeHost::schedulePlaybackStateSave(bool immediate)
{
    m_state.schedulePlaybackStateSave(immediate);
}

void AppState::IntakeHost::playTrack(qsizetype index)
{
    m_state.playTrack(index);
}

void AppState::IntakeHost::stopPlayer()
{
    m_state.m_player.stop();
}

void AppState::IntakeHost::openURLs(const QList<QUrl>& urls, QueueIntake::OpenOrigin origin)
{
    // Both flags stay false for opens that come through this interface; only the URLs and their
    // origin vary.
    m_state.m_queueIntake->openURLs(urls, false, false, origin);
}

QStringList AppState::IntakeHost::watchedFolderPaths() const
{
    return m_state.watchedFolderPaths();
}

void AppState::IntakeHost::setWatchedFolderPaths(const QStringList& paths)
{
    m_state.setWatchedFolderPaths(paths);
}

void AppState::IntakeHost::reloadAvailableCurrentTrack(const Track& track)
{
    // The player still has the file it loaded open (its name went and a file
    // came back there): it goes on from it, playing or paused.
    if (m_state.m_player.hasOpenTrack())
        return;
    // The library may have no record of the track. The empty optional is passed on as it is, and
    // trackVolume picks the volume for that case too.
    const std::optional<LibraryTrackRecord> record = m_state.m_library.record(track.id);
    // The track is loaded without autoplay at a position counted from the start of the file, while
    // the transport's progress counts from the start of the segment. A track whose segment starts
    // at 120 seconds and that stood at 15 is loaded at 135; a track without a segment start uses 0
    // and is loaded at 15.
    m_state.m_preparedAudio->loadCurrentTrack(track, false,
        track.segmentStart.value_or(0) + m_state.m_transport->progress(), QueueTransport::trackVolume(record));
    m_state.refreshCurrentArtwork(track);
}

quint64 AppState::IntakeHost::watchedFolderMoversMark() const
{
    // The mark is meant to be taken before a piece of work and given to
    // watchedFolderMoversWorkedSince after it, which compares against it.
    return m_state.m_watchedFolders->holdMark();
}

bool AppState::IntakeHost::watchedFolderMoversWorkedSince(quint64 mark) const
{
    return m_state.m_watchedFolders->heldSince(mark);
}

void AppState::IntakeHost::reopenWatchedFolderPathsAfterMovers(const QList<QUrl>& urls)
{
    // The watched folders take plain paths, so each URL is converted first; order and duplicates
    // are kept.
    QStringList paths;
    for (const QUrl& url : urls)
        paths.append(VeskPaths::path(url));
    m_state.m_watchedFolders->reopenPaths(paths);
}

QSet<QString> AppState::IntakeHost::followMoves(
    const QList<FileMoveStep>& steps, const QStringList& watchedFolders, bool wereHeld)
{
    // Moves that were held back earlier take a different route through the relinking than moves
    // seen just now, so the caller has to say which kind it passes. Of the result only the
    // destinations go back to the caller.
    const TrackRelinking::FollowedMoves followed = wereHeld
        ? m_state.m_fileMoves->relinking().followMovesHeldBefore(steps, watchedFolders)
        : m_state.m_fileMoves->relinking().followMoves(steps, watchedFolders);
    return followed.destinations;
}

void AppState::IntakeHost::noteHeldMoves(const QList<FileMoveStep>& steps, const QStringList& watchedFolders)
{
    m_state.m_fileMoves->relinking().noteHeldMoves(steps, watchedFolders);
}

void AppState::IntakeHost::joinHeldMovesToTheirChains()
{
    m_state.m_fileMoves->relinking().joinHeldMovesToTheirChains();
}

void AppState::IntakeHost::forgetFilesOutOfSight(const QSet<QString>& appeared, const QSet<QString>& gone)
{
    m_state.m_fileMoves->relinking().forgetFilesOutOfSight(appeared, gone);
}

void AppState::IntakeHost::filesWrittenAt(const QStringList& paths)
{
    m_state.m_library.renewFileIdentities(paths);
}

QList<QList<FileMoveStep>> AppState::IntakeHost::movesLeftHeld() const
{
    // Each journal entry becomes one inner list, so the steps of one move stay together: two
    // entries with one and three steps give two lists, not a single list of four steps.
    QList<QList<FileMoveStep>> moves;
    for (const FileMoveJournalEntry& entry : m_state.m_fileMoves->relinking().heldMoves())
        moves.append(entry.steps);
    return moves;
}

QList<FileMoveStep> AppState::IntakeHost::movesUnseenAtTheEnd()
{
    return m_state.m_fileMoves->relinking().movesUnseenAtTheEnd();
}

void AppState::IntakeHost::forgetVanishedFilesOnlyAWatcherNoted()
{
    m_state.m_fileMoves->relinking().forgetVanishedFilesOnlyAWatcherNoted(
        m_state.watchedFolderPaths(), m_state.m_vanishedFileLooks);
}

QStringList AppState::IntakeHost::pathsLeftHeld() const
{
    // The limit is applied on reading; storePathsLeftHeld writes its list as given.
    return QueuePreferences::storedPathList(
        m_state.m_preferences, QueuePreferences::kHeldWatchedFolderPathsKey, WatchedFolders::kMaxPathsLeftHeld);
}

void AppState::IntakeHost::storePathsLeftHeld(const QStringList& paths)
{
    // An empty list is stored as a missing key, not as an empty array.
    if (paths.isEmpty()) {
        m_state.m_preferences.remove(QueuePreferences::kHeldWatchedFolderPathsKey);
        return;
    }
    // This list is flushed right after it is set, whereas the folders owing a reread are only set.
    // The result of the flush is dropped, so the caller is not told about it.
    m_state.m_preferences.setArray(QueuePreferences::kHeldWatchedFolderPathsKey, QVariantList(paths.cbegin(), paths.cend()));
    (void)m_state.m_preferences.flush();
}

QStringList AppState::IntakeHost::foldersOwingAReread() const
{
    // The limit is the one for the watched folder list itself, not the one for held paths.
    return QueuePreferences::storedPathList(
        m_state.m_preferences, QueuePreferences::kWatchedFoldersOwingARereadKey, QueuePreferences::kMaxWatchedFolderPaths);
}

void AppState::IntakeHost::storeFoldersOwingAReread(const QStringList& folders)
{
    // As with the held paths, nothing owed means no key in the preferences.
    if (folders.isEmpty())
        m_state.m_preferences.remove(QueuePreferences::kWatchedFoldersOwingARereadKey);
    else
        m_state.m_preferences.setArray(
            QueuePreferences::kWatchedFoldersOwingARereadKey, QVariantList(folders.cbegin(), folders.cend()));
}

bool AppState::IntakeHost::hasUnfinishedWatchedFolderOpens() const
{
    return !m_state.m_queueIntake->unfinishedWatchedFolderOpens().isEmpty();
}

void AppState::IntakeHost::saveQueueAndLibraryNow(std::function<void(bool saved)> done)
{
    // Neither write is waited for here: the disk may be busy with the
    // library file of a quarter of a million songs, and the window must go
    // on answering meanwhile.
    const auto part = joinedSaves(2, std::move(done));
    // The same callback goes to both saves, and the 2 given to joinedSaves is their number. A
    // further save added here needs that number raised with it.
    m_state.m_playbackStatePersistence.savePlaybackStateInBackground(part);
    m_state.m_library.saveImmediately(part);
}

} // namespace vesk
