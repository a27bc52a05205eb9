#pragma once

#include "state/intake/OpenScanBatch.h"
#include "state/sessions/PreviewQueueSnapshot.h"
#include "state/sessions/TemporarySession.h"

#include "podcasts/PodcastEpisode.h"
#include "radio/InternetRadioStation.h"

#include "core/Track.h"
#include "core/VeskOperationSlot.h"
#include "core/VeskResult.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

struct LibraryTrackRecord;
struct RadioPlaylistImportResult;

class SessionStores;
class TemporarySessionServices;

// The sessions that play something in place of the queue: a preview of
// files, an internet radio station, a podcast episode. Starting one sets the
// queue aside; ending one (or quitting) puts it back. The radio stations and
// the podcast store are its owner's; the sessions import into the one and
// write both out at quit. Main thread only.
class TemporarySessions : public QObject {
    Q_OBJECT

public:
    inline static const QString kNoValidPreviewPathMessage =
        QStringLiteral("No valid local file or folder path was provided for preview.");
    inline static const QString kPreviewWaitMessage =
        QStringLiteral("Please wait for the current playlist operation to finish before starting a preview.");
    inline static const QString kNoPreviewAudioMessage = QStringLiteral("No compatible audio file was found for preview.");
    inline static const QString kPreparingPreviewStatus = QStringLiteral("Preparing preview\u2026");
    inline static const QString kInvalidRadioStationMessage =
        QStringLiteral("The selected radio station does not have a valid HTTP or HTTPS stream URL.");
    inline static const QString kRadioWaitMessage =
        QStringLiteral("Please wait for the current playlist operation to finish before starting Internet Radio.");
    inline static const QString kRadioImportRunningMessage =
        QStringLiteral("A radio playlist import is already in progress.");
    inline static const QString kNoNewRadioStreamMessage =
        QStringLiteral("No new HTTP or HTTPS radio stream was found in the selected playlist.");
    inline static const QString kRadioImportFailurePrefix =
        QStringLiteral("The selected radio playlist could not be imported: ");
    inline static const QString kInvalidPodcastMediaMessage =
        QStringLiteral("The selected podcast episode does not have a valid HTTP or HTTPS media URL.");
    inline static const QString kPodcastWaitMessage =
        QStringLiteral("Please wait for the current playlist operation to finish before starting the podcast episode.");

    // What the sessions read and change of the queue and the player around
    // them.
    class Host {
    public:
        virtual void setErrorMessage(const std::optional<QString>& message) = 0;
        // Whether a scan or the saved-state restore is running.
        virtual bool isPlaylistOperationRunning() const = 0;
        virtual void setScanning(bool scanning, const QString& status) = 0;
        virtual bool didPrepareForTermination() const = 0;
        virtual std::optional<Track> currentTrack() const = 0;
        // The queue as it stands, as a session sets it aside: at the
        // position heard now, which the queue's own position then shows
        // too, rather than at the last whole-second report.
        virtual PreviewQueueSnapshot snapshotOfQueue() const = 0;
        // Shows `queue` (tracks, path list, current index, position and
        // duration) as the queue; plays nothing.
        virtual void showQueue(const PreviewQueueSnapshot& queue) = 0;
        virtual bool isQueueEmpty() const = 0;
        // No current track, position or duration.
        virtual void clearCurrentTrack() = 0;
        virtual void appendToQueue(const QList<Track>& tracks, const QStringList& trackPaths) = 0;
        // The queue's tracks changed: views, availability and look-ahead follow.
        virtual void queueDidChange() = 0;
        virtual void resetShuffleQueue() = 0;
        virtual void setIsPlaying(bool playing) = 0;
        virtual void resetCurrentArtwork() = 0;
        virtual void stopPlayer() = 0;
        // The queue's current track, whose file is missing, stands paused
        // `position` seconds into its `duration`: the player stops, no
        // artwork shows, and the desktop names the track as the window
        // shows it.
        virtual void stopAtMissingCurrentTrack(const Track& track, double position, double duration) = 0;
        // Plays a stream's track directly: no availability check, conversion
        // or library record belongs to a stream.
        virtual void playStream(const Track& track) = 0;
        virtual void playFirstTrack() = 0;
        virtual std::optional<LibraryTrackRecord> libraryRecord(const QString& trackID) const = 0;
        // Loads `track` as the current track from `startSeconds` (file time)
        // at the volume of `record`, and shows its artwork.
        virtual void resumeTrack(const Track& track, bool autoplay, double startSeconds,
            const std::optional<LibraryTrackRecord>& record) = 0;
        virtual void setSuppressPlaybackPersistence(bool suppress) = 0;
        virtual void schedulePlaybackStateSave() = 0;
        virtual void refreshUpcomingTrackPreparation() = 0;
        // The queue intake: the files and folders of an open request,
        // cleaned; the background scan of a preview, whose batches arrive on
        // the main thread; the opens that waited for a scan.
        virtual QList<QUrl> openRequestURLs(const QList<QUrl>& urls) const = 0;
        virtual void scanPreview(const QList<QUrl>& urls, const VeskOperationSlot::Ticket& ticket,
            std::function<void(OpenScanBatch)> onBatch) = 0;
        virtual void releaseOpensWaitingForScan() = 0;

