#pragma once

#include "core/Track.h"
#include "core/VeskOperationSlot.h"
#include "state/artwork/AlbumArtworkProvider.h"
#include "state/artwork/ArtworkImages.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>

class QThreadPool;

namespace vesk {

struct LibraryTrackRecord;

// What the current-track artwork reads from its owner, on the main thread.
class CurrentArtworkHost {
public:
    virtual ~CurrentArtworkHost() = default;
    virtual std::optional<Track> currentTrack() const = 0;
    // The user's permission for online lookups, read at the start of each.
    virtual bool fetchArtworkOnline() const = 0;
    // Set once termination preparation began; artwork work stops then.
    virtual bool didPrepareForTermination() const = 0;
};

// The artwork of the current track and its tint, the artwork of library
// records, and the revision that tells library views to reload their artwork.
// Lookups go through one AlbumArtworkProvider, made on first use; lookups,
// decoding and tinting run in background tasks whose results are applied on
// the main thread only while still wanted.
//
// What the owner calls when:
//   - a queue track is loaded into the engine or the current track changes
//     (play, title edit of the current track, restore, relink, scan results,
//     fetchArtworkOnline switched while a track is current):
//     refreshCurrentArtwork
//   - playback moves away from the current track (missing track, current
//     removed, queue cleared, radio/podcast/preview started): resetShownArtwork
//   - "Refresh Artwork for View": refreshArtworkForCurrentView with the
//     tracks at trackIndexes of the shown view mode
//   - "Refresh Artwork" on a row: refreshArtwork
//   - the suite wrote artwork into files or folders: artworkDidChange
//   - a library view needs a record's image: artwork
//   - nowPlayingArtworkChanged: set the engine's Now Playing artwork and
//     republish Now Playing
//   - clearing the queue: resetShownArtwork and cancelViewRefresh;
//     termination: cancelAllTasks, later invalidateProviderNetworkSession
//   - relay the four change signals as the published properties
// Main thread only.
class CurrentArtwork : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage currentArtwork READ currentArtwork NOTIFY currentArtworkChanged)
    Q_PROPERTY(QColor currentArtworkTint READ currentArtworkTint NOTIFY currentArtworkTintChanged)
    Q_PROPERTY(bool isLoadingCurrentArtwork READ isLoadingCurrentArtwork NOTIFY isLoadingCurrentArtworkChanged)
    Q_PROPERTY(qint64 libraryArtworkRevision READ libraryArtworkRevision NOTIFY libraryArtworkRevisionChanged)

