// Clearing the queue, and the one-way preparation for the end of the
// process: every pending setting and store is written out synchronously,
// the real queue (not a temporary session's) is what gets saved, and all
// background work, listeners and the engine are stopped, in that order.

#include "state/appstate/AppState.h"

#include "state/hotkeys/GlobalHotKeySettingsStore.h"
#include "state/queue/QueuePreferences.h"

#include "library/MusicLibraryStore.h"
#include "playback/AdvancedAudioSettingsStore.h"
#include "playback/AudioOutputChangeObserver.h"
#include "platform/VeskPreferences.h"

namespace vesk {

void AppState::clearPlaylist()
{
    m_operations.cueQueueBuild.cancel();
    m_operations.preparedAudio.cancel();
    m_operations.preparedAudioCacheCleanup.cancel();
    cancelUpcomingPreparedAudio();
    m_previewDidReplaceQueue = false;
    if (m_isPreviewing) {
        m_operations.preview.cancel();
        m_previewQueueSnapshot.reset();
        m_isPreviewing = false;
        Q_EMIT isPreviewingChanged();
        m_suppressPlaybackPersistence = false;
    }
    if (m_isStreamingRadio) {
        m_radioQueueSnapshot.reset();
        m_isStreamingRadio = false;
        Q_EMIT isStreamingRadioChanged();
        setCurrentRadioStation(std::nullopt);
        m_suppressPlaybackPersistence = false;
    }
    if (m_isStreamingPodcast) {
        m_podcastQueueSnapshot.reset();
        m_currentPodcastEpisode.reset();
        m_isStreamingPodcast = false;
        Q_EMIT isStreamingPodcastChanged();
        m_suppressPlaybackPersistence = false;
    }
    for (VeskOperationSlot* slot : {&m_operations.open, &m_operations.librarySelectionPreflight,
             &m_operations.musicLibraryXMLRead, &m_operations.libraryImport, &m_operations.restorePlaybackState,
             &m_operations.exportPlaylist, &m_operations.relinkMissingFiles})
        slot->cancel();
    m_isRestoringSavedPlaybackState = false;
    m_shouldMergeSavedPlaybackStateAfterCurrentOpen = false;
    m_intake.afterScan.clear();
    m_intake.afterRestore.clear();
    setScanning(false, QString());

    setCurrentStreamTitle(std::nullopt);
    m_navigation.emptyUpNext();
    setTracksValue({});
    m_queue.clear();
    tracksDidChange(true, true);

    setCurrentIndexValue(std::nullopt);
    setProgressValue(0);
    setDurationValue(0);
    setIsPlayingValue(false);
    resetCurrentArtwork();
    m_artwork.cancelViewRefresh();
    cancelIndexBuilds();
    m_abLoop.clear();
    m_player->stop();
    resetShuffleQueue();
    clearSavedPlaybackState();
}

void AppState::putBackQueueSnapshot(TemporarySession session)
{
    std::optional<PreviewQueueSnapshot> snapshot;
    switch (session) {
    case TemporarySession::radio:
        snapshot = std::exchange(m_radioQueueSnapshot, std::nullopt);
        m_isStreamingRadio = false;
        Q_EMIT isStreamingRadioChanged();
        setCurrentRadioStation(std::nullopt);
        break;
    case TemporarySession::podcast:
        snapshot = std::exchange(m_podcastQueueSnapshot, std::nullopt);
        m_currentPodcastEpisode.reset();
        m_isStreamingPodcast = false;
        Q_EMIT isStreamingPodcastChanged();
        break;
    case TemporarySession::preview:
        m_operations.preview.cancel();
        snapshot = std::exchange(m_previewQueueSnapshot, std::nullopt);
        m_isPreviewing = false;
        Q_EMIT isPreviewingChanged();
        // A preview that never showed its tracks left the user's queue in
        // place, edits made meanwhile included: that queue is kept.
        if (!std::exchange(m_previewDidReplaceQueue, false)) {
            m_suppressPlaybackPersistence = false;
            return;
        }
        break;
    }
    setCurrentStreamTitle(std::nullopt);
    setTracksValue(snapshot->tracks);
    m_queue.setPathSnapshot(snapshot->trackPaths);
    setCurrentIndexValue(snapshot->currentIndex);
    setProgressValue(snapshot->progress);
    setDurationValue(snapshot->duration);
    setIsPlayingValue(snapshot->wasPlaying);
    m_suppressPlaybackPersistence = false;
}

void AppState::prepareForTermination()
{
    if (m_didPrepareForTermination)
        return;
    m_didPrepareForTermination = true;

    m_globalHotKeys->flushPendingCommit();
    m_advancedAudio->flushPersistence();

    for (TemporarySession session : {TemporarySession::radio, TemporarySession::podcast, TemporarySession::preview}) {
        if (queueSnapshot(session))
            putBackQueueSnapshot(session);
    }

    schedulePlaybackStateSave(true);
    m_suppressPlaybackPersistence = true;
    m_operations.radioPlaylistImport.cancel();

    m_library->flushPersistence();
    m_services->saveRadioStoreIfCreated(*this);
    m_services->shutDownPodcastStoreIfCreated();
    shutDownPodcastStore();

    for (VeskOperationSlot* slot : {&m_operations.preparedAudio, &m_operations.preparedAudioCacheCleanup,
             &m_operations.upcomingPreparedAudio, &m_operations.cueQueueBuild, &m_operations.open, &m_operations.librarySelectionPreflight,
             &m_operations.musicLibraryXMLRead, &m_operations.libraryImport, &m_operations.preview,
             &m_operations.restorePlaybackState})
        slot->cancel();
    m_shouldMergeSavedPlaybackStateAfterCurrentOpen = false;
    m_intake.afterRestore.clear();
    m_artwork.cancelAllTasks();

    writeFavoritesNow();
    m_editedTitles.writeNow();
    cancelIndexBuilds();

    m_operations.playbackStateSave.cancel();
    m_operations.playbackProgressSave.cancel();
    m_playbackProgressWriteGate->renew();

    cancelPlaylistSearchUpdate();
    for (VeskOperationSlot* slot : {&m_operations.exportPlaylist, &m_operations.libraryExport,
             &m_operations.relinkMissingFiles, &m_operations.audioOutputRefresh, &m_operations.audioOutputSwitch})
        slot->cancel();
    m_outputs.advanceSwitchSequence();

    if (m_audioOutputChangeObserver) {
        m_audioOutputChangeObserver->invalidate();
        m_audioOutputChangeObserver.reset();
    }
    if (m_watchingFolders) {
        m_services->stopWatchingFolders();
        m_watchingFolders = false;
    }

    setScanning(false, QString());
    setIsPlayingValue(false);
    m_artwork.invalidateProviderNetworkSession();
    m_player->shutdown();
}

void AppState::writeFavoritesNow()
{
    m_operations.favoritePersistence.cancel();
    const QUuid gateID = m_favoritePersistenceWriteGate->renew();
    const QVariantList favorites = QueuePreferences::favoritesList(m_favoriteTrackIDs);
    m_favoritePersistenceWriteGate->writeIfCurrent(gateID, [&] {
        m_preferences.setArray(QueuePreferences::kFavoriteTrackIDsKey, favorites);
    });
    // The process ends right after; what the preferences hold must be on
    // disk. A failed write keeps the values pending and is the store's to report.
    (void)m_preferences.flush();
}

} // namespace vesk