    protected:
        ~Host() = default;
    };

    // The operation slots the sessions run in or stop; they outlive the sessions.
    struct Slots {
        VeskOperationSlot& preview;
        VeskOperationSlot& radioPlaylistImport;
        VeskOperationSlot& preparedAudio;
        VeskOperationSlot& cueQueueBuild;
    };

    // No `services`: the sessions' own steps. `stores` outlives the sessions.
    TemporarySessions(Host& host, SessionStores& stores, Slots slots,
        std::unique_ptr<TemporarySessionServices> services, QObject* parent = nullptr);
    ~TemporarySessions() override;

    bool isPreviewing() const { return m_isPreviewing; }
    bool isStreamingRadio() const { return m_isStreamingRadio; }
    bool isStreamingPodcast() const { return m_isStreamingPodcast; }
    // The station of the radio session; none outside one.
    const std::optional<InternetRadioStation>& currentRadioStation() const { return m_currentRadioStation; }
    // The title the current stream's server sent last; none until one came.
    std::optional<QString> currentStreamTitle() const { return m_currentStreamTitle; }
    const std::optional<PodcastEpisode>& currentPodcastEpisode() const { return m_currentPodcastEpisode; }
    bool previewDidReplaceQueue() const { return m_previewDidReplaceQueue; }
    const std::optional<PreviewQueueSnapshot>& queueSnapshot(TemporarySession session) const;
    // The queues the sessions hold aside, to be changed where they stand
    // (files that moved are followed into them as into the queue); none
    // outside a session.
    QList<PreviewQueueSnapshot*> setAsideQueues();
    // The user's queue while a session plays in its place, which comes back
    // when the session ends; none outside a session, nor while a preview has
    // not replaced the queue yet (the queue is then still the user's own).
    PreviewQueueSnapshot* queueHeldAside();

    void beginTemporarySession(TemporarySession session, const PreviewQueueSnapshot& setAside);
    // Ends the preview, radio and podcast sessions, putting their queue back
    // without playing it.
    void endTemporarySessions();
    // Ends the radio or podcast session and puts back the queue it set
    // aside; with `resume` its current track is loaded where it was, playing
    // if it was playing.
    void restoreQueueSnapshot(TemporarySession session, bool resume);
    // The stream of the radio or podcast session has ended: that session
    // ends and the queue it set aside goes on where it was, playing or
    // paused as it was. Answers whether there was such a session.
    bool endStreamSession();
    // The engine stopped because the item of `failedTrackID` failed, which
    // `showMessage` reports. When that item is the stream of the radio or
    // podcast session, its playback is over as at the stream's end: once the
    // engine has finished its report, the session ends as `endStreamSession`
    // ends it and then the message shows (a resumed track clears the error
    // line as it starts). Any other failure shows its message at once.
    void handlePlaybackFailure(const std::optional<QString>& failedTrackID, const std::function<void()>& showMessage);
    // The user asked for what plays to play (`playing`) or to pause, from
    // the window, the keys or the desktop. During a radio or podcast
    // session the last such request decides how the queue it set aside
    // comes back, whether the stream fails or ends, is stopped, or the
    // program quits: after a pause, paused at its position; after a play,
    // playing or paused as it was when set aside.
    void handlePlayRequest(bool playing);

    // ---- Preview (TemporarySessionsPreview.cpp) ----
    // Plays `urls` (files and folders) in place of the queue, which comes
    // back when the preview ends.
    void preview(const QList<QUrl>& urls);
    void endPreview(bool resume);
    void cancelPreview(bool resume);
    void endPreviewPlaylist();

