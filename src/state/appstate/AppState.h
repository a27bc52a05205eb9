/*
 * Declares the object that windows and scripts observe, and the parts that do its work. Reads are
 * forwarded to the part that owns the value, while changes come back as that part's signals,
 * relayed under the state's own names. Some parts are plain members built in declaration order;
 * others sit behind unique pointers that the constructor body fills, so they are null until then.
 * The parts see the state through private host views, and their long operations run in slots of
 * one shared object. Declaration order therefore matters for both construction and destruction.
 */
#pragma once

#include "state/appstate/AppStateDependencies.h"
#include "state/appstate/AppStateOperations.h"
#include "state/intake/QueueIntake.h"
#include "state/outputs/AudioOutputSelection.h"
#include "state/artwork/CurrentArtwork.h"
#include "state/queue/PlaybackQueue.h"
#include "state/saved/FavoriteTrackIDsPersistence.h"
#include "state/saved/FileMoves.h"
#include "state/saved/PlaybackStatePersistence.h"
#include "state/search/PlaylistSearchSource.h"
#include "state/search/PlaylistSearchText.h"
#include "state/sessions/TemporarySessions.h"
#include "state/queue/QueueModes.h"
#include "state/queue/QueueSettings.h"
#include "state/queue/ABLoop.h"
#include "state/queue/QueueNavigation.h"
#include "state/queue/TrackEnd.h"
#include "state/queue/QueueTransport.h"
#include "state/queue/QueueViewIndexes.h"
#include "state/queue/QueueViewSource.h"
#include "state/saved/PendingEditedTitles.h"
#include "state/saved/PlaybackStateRestore.h"
#include "state/saved/StateFileNotices.h"
#include "state/interchange/LibraryInterchange.h"
#include "state/interchange/QueueLibraryRecords.h"
#include "state/intake/WatchedFolders.h"

#include "playback/AudioOutputDevice.h"

#include "core/Track.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

struct LibraryTrackRecord;

// These types appear below only as references, parameters or smart pointers, so a declaration is
// enough. Destroying a unique pointer needs the full type, which is why the destructor is defined
// in the source file.
class AdvancedAudioSettingsStore;
class AudioOutputChangeObserver;
class AudioOutputDeviceSource;
class GlobalHotKeySettingsStore;
class MusicLibraryStore;
class PlayerEngine;
class PreparedAudioPlayback;
class VeskPreferences;

