/*
 * Builds the application state from its services, wires its parts together and carries out the
 * operations that touch more than one part. The constructor creates the parts in dependency order,
 * relays their signals, pushes the stored settings to the player and only then starts the
 * listeners. Engine reports flow through guarded callbacks to the track-end, transport and session
 * parts. Setters store a value in the settings first and then apply its effect on the player,
 * artwork or saved state.
 */
#include "state/appstate/AppState.h"
#include "state/appstate/AppStateHosts.h"

#include "state/intake/MonitorFolderWatcher.h"

#include "state/outputs/AudioOutputSwitchCoordinator.h"
#include "state/hotkeys/GlobalHotKeySettingsStore.h"
#include "state/queue/QueuePreferences.h"
#include "state/queue/QueueTransport.h"

#include "library/MusicLibraryStore.h"
#include "playback/AdvancedAudioSettingsStore.h"
#include "playback/AudioOutputChangeObserver.h"
#include "playback/AudioOutputDeviceSource.h"
#include "platform/VeskPreferences.h"

#include <QCoreApplication>
#include <QPointer>

namespace vesk {

// The return type is deduced from the body, so this definition has to stand before the first use
// in the file.
template <typename... Args>
auto AppState::withWeakSelf(void (AppState::*operation)(Args...))
{
    // Arguments are taken by the operation's own parameter types; for setVolume the callback takes
    // one float.
    return [self = QPointer<AppState>(this), operation](Args... args) {
        if (self)
            (self.data()->*operation)(args...);
    };
}

// Members are initialized in the order the header declares them, whatever the order of this list.
// The service pointers are dereferenced without a test, so each must be set. The callback given to
// the favourite persistence can be asked before `m_fileMoves` exists and then counts 0 applied
// moves.
AppState::AppState(Dependencies dependencies)
    : m_hosts(std::make_unique<Hosts>(*this))
    , m_preferences(*dependencies.preferences)
    , m_outputDeviceSource(std::move(dependencies.outputDeviceSource))
    , m_player(*dependencies.player)
    , m_library(*dependencies.library)
    , m_advancedAudio(*dependencies.advancedAudio)
    , m_globalHotKeys(*dependencies.globalHotKeys)
    , m_deviceFolder(std::move(dependencies.deviceFolder))
    , m_vanishedFileLooks(std::move(dependencies.vanishedFileLooks))
    , m_navigation(m_hosts->navigation, m_queue)
    , m_abLoop(m_hosts->navigation)
    , m_trackEnd(m_hosts->navigation, m_queue, m_navigation)
    , m_artwork(*this,
          dependencies.artworkProvider ? std::move(dependencies.artworkProvider) : standardArtworkProvider())
    , m_favoritePersistence(m_settings.favoriteTrackIDs(), m_preferences, m_operations.favoritePersistence,
          [this] { return m_fileMoves ? m_fileMoves->relinking().appliedFileMoves() : 0; })
    // Saved playback state.
    , m_playbackStatePersistence(m_hosts->savedState, m_queue, m_preferences, m_operations.playbackStateSave,
          m_operations.playbackProgressSave)
    , m_playbackStateRestore(m_hosts->savedState, m_queue, m_preferences, m_playbackStatePersistence,
          m_operations.restorePlaybackState)
{
    // Queue transport: its playing values and revisions are the state's.
    m_transport = std::make_unique<QueueTransport>(m_hosts->transport, m_queue, m_navigation, m_trackEnd, m_abLoop,
        m_operations.cueQueueBuild);
    // Signal-to-signal connections: the transport owns these values, and observers of the state
    // hear of a change without knowing the transport.
    connect(m_transport.get(), &QueueTransport::isPlayingChanged, this, &AppState::isPlayingChanged);
    connect(m_transport.get(), &QueueTransport::progressChanged, this, &AppState::progressChanged);
    connect(m_transport.get(), &QueueTransport::durationChanged, this, &AppState::durationChanged);
    connect(m_transport.get(), &QueueTransport::hasPlayableTracksChanged, this, &AppState::hasPlayableTracksChanged);
    connect(m_transport.get(), &QueueTransport::hasMissingTracksChanged, this, &AppState::hasMissingTracksChanged);
    connect(m_transport.get(), &QueueTransport::playlistRevisionChanged, this, &AppState::playlistRevisionChanged);

    // Connected before the preferences are read, so a change signalled during the reading is
    // relayed too.
    connectSettings();
    m_settings.readPreferences();

    // Prepared audio: loads the converted formats through their cache.
    m_preparedAudio = std::make_unique<PreparedAudioPlayback>(m_hosts->preparedAudio, m_player,
        std::move(dependencies.audioPreparer), m_operations.preparedAudio, m_operations.preparedAudioCacheCleanup,
        m_operations.upcomingPreparedAudio);

    // Moves of files and relinking: points queued tracks at the files they
    // now are. Before anything reads the records, they follow the moves a
    // kill left written down.
    m_fileMoves = std::make_unique<FileMoves>(m_hosts->relink, m_queue, m_library, m_preferences,
        FileMoves::SavedPlaces{m_favoritePersistence, m_playbackStatePersistence}, m_operations.relinkMissingFiles,
        dependencies.fileMovesPath ? *dependencies.fileMovesPath : FileMoveJournal::defaultPath(),
        std::move(dependencies.organizerRunMoves));
    // Library interchange and the queue's record edits.
    m_libraryInterchange = std::make_unique<LibraryInterchange>(m_hosts->interchange, m_library,
        LibraryInterchange::Slots{m_operations.musicLibraryXMLRead, m_operations.libraryImport,
            m_operations.libraryExport, m_operations.exportPlaylist});
    // Shares the interchange host with the library interchange above, so both see the state
    // through the same view.
    m_queueLibraryRecords = std::make_unique<QueueLibraryRecords>(m_hosts->interchange, m_queue, m_library);
    // Queue intake and watched folders (QueueIntake, WatchedFolders).
    m_queueIntake = std::make_unique<QueueIntake>(m_hosts->intake, m_queue, m_library,
        QueueIntake::Slots{m_operations.open, m_operations.librarySelectionPreflight, m_operations.cueQueueBuild,
            m_operations.restorePlaybackState});
    connect(m_queueIntake.get(), &QueueIntake::isScanningChanged, this, &AppState::isScanningChanged);
    connect(m_queueIntake.get(), &QueueIntake::scanStatusChanged, this, &AppState::scanStatusChanged);
    // Takes back the stored list of whole files, cut to its maximum length, before the watched
    // folders are built and can start adding files.
    m_queueIntake->rememberWholeFilesFromWatchedFolders(QueuePreferences::storedPathList(
        m_preferences, QueuePreferences::kWatchedFolderWholeFilesKey, QueuePreferences::kMaxWatchedFolderWholeFiles));
    m_watchedFolders = std::make_unique<WatchedFolders>(m_hosts->intake,
        dependencies.folderWatcher ? std::move(dependencies.folderWatcher) : std::make_unique<MonitorFolderWatcher>(),
        m_queue);
    // A watched folder's open that ended may end the wait for a re-read.
    connect(m_queueIntake.get(), &QueueIntake::isScanningChanged, m_watchedFolders.get(),
        &WatchedFolders::checkRereadsOwedLater);
    // Saved state: the start-up notices of state files set aside, and the
    // library's save failures, share the error line.
    connect(&m_library, &MusicLibraryStore::errorTextChanged, this, [this](const QString& text) {
        // An empty text means the library has no error now. It is not passed on, because the
        // shared line may be showing a message from another part.
        if (!text.isEmpty())
            setErrorMessage(text);
    });
    // Comes after the parts that can write the error line are wired; the folders to watch are
    // derived from where the preferences file lies.
    m_stateFileNotices.watch(StateFileNotices::programStateFolders(m_preferences.filePath()));
    // Temporary sessions (preview, radio, podcast).
    m_sessions = std::make_unique<TemporarySessions>(m_hosts->sessions, *dependencies.sessionStores,
        TemporarySessions::Slots{m_operations.preview, m_operations.radioPlaylistImport, m_operations.preparedAudio,
            m_operations.cueQueueBuild},
        std::move(dependencies.sessionServices));
    // The session flags live in the sessions part, and these relays make them observable as
    // properties of the state.
    connect(m_sessions.get(), &TemporarySessions::isPreviewingChanged, this, &AppState::isPreviewingChanged);
    connect(m_sessions.get(), &TemporarySessions::isStreamingRadioChanged, this, &AppState::isStreamingRadioChanged);
    connect(m_sessions.get(), &TemporarySessions::isStreamingPodcastChanged, this, &AppState::isStreamingPodcastChanged);
    connect(m_sessions.get(), &TemporarySessions::currentRadioStationChanged, this,
        &AppState::currentRadioStationChanged);
    connect(m_sessions.get(), &TemporarySessions::currentStreamTitleChanged, this,
        &AppState::currentStreamTitleChanged);

    // The player does not listen to the settings' signals, so the values read above are handed
    // over once here. Later changes reach it through the setters below, which write both sides.
    m_player.setVolume(m_settings.volume());
    m_player.setReplayGainEnabled(m_settings.replayGainEnabled());
    m_player.setSoftTransitionsEnabled(m_settings.softTransitionsEnabled());

    // The processing settings reach the engine from the services' owner.
    m_advancedAudio.onOutputPolicyChanged = withWeakSelf(&AppState::applyOutputDeviceSelection);
    // The hook above fires on later changes only; this call gives the player its first output
    // policy.
    applyOutputDeviceSelection();

    // Queue navigation.
    connect(&m_navigation, &QueueNavigation::upNextTrackIDsChanged, this, &AppState::upNextTrackIDsChanged);
    connect(&m_abLoop, &ABLoop::startChanged, this, &AppState::abLoopStartChanged);
    connect(&m_abLoop, &ABLoop::endChanged, this, &AppState::abLoopEndChanged);
    // Needs the transport and the sessions to exist already: the callbacks capture QPointers made
    // from them, and one made from a null pointer would stay null and silently drop its reports.
    connectEngine();
    connectViews();
    connectArtwork();
    // Started late, since a report can arrive as soon as the listeners run and the watched folders
    // must exist by then.
    startListeners();
    connect(&m_outputs, &AudioOutputSelection::audioOutputDevicesChanged, this, &AppState::audioOutputDevicesChanged);
    connect(&m_outputs, &AudioOutputSelection::currentSystemOutputNameChanged, this,
        &AppState::currentSystemOutputNameChanged);
    connect(&m_outputs, &AudioOutputSelection::isRefreshingAudioOutputsChanged, this,
        &AppState::isRefreshingAudioOutputsChanged);
    // The first refresh runs without delay, after the output signals are connected, so that its
    // results are relayed.
    refreshAudioOutputs(0, kOutputRefreshAttempts);
}

// Stops the sources of outside reports while the members still exist; member destruction begins
// only after this body. The observer is tested because it is created late in the construction.
AppState::~AppState()
{
    m_stateFileNotices.stopWatching();
    if (m_audioOutputChangeObserver)
        m_audioOutputChangeObserver->invalidate();
    m_watchedFolders->stopWatching();
}

// Relays each settings signal under the same name. The effects of a change are not wired here:
// they belong to the setters, so a value written straight to `m_settings` is announced but not
// applied to the player.
void AppState::connectSettings()
{
    connect(&m_settings, &QueueSettings::volumeChanged, this, &AppState::volumeChanged);
    connect(&m_settings, &QueueSettings::shuffleModeChanged, this, &AppState::shuffleModeChanged);
    connect(&m_settings, &QueueSettings::repeatModeChanged, this, &AppState::repeatModeChanged);
    connect(&m_settings, &QueueSettings::fetchArtworkOnlineChanged, this, &AppState::fetchArtworkOnlineChanged);
    connect(&m_settings, &QueueSettings::playlistViewModeChanged, this, &AppState::playlistViewModeChanged);
    connect(&m_settings, &QueueSettings::favoriteTrackIDsChanged, this, &AppState::favoriteTrackIDsChanged);
    connect(&m_settings, &QueueSettings::watchedFolderPathsChanged, this, &AppState::watchedFolderPathsChanged);
    connect(&m_settings, &QueueSettings::gaplessAssistEnabledChanged, this, &AppState::gaplessAssistEnabledChanged);
    connect(&m_settings, &QueueSettings::replayGainEnabledChanged, this, &AppState::replayGainEnabledChanged);
    connect(&m_settings, &QueueSettings::softTransitionsEnabledChanged, this,
        &AppState::softTransitionsEnabledChanged);
    connect(&m_settings, &QueueSettings::isCompactPlaylistCollapsedChanged, this,
        &AppState::isCompactPlaylistCollapsedChanged);
    connect(&m_settings, &QueueSettings::selectedAudioOutputUIDChanged, this,
        &AppState::selectedAudioOutputUIDChanged);
}

// Fills the player's callback slots. The player belongs to the owner of the services and may
// outlive the state, so each callback holds a QPointer and drops the report when its target is
// gone.
void AppState::connectEngine()
{
    // Guards the transport itself rather than the state, and serves both playback failures and
    // output-policy warnings.
    const auto showPlayerMessage = [transport = QPointer<QueueTransport>(m_transport.get())](const QString& message) {
        if (transport)
            transport->showPlayerMessage(message);
    };
    const QPointer<AppState> self(this);
    // Time reports go to the track-end logic rather than straight to the transport, since that
    // part also needs them to judge where a track ends.
    m_player.onProgressChanged = [self](double time, double duration) {
        if (self)
            self->m_trackEnd.handlePlayerProgress(time, duration);
    };
    m_player.onPlayingChanged = [self](bool playing) {
        if (self)
            self->m_trackEnd.handlePlayingChanged(playing);
    };
    m_player.onTrackEnded = [self] {
        if (self)
            self->m_trackEnd.handlePlayerTrackEnded();
    };
    // The sessions hear of a failure first. They get the message as a closure, so it is theirs to
    // decide whether the text is shown.
    m_player.onPlaybackFailed = [self, showPlayerMessage](const QString& message) {
        if (!self)
            return;
        // Asks the player, not the queue, which track failed: during a temporary session the
        // player may hold a track that is not in the queue. Without a current track the id is
        // passed as nullopt.
        const std::optional<Track> failed = self->m_player.currentTrack();
        self->m_sessions->handlePlaybackFailure(failed ? std::optional<QString>(failed->id) : std::nullopt,
            [showPlayerMessage, message] { showPlayerMessage(message); });
    };
    m_player.onStreamTitle = [sessions = QPointer<TemporarySessions>(m_sessions.get())](const QString& trackID,
                                  const QString& title) {
        if (sessions)
            sessions->handleStreamTitle(trackID, title);
    };
    m_player.onOutputPolicyWarning = showPlayerMessage;
    m_player.onRemoteNext = withWeakSelf(&AppState::handleRemoteNext);
    m_player.onRemotePrevious = withWeakSelf(&AppState::playPrevious);
    m_player.onRemotePlayWithoutTrack = withWeakSelf(&AppState::togglePlayPause);
    // Unlike the toggle above, this request says which state is wanted, and it goes to the
    // sessions rather than straight to the transport.
    m_player.onRemotePlayPause = [sessions = QPointer<TemporarySessions>(m_sessions.get())](bool playing) {
        if (sessions)
            sessions->handlePlayRequest(playing);
    };
    // Goes through the same setter as the window's slider, so a volume set from the desktop is
    // stored and saved as well.
    m_player.onRemoteVolume = withWeakSelf(&AppState::setVolume);
    // Remote positions go to `seekToFileTime`, a different entry point from the `seek` that the
    // state itself offers.
    m_player.onRemoteSeek = [transport = QPointer<QueueTransport>(m_transport.get())](double seconds) {
        if (transport)
            transport->seekToFileTime(seconds);
    };
    connect(this, &AppState::hasPlayableTracksChanged, m_transport.get(), &QueueTransport::publishRemoteQueueAbilities);
    // The connection covers later changes only, so the abilities at the start are published by
    // hand.
    m_transport->publishRemoteQueueAbilities();
}

// Requires the watched folders to exist, and is run once from the constructor.
void AppState::startListeners()
{
    QPointer<AppState> self(this);
    // Both listeners report from threads of their own; the state is looked
    // at only once the report has reached the main thread.
    auto onOutputsChanged = [self] {
        // Posted to the application object, which lives on the main thread, so the listener's
        // thread need not touch the state. The pointer is tested only when the queued call runs,
        // by which time the state may be gone.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                self->m_outputs.handleOutputDevicesChanged();
        }, Qt::QueuedConnection);
    };
    // A given device folder replaces the place the observer would watch by default.
    m_audioOutputChangeObserver = m_deviceFolder
        ? std::make_unique<AudioOutputChangeObserver>(onOutputsChanged, *m_deviceFolder)
        : std::make_unique<AudioOutputChangeObserver>(onOutputsChanged);

    m_watchedFolders->startWatching();
}

