// Clearing the queue, and the one-way preparation for the end of the
// process: every pending setting and store is written out synchronously,
// the real queue (not a temporary session's) is what gets saved, and all
// background work, listeners and the engine are stopped, in that order.

#include "state/appstate/AppState.h"

#include <QSet>
#include <QUrl>

#include "state/hotkeys/GlobalHotKeySettingsStore.h"
#include "state/preparedaudio/PreparedAudioPlayback.h"
#include "state/queue/QueuePreferences.h"

#include "library/MusicLibraryStore.h"
#include "playback/AdvancedAudioSettingsStore.h"
#include "playback/AudioOutputChangeObserver.h"
#include "platform/VeskPreferences.h"
#include "playback/PlayerEngine.h"

namespace vesk {

void AppState::clearPlaylist()
{
    m_operations.cueQueueBuild.cancel();
    m_operations.preparedAudio.cancel();
    m_operations.preparedAudioCacheCleanup.cancel();
    m_preparedAudio->cancelUpcomingPreparedAudio();
    m_sessions->forgetSessions();
    for (VeskOperationSlot* slot : {&m_operations.open, &m_operations.librarySelectionPreflight,
             &m_operations.musicLibraryXMLRead, &m_operations.libraryImport, &m_operations.restorePlaybackState,
             &m_operations.exportPlaylist, &m_operations.relinkMissingFiles})
        slot->cancel();
    m_playbackStateRestore.setRestoringSavedPlaybackState(false);
    m_playbackStateRestore.cancelDeferredMerge();
    m_queueIntake->dropWaitingOpens();
    m_queueIntake->setScanning(false, QString());

    m_sessions->setCurrentStreamTitle(std::nullopt);
    m_navigation.emptyUpNext();
    setTracksValue({});
    m_queue.clear();
    m_transport->tracksDidChange(true, true);

    setCurrentIndexValue(std::nullopt);
    m_transport->setProgressValue(0);
    m_transport->setDurationValue(0);
    m_transport->setIsPlayingValue(false);
    resetCurrentArtwork();
    m_artwork.cancelViewRefresh();
    cancelIndexBuilds();
    m_abLoop.clear();
    m_player.stop();
    resetShuffleQueue();
    m_playbackStatePersistence.clearSavedPlaybackState();
}

void AppState::prepareForTermination()
{
    if (m_didPrepareForTermination)
        return;
    m_didPrepareForTermination = true;
    // Files and folders a watched folder's open was still to read (after
    // lost events, a whole watched folder) are read again at the next
    // start; taken before the opens are dropped below.
    QStringList owedFolders;
    for (const QUrl& url : m_queueIntake->unfinishedWatchedFolderOpens())
        owedFolders.append(url.toLocalFile());
    // Until the saved queue is back, the files listed with it may be in it.
    const bool savedQueueIsBack = m_playbackStateRestore.didAttemptRestoreSavedPlaybackState() && !isRestorePending()
        && !m_playbackStateRestore.shouldMergeSavedPlaybackStateAfterCurrentOpen();

    m_globalHotKeys.flushPendingCommit();
    m_advancedAudio.flushPersistence();

    // The position saved is the one heard now, not the last whole-second
    // tick (before a temporary session gives the queue back its own).
    m_player.reportHeardPosition();
    m_sessions->putBackSetAsideQueues();

    schedulePlaybackStateSave(true);
    m_playbackStatePersistence.setSuppressPlaybackPersistence(true);
    m_operations.radioPlaylistImport.cancel();

    m_library.flushPersistence();
    m_sessions->shutDownStores();

    for (VeskOperationSlot* slot : {&m_operations.preparedAudio, &m_operations.preparedAudioCacheCleanup,
             &m_operations.upcomingPreparedAudio, &m_operations.cueQueueBuild, &m_operations.open, &m_operations.librarySelectionPreflight,
             &m_operations.musicLibraryXMLRead, &m_operations.libraryImport, &m_operations.preview,
             &m_operations.restorePlaybackState})
        slot->cancel();
    m_playbackStateRestore.cancelDeferredMerge();
    m_queueIntake->dropOpensWaitingForRestore();
    m_artwork.cancelAllTasks();

    m_favoritePersistence.writeFavoritesNow();
    m_editedTitles.writeNow();
    cancelIndexBuilds();

    m_playbackStatePersistence.cancelPendingSaves();

    m_search.cancelPendingUpdate();
    for (VeskOperationSlot* slot : {&m_operations.exportPlaylist, &m_operations.libraryExport,
             &m_operations.relinkMissingFiles, &m_operations.audioOutputRefresh, &m_operations.audioOutputSwitch})
        slot->cancel();
    m_outputs.advanceSwitchSequence();

    if (m_audioOutputChangeObserver) {
        m_audioOutputChangeObserver->invalidate();
        m_audioOutputChangeObserver.reset();
    }
    m_watchedFolders->stopWatching();
    m_watchedFolders->writeDownForNextStart(owedFolders);
    writeDownWholeFilesFromWatchedFolders(savedQueueIsBack);
    (void)m_preferences.flush();

    m_queueIntake->setScanning(false, QString());
    m_transport->setIsPlayingValue(false);
    m_artwork.invalidateProviderNetworkSession();
    m_player.shutdown();
}

void AppState::writeDownWholeFilesFromWatchedFolders(bool savedQueueIsBack)
{
    QStringList paths = m_queueIntake->wholeFilesFromWatchedFolders(savedQueueIsBack);
    if (paths.size() > QueuePreferences::kMaxWatchedFolderWholeFiles)
        paths.resize(QueuePreferences::kMaxWatchedFolderWholeFiles);
    if (paths.isEmpty())
        m_preferences.remove(QueuePreferences::kWatchedFolderWholeFilesKey);
    else
        m_preferences.setArray(QueuePreferences::kWatchedFolderWholeFilesKey, QVariantList(paths.cbegin(), paths.cend()));
}

void AppState::openWatchedFolderPathsLeftHeld()
{
    if (m_didPrepareForTermination)
        return;
    // The restore is over: a place that lags behind the moves this start
    // followed (favourites naming no moved file, the position) is saved with
    // them too, so that they leave the journal in this run.
    m_fileMoves->saveFileMovesSoon();
    m_watchedFolders->applyWhatWasLeftHeld();
}

} // namespace vesk