    // ---- Internet radio (TemporarySessionsRadio.cpp) ----
    // Writes the stations at once, when the store was ever created.
    void saveRadioStore();
    // Plays `station` in place of the queue, which comes back when the
    // station stops or its stream ends.
    void startRadio(const InternetRadioStation& station);
    // Ends the radio session; with `resume` the queue's track goes on where
    // it was, playing or paused as it was.
    void stopRadio(bool resume);
    // Merges the stations of local playlist files (chosen by the user) into
    // the saved stations; one import at a time.
    void importRadioPlaylist(const QList<QUrl>& files);
    bool isImportingRadioPlaylist() const { return m_slots.radioPlaylistImport.isRunning(); }
    // A title sent by the stream of the track `trackID`.
    void handleStreamTitle(const QString& trackID, const QString& title);
    void setCurrentStreamTitle(const std::optional<QString>& title);

    // ---- Podcast session (TemporarySessionsPodcast.cpp) ----
    // Plays `episode` of the podcast titled `podcastTitle` in place of the
    // queue, from its downloaded copy when there is one.
    void playPodcastEpisode(const PodcastEpisode& episode, const QString& podcastTitle);
    // Ends the podcast session; with `resume` the set-aside queue's track
    // plays on where it was.
    void stopPodcast(bool resume);

    // ---- Clearing and termination (TemporarySessionsTermination.cpp) ----
    // The queue is being cleared: every session ends, its set-aside queue
    // forgotten.
    void forgetSessions();
    // At quit: the queues the sessions set aside come back as they were
    // (what plays included), so that they are what gets saved.
    void putBackSetAsideQueues();
    // At quit: the stores are written out and stopped.
    void shutDownStores();

Q_SIGNALS:
    void isPreviewingChanged();
    void isStreamingRadioChanged();
    void isStreamingPodcastChanged();
    void currentRadioStationChanged();
    void currentStreamTitleChanged();

private:
    void applyPreviewTracks(OpenScanBatch batch, const QUuid& operationID);
    // Puts a set-aside queue back in place of the session's, with its
    // current track, position and a new shuffle cycle (nothing plays yet).
    void putSetAsideQueueBack(const PreviewQueueSnapshot& snapshot);
    // Loads the restored current track where a session set it aside, when
    // it is there and available; returns whether it did.
    bool resumeSetAsideTrack(const PreviewQueueSnapshot& snapshot);
    // The two halves of a stream session's start (radio, podcast), after the
    // caller's own checks: `beginStreamSession` ends every session without
    // resuming and sets the queue aside for `session`;
    // `playStreamSessionTrack` then makes `track` the whole queue (its path
    // list entry `pathEntry`, its duration `durationSeconds`) and plays it.
    void beginStreamSession(TemporarySession session);
    void playStreamSessionTrack(const Track& track, const QString& pathEntry, double durationSeconds);
    void setCurrentRadioStation(const std::optional<InternetRadioStation>& station);
    void finishRadioPlaylistImport(const QUuid& operationID, const VeskResult<RadioPlaylistImportResult>& result);
    void putBackForTermination(TemporarySession session);
    // The snapshot a radio or podcast session set aside, taken out of it,
    // as the user's last request leaves it: paused when that was a pause.
    std::optional<PreviewQueueSnapshot> takeStreamSessionSnapshot(TemporarySession session);

    Host& m_host;
    SessionStores& m_stores;
    Slots m_slots;
    std::unique_ptr<TemporarySessionServices> m_services;

    bool m_isPreviewing = false;
    bool m_previewDidReplaceQueue = false;
    bool m_isStreamingRadio = false;
    bool m_isStreamingPodcast = false;
    std::optional<PreviewQueueSnapshot> m_previewQueueSnapshot;
    std::optional<PreviewQueueSnapshot> m_radioQueueSnapshot;
    std::optional<PreviewQueueSnapshot> m_podcastQueueSnapshot;
    std::optional<PodcastEpisode> m_currentPodcastEpisode;
    std::optional<InternetRadioStation> m_currentRadioStation;
    std::optional<QString> m_currentStreamTitle;
    // The user's last request during the radio or podcast session was a
    // pause (see handlePlayRequest).
    bool m_streamSessionPausedByUser = false;
    // Counts the stream sessions started, so that a late failure report
    // ends only the session whose stream failed.
    quint64 m_streamSessionSerial = 0;
};

} // namespace vesk