// ---- Published-value writers ----

void AppState::stopAtMissingCurrentTrack(const Track& track, double position, double duration)
{
    // The playing value drops and the artwork is cleared before the player is told, so observers
    // do not see a missing track as playing.
    m_transport->setIsPlayingValue(false);
    resetCurrentArtwork();
    m_player.stopAtUnplayableTrack(track, position, duration);
}

void AppState::setCurrentIndexValue(std::optional<qsizetype> index)
{
    // Compares the queue's own value before and after instead of the argument, so an index the
    // queue adjusts or already holds signals only if the result differs.
    const std::optional<qsizetype> before = m_queue.currentIndex();
    m_queue.setCurrentIndex(index);
    if (m_queue.currentIndex() != before)
        Q_EMIT currentIndexChanged();
}

void AppState::setTracksValue(QList<Track> tracks)
{
    // Replacing the tracks may also change the current index. Both signals go out after the queue
    // is updated, so a listener to either reads a matching pair.
    const std::optional<qsizetype> before = m_queue.currentIndex();
    m_queue.setTracks(std::move(tracks));
    Q_EMIT tracksChanged();
    if (m_queue.currentIndex() != before)
        Q_EMIT currentIndexChanged();
}

// ---- The queue, its intake and the library's interchange ----

void AppState::playTrack(qsizetype index, bool autoplay, bool recordHistory)
{
    m_transport->playTrack(index, autoplay, recordHistory);
}