// The main-thread facade through which every window, menu, hot key and
// script reaches the queue: published properties and one-line operations
// over the parts it owns. Callbacks from the engine and the listeners hold
// it weakly.
class AppState : public QObject,
                 public PlaylistSearchSource,
                 private QueueViewSource,
                 private CurrentArtworkHost,
                 private AudioOutputSelection::Host {
    Q_OBJECT
    Q_PROPERTY(QList<vesk::Track> tracks READ tracks NOTIFY tracksChanged)
    Q_PROPERTY(bool hasPlayableTracks READ hasPlayableTracks NOTIFY hasPlayableTracksChanged)
    Q_PROPERTY(bool hasMissingTracks READ hasMissingTracks NOTIFY hasMissingTracksChanged)
    Q_PROPERTY(std::optional<qsizetype> currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(std::optional<double> abLoopStart READ abLoopStart NOTIFY abLoopStartChanged)
    Q_PROPERTY(std::optional<double> abLoopEnd READ abLoopEnd NOTIFY abLoopEndChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool shuffleMode READ shuffleMode WRITE setShuffleMode NOTIFY shuffleModeChanged)
    Q_PROPERTY(vesk::RepeatMode repeatMode READ repeatMode WRITE setRepeatMode NOTIFY repeatModeChanged)
    Q_PROPERTY(bool fetchArtworkOnline READ fetchArtworkOnline WRITE setFetchArtworkOnline NOTIFY fetchArtworkOnlineChanged)
    Q_PROPERTY(vesk::PlaylistViewMode playlistViewMode READ playlistViewMode WRITE setPlaylistViewMode NOTIFY playlistViewModeChanged)
    Q_PROPERTY(QSet<QString> favoriteTrackIDs READ favoriteTrackIDs WRITE setFavoriteTrackIDs NOTIFY favoriteTrackIDsChanged)
    Q_PROPERTY(QStringList upNextTrackIDs READ upNextTrackIDs NOTIFY upNextTrackIDsChanged)
    Q_PROPERTY(QStringList watchedFolderPaths READ watchedFolderPaths WRITE setWatchedFolderPaths NOTIFY watchedFolderPathsChanged)
    Q_PROPERTY(bool gaplessAssistEnabled READ gaplessAssistEnabled WRITE setGaplessAssistEnabled NOTIFY gaplessAssistEnabledChanged)
    Q_PROPERTY(bool replayGainEnabled READ replayGainEnabled WRITE setReplayGainEnabled NOTIFY replayGainEnabledChanged)
    Q_PROPERTY(bool softTransitionsEnabled READ softTransitionsEnabled WRITE setSoftTransitionsEnabled NOTIFY softTransitionsEnabledChanged)
    Q_PROPERTY(bool isCompactPlaylistCollapsed READ isCompactPlaylistCollapsed WRITE setCompactPlaylistCollapsed NOTIFY isCompactPlaylistCollapsedChanged)
    Q_PROPERTY(QList<vesk::AudioOutputDevice> audioOutputDevices READ audioOutputDevices NOTIFY audioOutputDevicesChanged)
    Q_PROPERTY(QString currentSystemOutputName READ currentSystemOutputName NOTIFY currentSystemOutputNameChanged)
    Q_PROPERTY(QString selectedAudioOutputUID READ selectedAudioOutputUID WRITE setSelectedAudioOutputUID NOTIFY selectedAudioOutputUIDChanged)
    Q_PROPERTY(bool isRefreshingAudioOutputs READ isRefreshingAudioOutputs NOTIFY isRefreshingAudioOutputsChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(QString scanStatus READ scanStatus NOTIFY scanStatusChanged)
    Q_PROPERTY(bool isPreviewing READ isPreviewing NOTIFY isPreviewingChanged)
    Q_PROPERTY(bool isStreamingRadio READ isStreamingRadio NOTIFY isStreamingRadioChanged)
    Q_PROPERTY(bool isStreamingPodcast READ isStreamingPodcast NOTIFY isStreamingPodcastChanged)
    Q_PROPERTY(std::optional<QString> currentStreamTitle READ currentStreamTitle NOTIFY currentStreamTitleChanged)
    Q_PROPERTY(qint64 playlistRevision READ playlistRevision NOTIFY playlistRevisionChanged)
    Q_PROPERTY(qint64 playlistIndexRevision READ playlistIndexRevision NOTIFY playlistIndexRevisionChanged)
    Q_PROPERTY(QString playlistSearchInput READ playlistSearchInput WRITE setPlaylistSearchInput NOTIFY playlistSearchInputChanged)
    Q_PROPERTY(QString playlistSearchText READ playlistSearchText NOTIFY playlistSearchTextChanged)
    Q_PROPERTY(QImage currentArtwork READ currentArtwork NOTIFY currentArtworkChanged)
    Q_PROPERTY(QColor currentArtworkTint READ currentArtworkTint NOTIFY currentArtworkTintChanged)
    Q_PROPERTY(bool isLoadingCurrentArtwork READ isLoadingCurrentArtwork NOTIFY isLoadingCurrentArtworkChanged)
    Q_PROPERTY(qint64 libraryArtworkRevision READ libraryArtworkRevision NOTIFY libraryArtworkRevisionChanged)

public:
    // The number of attempts given to the first output refresh at construction.
    static constexpr int kOutputRefreshAttempts = AudioOutputSelection::kOutputRefreshAttempts;
    inline static const QString kCopyPathFailedMessage = QStringLiteral("Could not copy the track path to the clipboard.");

    using Dependencies = AppStateDependencies;

    // Every service of `dependencies` set (see StateServices).
    explicit AppState(Dependencies dependencies);
    // Silences the notices, the output observer and the folder watcher before the members are
    // destroyed.
    ~AppState() override;

    // Several slots are shared between parts: `cueQueueBuild` goes to the transport, the intake
    // and the sessions, `preparedAudio` to the prepared playback and the sessions, and
    // `restorePlaybackState` to the restore and the intake. Changing how one part uses such a slot
    // affects the others.
    AppStateOperations& operations() { return m_operations; }
    // The parts behind the forwards.
    const PlaybackQueue& queue() const { return m_queue; }
    // Read-only on purpose of the type: changes to the navigation go through the Up Next and
    // shuffle forwards below.
    const QueueNavigation& navigation() const { return m_navigation; }
    // The engine's progress, playing and end reports arrive at this part.
    TrackEnd& trackEnd() { return m_trackEnd; }
    AudioOutputSelection& audioOutputSelection() { return m_outputs; }
    PendingEditedTitles& editedTitles() { return m_editedTitles; }
    PlaybackStatePersistence& playbackStatePersistence() { return m_playbackStatePersistence; }
    PlaybackStateRestore& playbackStateRestore() { return m_playbackStateRestore; }
    // The journal of moves, the relinking and the saved places' share in them.
    FileMoves& fileMoves() { return *m_fileMoves; }

    // ---- Published values ----
    const QList<Track>& tracks() const { return m_queue.tracks(); }
    // Like the other forwards through a unique pointer, this one dereferences without a test. It
    // may be used only once the constructor has created the part, so a part built earlier must not
    // read it while being constructed.
    bool hasPlayableTracks() const { return m_transport->hasPlayableTracks(); }
    bool hasMissingTracks() const { return m_transport->hasMissingTracks(); }
    // Nullopt when no track is current; a caller has to test it before indexing `tracks`.
    std::optional<qsizetype> currentIndex() const { return m_queue.currentIndex(); }
    // Returns a copy, so the result stays usable after the queue changes. It also answers the host
    // interfaces the state implements.
    std::optional<Track> currentTrack() const override { return m_queue.currentTrack(); }
    bool isPlaying() const { return m_transport->isPlaying(); }
    double progress() const { return m_transport->progress(); }
    double duration() const { return m_transport->duration(); }
    std::optional<double> abLoopStart() const { return m_abLoop.start(); }
    std::optional<double> abLoopEnd() const { return m_abLoop.end(); }
    float volume() const { return m_settings.volume(); }
    // A single line shared by all parts: a later message replaces the earlier one, and nullopt
    // means nothing is shown.
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    bool shuffleMode() const { return m_settings.shuffleMode(); }
    RepeatMode repeatMode() const { return m_settings.repeatMode(); }
    bool fetchArtworkOnline() const override { return m_settings.fetchArtworkOnline(); }
    PlaylistViewMode playlistViewMode() const override { return m_settings.playlistViewMode(); }
    // A reference to the set inside the settings. Copy it before building a changed set, as
    // `toggleFavorite` does.
    const QSet<QString>& favoriteTrackIDs() const override { return m_settings.favoriteTrackIDs(); }
    // Returns a list of its own, whereas `pendingUpNextTrackIDs` returns a span that views the
    // navigation's storage and must not be kept across a change of Up Next.
    QStringList upNextTrackIDs() const { return m_navigation.upNext().trackIDs(); }
    QStringList watchedFolderPaths() const { return m_settings.watchedFolderPaths(); }
    bool gaplessAssistEnabled() const { return m_settings.gaplessAssistEnabled(); }
    bool replayGainEnabled() const { return m_settings.replayGainEnabled(); }
    bool softTransitionsEnabled() const { return m_settings.softTransitionsEnabled(); }
    bool isCompactPlaylistCollapsed() const { return m_settings.isCompactPlaylistCollapsed(); }
    QList<AudioOutputDevice> audioOutputDevices() const { return m_outputs.audioOutputDevices(); }
    QString currentSystemOutputName() const { return m_outputs.currentSystemOutputName(); }
    QString selectedAudioOutputUID() const override { return m_settings.selectedAudioOutputUID(); }
    bool isRefreshingAudioOutputs() const { return m_outputs.isRefreshingAudioOutputs(); }
    // Also one half of `isPlaylistOperationRunning`, which holds a library import back.
    bool isScanning() const { return m_queueIntake->isScanning(); }
    QString scanStatus() const { return m_queueIntake->scanStatus(); }
    bool isPreviewing() const { return m_sessions->isPreviewing(); }
    bool isStreamingRadio() const { return m_sessions->isStreamingRadio(); }
    bool isStreamingPodcast() const { return m_sessions->isStreamingPodcast(); }
    std::optional<QString> currentStreamTitle() const { return m_sessions->currentStreamTitle(); }
    // Counted by the transport. The index revision below is a separate counter kept by the view
    // indexes, so the two must not be compared with each other.
    qint64 playlistRevision() const override { return m_transport->playlistRevision(); }
    qint64 playlistIndexRevision() const { return m_views.playlistIndexRevision(); }
    // What the user has typed. The search text below is a separate value without a setter, held by
    // the same part, and is the one offered to the views.
    QString playlistSearchInput() const { return m_search.playlistSearchInput(); }
    QString playlistSearchText() const override { return m_search.playlistSearchText(); }
    QImage currentArtwork() const { return m_artwork.currentArtwork(); }
    QColor currentArtworkTint() const { return m_artwork.currentArtworkTint(); }
    bool isLoadingCurrentArtwork() const { return m_artwork.isLoadingCurrentArtwork(); }
    qint64 libraryArtworkRevision() const { return m_artwork.libraryArtworkRevision(); }

    // ---- Plain state ----
    qint64 trackContentRevision() const override { return m_transport->trackContentRevision(); }
    qsizetype upNextHead() const { return m_navigation.upNext().head(); }
    // Lets the parts see through their hosts that the end has begun.
    bool didPrepareForTermination() const override { return m_didPrepareForTermination; }

    // ---- Settings (see QueueSettings) and the effects of their changes ----
    void setVolume(float volume);
    // Nullopt clears the line; a message equal to the shown one is ignored. Overrides a host
    // interface, so parts can report errors without knowing this class.
    void setErrorMessage(const std::optional<QString>& message) override;
    // The setters written inline only store the value, and the settings' signal announces it.
    // Those with a further effect on the player, artwork or outputs are defined in the source
    // file.
    void setShuffleMode(bool enabled) { m_settings.setShuffleMode(enabled); }
    void setRepeatMode(RepeatMode mode) { m_settings.setRepeatMode(mode); }
    // A real change also looks up the current track's artwork again.
    void setFetchArtworkOnline(bool enabled);
    void setPlaylistViewMode(PlaylistViewMode mode) { m_settings.setPlaylistViewMode(mode); }
    // Replaces the whole set and schedules its saving, without touching library records.
    void setFavoriteTrackIDs(const QSet<QString>& ids);
    // Stores the list alone. Adding a folder for watching goes through `addWatchedFolder`, which
    // leads to the part that does the watching.
    void setWatchedFolderPaths(const QStringList& paths) { m_settings.setWatchedFolderPaths(paths); }
    // Also starts or withdraws the preparation of the next track.
    void setGaplessAssistEnabled(bool enabled);
    // Writes both the setting and the player, as does the soft-transition setter below; the player
    // does not follow the settings by itself.
    void setReplayGainEnabled(bool enabled);
    void setSoftTransitionsEnabled(bool enabled);
    void setCompactPlaylistCollapsed(bool collapsed) { m_settings.setCompactPlaylistCollapsed(collapsed); }
    // Stores the choice and then gives the player a new output policy.
    void setSelectedAudioOutputUID(const QString& uid) override;
    // To be called again whenever the track that would play next may have changed. With the assist
    // off or no valid next track, it withdraws what was prepared.
    void refreshUpcomingTrackPreparation();

    // ---- Queue and transport (see QueueTransport) ----
    QueueTransport& transport() { return *m_transport; }
    // By default the track starts playing and is recorded in the history; pass false to prevent
    // either.
    void playTrack(qsizetype index, bool autoplay = true, bool recordHistory = true);
    void togglePlayPause() { m_transport->togglePlayPause(); }
    void handleRemoteNext() { m_transport->handleRemoteNext(); }
    void playNext() { m_transport->playNext(); }
    void playPrevious() { m_transport->playPrevious(); }
    void seek(double seconds) { m_transport->seek(seconds); }
    void cycleRepeatMode() { m_transport->cycleRepeatMode(); }
    // Not const, unlike the plain getters: finding the next track may need to alter the
    // navigation's state.
    std::optional<qsizetype> nextTrackIndex(bool wrap) { return m_navigation.nextTrackIndex(wrap); }
    // The offsets are positions in the queue as it stands at the call. Passing them as one set
    // spares the caller from correcting later positions after each removal.
    void removeTracks(const QSet<qsizetype>& offsets) { m_transport->removeTracks(offsets); }
    void replaceQueue(QList<Track> tracks, std::optional<qsizetype> currentIndex);

    // ---- Up Next and shuffle (see QueueNavigation), favourites (AppState.cpp) ----
    std::span<const QString> pendingUpNextTrackIDs() const override { return m_navigation.upNext().pendingTrackIDs(); }
    bool isPendingUpNext(const QString& id) const { return m_navigation.upNext().isPending(id); }
    std::optional<qsizetype> dequeueUpNextIndex() { return m_navigation.dequeueUpNextIndex(); }
    // Takes a queue position, while `isPendingUpNext` asks by track id. A position is good only
    // until the queue changes, so look it up right before the call.
    void addToUpNext(qsizetype index) { m_navigation.addToUpNext(index); }
    void removeFromUpNext(qsizetype index) { m_navigation.removeFromUpNext(index); }
    void clearUpNext() { m_navigation.clearUpNext(); }
    void resetShuffleQueue() { m_navigation.resetShuffleQueue(); }
    // An index outside the queue is ignored. Otherwise the favourite set, the library record and
    // the transport are all updated.
    void toggleFavorite(qsizetype index);

    // ---- Saved playback state (see PlaybackStatePersistence, PlaybackStateRestore) ----
    void schedulePlaybackStateSave(bool immediate = false) { m_playbackStatePersistence.schedulePlaybackStateSave(immediate); }
    // Schedules the restore. If none is pending afterwards, the paths left held by the watched
    // folders are opened at once instead of after it.
    void scheduleRestoreSavedPlaybackState(bool merging);
    // Where the restore learns which paths moves not followed yet will
    // change (see PlaybackStateRestore::setPathsAwaitingRelink).
    void setPathsAwaitingRelink(std::function<QStringList()> paths)
    {
        // The restore keeps the function and calls it later, so whatever it captures has to live
        // at least as long as the restore.
        m_playbackStateRestore.setPathsAwaitingRelink(std::move(paths));
    }
    void markSavedStateMergeAfterLaunchOpen() { m_playbackStateRestore.markSavedStateMergeAfterLaunchOpen(); }
    // Asks whether a restore is still outstanding; the next getter asks whether one was attempted
    // at all. After a finished restore, the first is false while the second stays true.
    bool isRestorePending() const { return m_playbackStateRestore.isRestorePending(); }
    bool didAttemptRestoreSavedPlaybackState() const { return m_playbackStateRestore.didAttemptRestoreSavedPlaybackState(); }

    // ---- Temporary sessions: preview, radio, podcast (see TemporarySessions) ----
    TemporarySessions& sessions() { return *m_sessions; }
    // The const overload lets code holding a const state read the sessions without being able to
    // start or end one.
    const TemporarySessions& sessions() const { return *m_sessions; }
    void preview(const QList<QUrl>& urls) { m_sessions->preview(urls); }
    void endPreviewPlaylist() { m_sessions->endPreviewPlaylist(); }
    void startRadio(const InternetRadioStation& station) { m_sessions->startRadio(station); }

    // ---- Queue intake and watched folders (see QueueIntake, WatchedFolders) ----
    static constexpr qsizetype kMaxOpenURLs = QueueIntake::kMaxOpenURLs;
    // Gives access to the part itself for operations that have no forward here.
    QueueIntake& queueIntake() { return *m_queueIntake; }
    void openURLs(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack);
    WatchedFolders& watchedFolders() { return *m_watchedFolders; }
    void addWatchedFolder(const QList<QUrl>& urls) { m_watchedFolders->addWatchedFolder(urls); }
    void clearWatchedFolders() { m_watchedFolders->clearWatchedFolders(); }

    // ---- Library import and exports, queued tracks' records (see LibraryInterchange, QueueLibraryRecords) ----
    inline static const QString kLibraryImportWaitMessage = LibraryInterchange::kLibraryImportWaitMessage;
    inline static const QString kMusicXMLExportFailure = LibraryInterchange::kMusicXMLExportFailure;
    inline static const QString kLibraryBackupExportFailure = LibraryInterchange::kLibraryBackupExportFailure;
    using LibraryExportOperation = LibraryInterchange::LibraryExportOperation;
    // Whether a scan or the saved-state restore is running (an import must wait).
    bool isPlaylistOperationRunning() const { return isScanning() || isRestorePending(); }
    void startMusicLibraryXMLRead(const QString& path) { m_libraryInterchange->startMusicLibraryXMLRead(path); }
    // The failure text comes from the caller, for instance one of the constants above, because the
    // same path serves different kinds of export.
    void exportLibrary(const QString& destination, const QString& failureText, LibraryExportOperation operation);
    void exportPlaylist(const QString& destination) { m_libraryInterchange->exportPlaylist(destination); }
    LibraryInterchange& libraryInterchange() { return *m_libraryInterchange; }
    // The track is named by queue position and the playlist by its id, so the position must be
    // valid for the current queue.
    void addQueueTrack(qsizetype index, const QUuid& playlistID) { m_queueLibraryRecords->addQueueTrack(index, playlistID); }
    void applyEditedLibraryRecords(const QList<LibraryTrackRecord>& records);

    // ---- Queue views and search (AppStateViews.cpp) ----
    QList<qsizetype> trackIndexes(PlaylistViewMode mode) override { return m_views.trackIndexes(mode); }
    void setPlaylistSearchInput(const QString& text) { m_search.setPlaylistSearchInput(text); }
    void clearPlaylistSearch() { m_search.clearPlaylistSearch(); }

    // ---- Current-track artwork (AppStateArtwork.cpp) ----
    void refreshArtworkForCurrentView();
    // The current index goes along with the row, so the artwork part can tell whether the
    // refreshed row is also the track on display.
    void refreshArtwork(qsizetype index) { m_artwork.refreshArtwork(m_queue.tracks(), index, m_queue.currentIndex()); }
    void artworkDidChange(const QSet<QString>& cacheKeys, const QSet<QString>& filePaths, const QSet<QString>& folderPaths);
    // A record's artwork for a library view; `stop` withdraws the request.
    void artwork(const LibraryTrackRecord& record, int maxPixelSize, std::function<void(std::optional<QImage>)> done, std::stop_token stop = {});

    // ---- Clearing and termination (AppStateTermination.cpp) ----
    void clearPlaylist();
    // Separate from the destructor: it runs while the state and its services are still fully
    // usable.
    void prepareForTermination();

    // ---- Queue editing (AppStateQueueEditing.cpp) ----
    void moveTracks(qsizetype source, qsizetype destination);
    void revealInFileManager(qsizetype index);
    void copyTrackPath(qsizetype index);
    void applyLocalTitle(const QString& title, qsizetype index);
    // Static, because the result depends only on the two arguments; it can be checked without
    // building a state.
    static QString normalizedLocalTitle(const QString& title, const QString& fallback);

    // ---- A-B loop (see ABLoop) ----
    void setABLoopStart() { m_abLoop.setStart(); }
    void setABLoopEnd() { m_abLoop.setEnd(); }
    void clearABLoop() { m_abLoop.clear(); }

    // ---- Audio outputs (see AudioOutputSelection) ----
    void selectAudioOutput(const QString& uid) { m_outputs.selectAudioOutput(uid); }
    // The delay is in milliseconds; the constructor passes 0 for an immediate first look.
    void refreshAudioOutputs(int delayMs, int attempts) { m_outputs.refreshAudioOutputs(delayMs, attempts); }

Q_SIGNALS:
    // Sent at each replacement of the track list through `setTracksValue`, without comparing the
    // old and new lists.
    void tracksChanged();
    void hasPlayableTracksChanged();
    void hasMissingTracksChanged();
    // Sent only when the index the queue holds really differs from before, including when a new
    // track list moved it.
    void currentIndexChanged();
    void isPlayingChanged();
    void progressChanged();
    void durationChanged();
    void abLoopStartChanged();
    void abLoopEndChanged();
    void volumeChanged();
    // Sent only when the new message differs from the one held.
    void errorMessageChanged();
    void shuffleModeChanged();
    void repeatModeChanged();
    void fetchArtworkOnlineChanged();
    void playlistViewModeChanged();
    void favoriteTrackIDsChanged();
    void upNextTrackIDsChanged();
    void watchedFolderPathsChanged();
    void gaplessAssistEnabledChanged();
    void replayGainEnabledChanged();
    void softTransitionsEnabledChanged();
    void isCompactPlaylistCollapsedChanged();
    void audioOutputDevicesChanged();
    void currentSystemOutputNameChanged();
    void selectedAudioOutputUIDChanged();
    void isRefreshingAudioOutputsChanged();
    void isScanningChanged();
    void scanStatusChanged();
    void isPreviewingChanged();
    void isStreamingRadioChanged();
    void isStreamingPodcastChanged();
    // Has no property of its own above; the station is read through `sessions()`.
    void currentRadioStationChanged();
    void currentStreamTitleChanged();
    // Relayed from the transport, while the index revision's signal below belongs to the queue
    // views.
    void playlistRevisionChanged();
    void playlistIndexRevisionChanged();
    void playlistSearchInputChanged();
    void playlistSearchTextChanged();
    void currentArtworkChanged();
    void currentArtworkTintChanged();
    void isLoadingCurrentArtworkChanged();
    void libraryArtworkRevisionChanged();

private:
    // `operation` as a callback that does nothing once the state is gone.
    template <typename... Args>
    auto withWeakSelf(void (AppState::*operation)(Args...));

    // Construction steps (AppState.cpp).
    void connectSettings();
    // May run only after the transport and the sessions exist, since its callbacks capture
    // pointers to both.
    void connectEngine();
    // May run only after the watched folders exist; it creates the output observer and starts the
    // watching.
    void startListeners();
    // Once the restore has settled: what the last run's watched folders
    // wrote down at its end is taken, once (see WatchedFolders).
    void openWatchedFolderPathsLeftHeld();
    // At the end: the whole files the watched folders added that a CUE
    // sheet would still replace, those the queue holds once the saved queue
    // is back (all of them before); read again at the next start.
    void writeDownWholeFilesFromWatchedFolders(bool savedQueueIsBack);
    // Settings effects (AppState.cpp).
    void applyOutputDeviceSelection();
    // Called by every path here that changes the favourites, because storing them in the settings
    // does not by itself schedule the write.
    void scheduleFavoritePersistence() { m_favoritePersistence.scheduleFavoritePersistence(); }
    // Published-value writers: each signals only a real change.
    void setCurrentIndexValue(std::optional<qsizetype> index);
    // Replaces the list and announces it. The index signal follows only if the replacement moved
    // the current index.
    void setTracksValue(QList<Track> tracks);
    // Views (AppStateViews.cpp).
    const QList<Track>& queueTracks() const override { return m_queue.tracks(); }
    // The state itself serves as the lifetime marker: the search can watch this object and drop
    // work once it is destroyed.
    QObject* searchSourceLifetime() override { return this; }
    void connectViews();
    void cancelIndexBuilds();
    // Artwork (AppStateArtwork.cpp).
    static CurrentArtwork::ProviderFactory standardArtworkProvider();
    void connectArtwork();
    void refreshCurrentArtwork(const Track& track) { m_artwork.refreshCurrentArtwork(track); }
    // Clears only what is shown for the current track, as when its file turns out to be missing.
    void resetCurrentArtwork() { m_artwork.resetShownArtwork(); }
    // The current track's file is missing and it stands paused `position`
    // seconds into `duration`: the player stops, no artwork shows, and the
    // desktop names it as the window shows it.
    void stopAtMissingCurrentTrack(const Track& track, double position, double duration);

    // The views of the state its parts hold (AppStateHosts.h): the first
    // member, so made before every part and gone after them.
    class PreparedAudioHost;
    // Nested classes may use the private members of the class around them, so the hosts can reach
    // the state's writers without these becoming public.
    class RelinkHost;
    class NavigationHost;
    class TransportHost;
    class SessionsHost;
    class IntakeHost;
    class InterchangeHost;
    class SavedStateHost;
    struct Hosts;
    // `Hosts` is incomplete here, so the code that creates or destroys it has to stay in a source
    // file that includes its definition.
    std::unique_ptr<Hosts> m_hosts;

    // Null until the constructor body fills it. The favourite persistence tests for that and
    // counts no moves before then.
    std::unique_ptr<FileMoves> m_fileMoves;
    std::unique_ptr<PreparedAudioPlayback> m_preparedAudio;
    // The owner's services (see AppStateDependencies).
    VeskPreferences& m_preferences;
    // Shared with the output selection, whose initializer below reads it, so it has to be declared
    // first.
    std::shared_ptr<AudioOutputDeviceSource> m_outputDeviceSource;
    // Held by reference, as are the other services: the owner must keep them alive until the state
    // is destroyed.
    PlayerEngine& m_player;
    MusicLibraryStore& m_library;
    AdvancedAudioSettingsStore& m_advancedAudio;
    GlobalHotKeySettingsStore& m_globalHotKeys;
    // Created last, by `startListeners`. Many members are destroyed before it, so the destructor's
    // body invalidates it first to keep late reports away from them.
    std::unique_ptr<AudioOutputChangeObserver> m_audioOutputChangeObserver;
    // When set, it is the folder the observer is pointed at; nullopt leaves the observer to its
    // default.
    std::optional<QString> m_deviceFolder;
    VanishedFileLooks m_vanishedFileLooks;

    // The navigation, track end, transport and saved-state parts hold references to the queue, so
    // it is declared ahead of them and destroyed after them.
    PlaybackQueue m_queue;
    QueueNavigation m_navigation;
    ABLoop m_abLoop;
    // Built from the queue and the navigation above, so the order of these members must be kept.
    TrackEnd m_trackEnd;
    // Created in the constructor body, because it takes a slot of `m_operations`, which is
    // declared further down.
    std::unique_ptr<QueueTransport> m_transport;
    // Receives the state as its source while the state is still being built. It may keep the
    // reference but not read through it yet: `m_transport` is null at this point.
    QueueViewIndexes m_views{*this};
    PlaylistSearchText m_search;
    CurrentArtwork m_artwork;
    std::optional<QString> m_errorMessage;
    // The notices read the current message to see what already stands there, and write through the
    // setter so that the change signal is sent.
    StateFileNotices m_stateFileNotices{[this] { return m_errorMessage; },
        [this](const QString& sentence) { setErrorMessage(sentence); }};
    // Built from the preferences reference above; the stored values are read later, by the
    // constructor body.
    QueueSettings m_settings{m_preferences};
    std::unique_ptr<TemporarySessions> m_sessions;
    bool m_didPrepareForTermination = false;
    // This and the three parts below are made in the constructor body, once the operation slots
    // and hosts they take are ready.
    std::unique_ptr<QueueIntake> m_queueIntake;
    std::unique_ptr<WatchedFolders> m_watchedFolders;
    std::unique_ptr<LibraryInterchange> m_libraryInterchange;
    std::unique_ptr<QueueLibraryRecords> m_queueLibraryRecords;

    // Long operations and write gates.
    AppStateOperations m_operations;
    // After the operations: its write runs in one of their slots.
    PendingEditedTitles m_editedTitles{m_operations.metadataPersistence};
    // Takes the device source and two operation slots, all declared above. The state is passed as
    // its host, through which it reads and sets the chosen device.
    AudioOutputSelection m_outputs{*this, m_outputDeviceSource, m_operations.audioOutputRefresh,
        m_operations.audioOutputSwitch};
    // Starts from the favourites in the settings and writes in an operation slot, so both have to
    // be declared before it.
    FavoriteTrackIDsPersistence m_favoritePersistence;
    // Saved playback state, after the queue and the operations it uses.
    PlaybackStatePersistence m_playbackStatePersistence;
    // Uses the persistence above, the queue and the operations. As the last member it is destroyed
    // first, while everything it refers to still exists.
    PlaybackStateRestore m_playbackStateRestore;
};

} // namespace vesk