public:
    using ProviderFactory = std::function<std::shared_ptr<AlbumArtworkProvider>()>;

    static constexpr int kMinRecordPixelSize = 64;
    static constexpr int kMaxRecordPixelSize = 1024;
    static constexpr int kParallelViewLookups = 4;
    // At most this many library records' requests run at once on their own
    // pool (see artwork).
    static constexpr int kLibraryArtworkThreads = 4;

    // `host` must outlive this object. Without a factory the provider finds
    // no artwork. Background work runs on `pool`; without one, on the global
    // pool, except library records' requests, which then get a pool of their
    // own.
    explicit CurrentArtwork(const CurrentArtworkHost& host, ProviderFactory makeProvider = {},
        QThreadPool* pool = nullptr, QObject* parent = nullptr);
    ~CurrentArtwork() override;

    // Null when there is none; sized in pixels of the decoded thumbnail.
    const QImage& currentArtwork() const { return m_image; }
    // Invalid when there is none.
    const QColor& currentArtworkTint() const { return m_tint; }
    bool isLoadingCurrentArtwork() const { return m_isLoading; }
    qint64 libraryArtworkRevision() const { return m_libraryArtworkRevision; }
    // Whether the provider has been made.
    bool hasProvider() const { return m_provider != nullptr; }

    // Starts loading `track`'s artwork as the current one: the shown artwork
    // is cleared at once and the load's result replaces it, unless a newer
    // load started or `track` is no longer the current track by then.
    void refreshCurrentArtwork(const Track& track);
    // Clears the shown artwork and drops a load in progress.
    void resetShownArtwork();
    // Makes the provider forget every visible track, reloads the current
    // track's artwork when it is visible, then looks up the others again (at
    // most kParallelViewLookups at once) to fill the provider's caches. A newer
    // refresh supersedes this one; no visible tracks change nothing.
    void refreshArtworkForCurrentView(const QList<Track>& visibleTracks);
    // The row at `index`: when it is the current track, its artwork is
    // forgotten and loaded again as refreshCurrentArtwork does; otherwise the
    // provider only forgets it. An index outside `tracks` changes nothing.
    void refreshArtwork(const QList<Track>& tracks, qsizetype index, std::optional<qsizetype> currentIndex);
    bool isRefreshingView() const;
    void cancelViewRefresh();
    // Cancels the current-track load, the view refresh and every row's cache
    // clear; none of their results is applied.
    void cancelAllTasks();
    // Ends the provider's downloads for good, when a provider was made.
    void invalidateProviderNetworkSession();
    // Whether the provider is still forgetting a row's artwork.
    bool isClearingArtworkCache(const QString& trackID) const;
    // Files or folders whose artwork was written: the provider forgets them,
    // the library revision moves on, and the current artwork reloads when it
    // is among them. Nothing happens when both path sets are empty.
    void artworkDidChange(const QSet<QString>& cacheKeys, const QSet<QString>& filePaths,
        const QSet<QString>& folderPaths);
    // The artwork of a library record (its path and title), decoded at
    // `maxPixelSize` clamped to 64...1024, handed to `done` on the main
    // thread: none when there is no artwork or termination began. `done` is
    // not called once this object is gone, nor once `stop` was requested:
    // a request withdrawn before its turn skips its lookup, and one
    // withdrawn during its lookup ends it. Covers are decoded straight at
    // the size asked for.
    void artwork(const LibraryTrackRecord& record, int maxPixelSize,
        std::function<void(std::optional<QImage>)> done, std::stop_token stop = {});

Q_SIGNALS:
    void currentArtworkChanged();
    void currentArtworkTintChanged();
    void isLoadingCurrentArtworkChanged(bool loading);
    void libraryArtworkRevisionChanged(qint64 revision);
    // The image for the system's Now Playing display (null for none).
    void nowPlayingArtworkChanged(const QImage& image);

private:
    std::shared_ptr<AlbumArtworkProvider> provider();
    void startCurrentLoad(const Track& track, bool forgetFirst);
    void clearArtworkCache(const Track& track);
    void cancelArtworkCacheClear(const QString& trackID);
    void reloadCurrentArtworkAfterViewRefresh(const Track& track);
    void applyPreparedArtwork(const PreparedArtwork& prepared, const QString& trackID);
    void applyArtworkWritten(bool currentAffected);
    void publish(const QImage& image, const QColor& tint);
    void setLoading(bool loading);

    const CurrentArtworkHost& m_host;
    ProviderFactory m_makeProvider;
    QThreadPool* m_pool;
    // A library view asks for a screenful of covers at once, and each
    // request holds its thread while the provider looks up and then decodes.
    // On the global pool they would hold up what Qt runs there for the main
    // thread (image scaling and conversion while painting), so a scrolling
    // view would stall behind its own covers. Its threads ask for low
    // priority; destroying this object waits for the requests they run.
    std::unique_ptr<QThreadPool> m_libraryPool;
    std::shared_ptr<AlbumArtworkProvider> m_provider;
    VeskOperationSlot m_load;
    VeskOperationSlot m_viewRefresh;
    // One slot per track whose cache was cleared. Slots are kept (only
    // cancelled) because a finished task's result may still be on its way to
    // its slot.
    std::map<QString, std::unique_ptr<VeskOperationSlot>> m_cacheClears;
    QImage m_image;
    QColor m_tint;
    bool m_isLoading = false;
    qint64 m_libraryArtworkRevision = 0;
};

} // namespace vesk