void AppState::replaceQueue(QList<Track> tracks, std::optional<qsizetype> currentIndex)
{
    m_transport->replaceQueue(std::move(tracks), currentIndex);
}

void AppState::openURLs(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack)
{
    m_queueIntake->openURLs(urls, replacingQueue, playFirstTrack);
}

void AppState::exportLibrary(const QString& destination, const QString& failureText, LibraryExportOperation operation)
{
    m_libraryInterchange->exportLibrary(destination, failureText, operation);
}

void AppState::applyEditedLibraryRecords(const QList<LibraryTrackRecord>& records)
{
    m_queueLibraryRecords->applyEditedLibraryRecords(records);
}

void AppState::scheduleRestoreSavedPlaybackState(bool merging)
{
    // The pending test below has to follow this call, which is what starts a restore; tested
    // earlier, it would open the held paths ahead of the saved queue.
    m_playbackStateRestore.scheduleRestoreSavedPlaybackState(merging);
    // Without a saved queue the restore is over at once.
    if (!isRestorePending())
        openWatchedFolderPathsLeftHeld();
}

// ---- Settings ----

void AppState::setVolume(float volume)
{
    const bool changed = m_settings.setVolume(volume);
    // The player is told even when the stored value did not change, which brings it back in line
    // if its own volume had drifted.
    m_player.setVolume(volume);
    // The volume is saved with the queue, so a change is saved as a queue
    // change is (a restore putting it back saves nothing).
    if (changed)
        schedulePlaybackStateSave();
}

void AppState::setErrorMessage(const std::optional<QString>& message)
{
    // Equal messages are dropped, so repeating an error raises no second signal. Nullopt clears
    // the line and differs from an empty string.
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void AppState::setFetchArtworkOnline(bool enabled)
{
    // The artwork is looked up again only on a real change, in either direction, and only when a
    // track is current.
    if (m_settings.setFetchArtworkOnline(enabled)) {
        if (const std::optional<Track> track = currentTrack())
            refreshCurrentArtwork(*track);
    }
}

void AppState::setFavoriteTrackIDs(const QSet<QString>& ids)
{
    // Replaces the whole set at once and schedules its saving. Library records are not written
    // here; toggling a single track does that.
    m_settings.setFavoriteTrackIDs(ids);
    scheduleFavoritePersistence();
}

void AppState::toggleFavorite(qsizetype index)
{
    if (!m_queue.isValidIndex(index))
        return;
    // Favourites are kept by track id, so the toggle applies to every queue entry with this id.
    // The id is copied because the calls below may change the queue.
    const QString id = m_queue.tracks()[index].id;
    QSet<QString> favorites = m_settings.favoriteTrackIDs();
    // This is the new state, not the old one: with {a, b} stored, toggling a gives false and
    // leaves {b}.
    const bool favorite = !favorites.contains(id);
    if (favorite)
        favorites.insert(id);
    else
        favorites.remove(id);
    m_settings.setFavoriteTrackIDs(favorites);
    scheduleFavoritePersistence();
    m_library.setFavorite(favorite, id);
    // The list itself is unchanged, but the transport is told so that whatever depends on the
    // tracks' content is brought up to date.
    m_transport->tracksDidChange(false, false);
}

void AppState::setGaplessAssistEnabled(bool enabled)
{
    // Stored before the refresh, which reads the setting back: switching off withdraws the
    // preparation at once, switching on starts one for the next track.
    m_settings.setGaplessAssistEnabled(enabled);
    refreshUpcomingTrackPreparation();
}

void AppState::setReplayGainEnabled(bool enabled)
{
    m_settings.setReplayGainEnabled(enabled);
    m_player.setReplayGainEnabled(enabled);
}

void AppState::setSoftTransitionsEnabled(bool enabled)
{
    m_settings.setSoftTransitionsEnabled(enabled);
    m_player.setSoftTransitionsEnabled(enabled);
}

void AppState::setSelectedAudioOutputUID(const QString& uid)
{
    // Stored first, because the policy is worked out from the settings rather than from the
    // argument.
    m_settings.setSelectedAudioOutputUID(uid);
    applyOutputDeviceSelection();
}

// ---- Settings effects ----

void AppState::applyOutputDeviceSelection()
{
    std::optional<QString> deviceUID;
    // Nullopt stands for following the system's default output.
    if (m_settings.selectedAudioOutputUID() != QueuePreferences::kSystemDefaultOutput)
        deviceUID = m_settings.selectedAudioOutputUID();
    // Exclusive mode applies only to a device chosen by the user. With the system default selected
    // and the mode enabled, the player still gets nullopt and false.
    const bool exclusive = deviceUID.has_value() && m_advancedAudio.exclusiveModeEnabled();
    m_player.setOutputPolicy(deviceUID, m_advancedAudio.sampleRateMatchingEnabled(), exclusive);
}

void AppState::refreshUpcomingTrackPreparation()
{
    // With the assist off, both a preparation under way and a track already handed to the player
    // are withdrawn.
    if (!m_settings.gaplessAssistEnabled()) {
        m_preparedAudio->cancelUpcomingPreparedAudio();
        m_player.prepareUpcomingTrack(std::nullopt);
        return;
    }
    // The index is checked against the queue before use, since the queue may have changed or there
    // may be no next track.
    const std::optional<qsizetype> index = m_trackEnd.upcomingIndex();
    if (index && m_queue.isValidIndex(*index)) {
        const Track& track = m_queue.tracks()[*index];
        // The volume comes from the track's library record, so the prepared track starts at its
        // own level.
        m_preparedAudio->prepareUpcomingTrackAudio(track, QueueTransport::trackVolume(m_library.record(track.id)));
    } else {
        // Clearing both places keeps a track that is no longer next from being started by the
        // player.
        m_preparedAudio->cancelUpcomingPreparedAudio();
        m_player.prepareUpcomingTrack(std::nullopt);
    }
}

} // namespace vesk

#include "moc_AppState.cpp"
