/*
 * Loads, clears and publishes artwork by sending blocking provider calls to background pools and
 * applying their results on the main thread. Work that a newer request replaces (the current load,
 * the view refresh, a row's cache clear) runs in an operation slot that can be cancelled; the rest
 * goes through runDetached and is dropped if this object is gone. Results for the current track
 * are checked again against the host's current track, because it may have changed meanwhile. After
 * artwork is written, the cache is forgotten first and the revision raised second, so that views
 * reload fresh images.
 */
#include "state/artwork/CurrentArtwork.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskContext.h"
#include "core/VeskTaskRunner.h"
#include "state/queue/RevisionCounter.h"
#include "library/LibraryTrackRecord.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <thread>
#include <vector>

namespace vesk {

namespace {

// No tint becomes an invalid QColor, which is how currentArtworkTint says there is none.
QColor tintColor(const std::optional<ArtworkTint>& tint)
{
    return tint ? QColor::fromRgbF(float(tint->red), float(tint->green), float(tint->blue), 1.0f) : QColor();
}

// Runs `work` on `pool` and hands its result to `apply` on the main thread
// while `receiver` exists. For work that no newer request supersedes.
template <typename Work, typename Apply>
void runDetached(QObject* receiver, QThreadPool* pool, Work work, Apply apply)
{
    QPointer<QObject> guard(receiver);
    pool->start([guard, work = std::move(work), apply = std::move(apply)]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        // The call is queued on the application object, not on the receiver, so the worker never
        // touches an object that may be going away. The guard is tested only on the main thread,
        // where the receiver lives.
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [guard, result, apply = std::move(apply)]() mutable {
                if (guard)
                    apply(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace

CurrentArtwork::CurrentArtwork(const CurrentArtworkHost& host, ProviderFactory makeProvider, QThreadPool* pool,
    QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_makeProvider(std::move(makeProvider))
    , m_pool(pool ? pool : QThreadPool::globalInstance())
{
    // With a pool given, m_libraryPool stays null and library requests share that pool with
    // everything else.
    if (!pool) {
        m_libraryPool = std::make_unique<QThreadPool>();
        m_libraryPool->setObjectName(QStringLiteral("Library artwork"));
        m_libraryPool->setMaxThreadCount(kLibraryArtworkThreads);
        m_libraryPool->setThreadPriority(QThread::LowPriority);
    }
}

CurrentArtwork::~CurrentArtwork() = default;

// Never returns null: a missing factory and a factory that returns null both end in
// NoArtworkProvider. Callers rely on this and use the result unchecked. The provider is made on
// the main thread, and tasks capture the shared pointer, which keeps it alive while they run.
std::shared_ptr<AlbumArtworkProvider> CurrentArtwork::provider()
{
    if (!m_provider)
        m_provider = m_makeProvider ? m_makeProvider() : std::make_shared<NoArtworkProvider>();
    if (!m_provider)
        m_provider = std::make_shared<NoArtworkProvider>();
    return m_provider;
}

void CurrentArtwork::refreshCurrentArtwork(const Track& track)
{
    startCurrentLoad(track, false);
}

void CurrentArtwork::startCurrentLoad(const Track& track, bool forgetFirst)
{
    // A cache clear still pending for this track could otherwise throw away what this load is
    // about to fetch.
    cancelArtworkCacheClear(track.id);
    m_load.cancel();
    // The old cover goes before the lookup starts, so it is not shown beside the new track while
    // the load runs.
    publish(QImage(), QColor());
    setLoading(true);
    Q_EMIT nowPlayingArtworkChanged(QImage());

    const std::shared_ptr<AlbumArtworkProvider> provider = this->provider();
    // The host is read here because it belongs to the main thread; the task gets only the copied
    // value.
    const bool allowOnline = m_host.fetchArtworkOnline();
    runInBackground(this, m_load,
        [provider, track, allowOnline, forgetFirst](std::stop_token stop) -> std::optional<PreparedArtwork> {
            // Forgetting and looking up happen in the same task, so the lookup cannot run before
            // the old entry is gone.
            if (forgetFirst)
                provider->invalidate(track);
            if (stop.stop_requested())
                return std::nullopt;
            const std::optional<QByteArray> data = provider->artwork(track, allowOnline);
            if (stop.stop_requested())
                return std::nullopt;
            PreparedArtwork prepared = prepareCurrentArtwork(data);
            if (stop.stop_requested())
                return std::nullopt;
            return prepared;
        },
        [this, trackID = track.id](std::optional<PreparedArtwork> prepared) {
            // An empty optional means the load was cancelled, and nothing is touched. A load that
            // ran through and found no artwork arrives as a PreparedArtwork without an image,
            // which still has to be applied to end the loading state.
            if (prepared)
                applyPreparedArtwork(*prepared, trackID);
        },
        m_pool);
}

void CurrentArtwork::applyPreparedArtwork(const PreparedArtwork& prepared, const QString& trackID)
{
    const std::optional<Track> current = m_host.currentTrack();
    // Compares ids because the current track can change between the end of the task and this call.
    if (!current || current->id != trackID)
        return;
    setLoading(false);
    const QImage image = prepared.image.value_or(QImage());
    publish(image, prepared.image ? tintColor(prepared.tint) : QColor());
    Q_EMIT nowPlayingArtworkChanged(image);
}

void CurrentArtwork::refreshArtwork(const QList<Track>& tracks, qsizetype index,
    std::optional<qsizetype> currentIndex)
{
    if (index < 0 || index >= tracks.size())
        return;
    if (currentIndex == index)
        startCurrentLoad(tracks[index], true);
    else
        clearArtworkCache(tracks[index]);
}

// Makes the provider forget the track in the background, without reloading anything. After
// termination began it does nothing.
void CurrentArtwork::clearArtworkCache(const Track& track)
{
    if (m_host.didPrepareForTermination())
        return;
    // The first clear for an id creates its slot; later ones reuse it.
    std::unique_ptr<VeskOperationSlot>& slot = m_cacheClears[track.id];
    if (!slot)
        slot = std::make_unique<VeskOperationSlot>();
    runInBackground(this, *slot,
        [provider = provider(), track](std::stop_token stop) {
            if (!stop.stop_requested())
                provider->invalidate(track);
            return true;
        },
        [](bool) {}, m_pool);
}

void CurrentArtwork::cancelArtworkCacheClear(const QString& trackID)
{
    const auto found = m_cacheClears.find(trackID);
    if (found != m_cacheClears.end())
        found->second->cancel();
}

bool CurrentArtwork::isClearingArtworkCache(const QString& trackID) const
{
    const auto found = m_cacheClears.find(trackID);
    return found != m_cacheClears.end() && found->second->isRunning();
}

void CurrentArtwork::refreshArtworkForCurrentView(const QList<Track>& visibleTracks)
{
    if (visibleTracks.isEmpty())
        return;
    // The running refresh and the visible rows' own clears are cancelled first. This refresh
    // forgets all these tracks itself, and a late clear could empty caches it has just filled.
    m_viewRefresh.cancel();
    for (const Track& track : visibleTracks)
        cancelArtworkCacheClear(track.id);

    const std::optional<Track> current = m_host.currentTrack();
    const std::optional<QString> currentID = current ? std::optional<QString>(current->id) : std::nullopt;
    const bool allowOnline = m_host.fetchArtworkOnline();
    QPointer<CurrentArtwork> guard(this);
    runInBackground(this, m_viewRefresh,
        [provider = provider(), visibleTracks, currentID, allowOnline, guard](std::stop_token stop) {
            // Every track is forgotten before any lookup starts. Doing both per track would let a
            // second row of the same track wipe what the first had just fetched.
            for (const Track& track : visibleTracks) {
                if (stop.stop_requested())
                    return false;
                provider->invalidate(track);
            }
            if (stop.stop_requested())
                return false;

            QList<Track> others;
            std::optional<Track> visibleCurrent;
            for (const Track& track : visibleTracks) {
                // The current track is kept out of the warm-up because its own load fetches it.
                // When it appears in several rows, the first one is used and the others are
                // dropped.
                if (currentID && track.id == *currentID) {
                    if (!visibleCurrent)
                        visibleCurrent = track;
                } else {
                    others.append(track);
                }
            }
            if (visibleCurrent) {
                // A newer refresh cancels this one, so an uncancelled token
                // means this refresh is still the current one.
                QMetaObject::invokeMethod(QCoreApplication::instance(),
                    [guard, stop, track = *visibleCurrent] {
                        if (guard && !stop.stop_requested())
                            guard->reloadCurrentArtworkAfterViewRefresh(track);
                    },
                    Qt::QueuedConnection);
            }

            // Warm the provider's caches, a few lookups at a time.
            const qsizetype workers = std::min<qsizetype>(kParallelViewLookups, others.size());
            // Plain threads are used inside this one pool task. With no other tracks there are no
            // workers, and the loops below do not run at all.
            std::vector<std::thread> threads;
            threads.reserve(size_t(workers));
            for (qsizetype k = 0; k < workers; ++k) {
                threads.emplace_back([&, k] {
                    // Each worker strides through the list from its own offset, so no track is
                    // looked up twice and no lock is needed: with 10 tracks and 4 workers, worker
                    // 0 takes 0, 4 and 8, and worker 3 takes 3 and 7.
                    for (qsizetype i = k; i < others.size(); i += workers) {
                        if (stop.stop_requested())
                            return;
                        // The bytes are dropped; the call is made only so that the provider caches
                        // them.
                        provider->artwork(others[i], allowOnline);
                    }
                });
            }
            // The threads hold references to this task's local variables, so all must finish
            // before it returns, also after a stop.
            for (std::thread& thread : threads)
                thread.join();
            return !stop.stop_requested();
        },
        [](bool) {}, m_pool);
}

void CurrentArtwork::reloadCurrentArtworkAfterViewRefresh(const Track& track)
{
    const std::optional<Track> current = m_host.currentTrack();
    // Loads the host's copy of the track, not the one captured when the refresh began, since its
    // details may have changed under the same id.
    if (current && current->id == track.id)
        refreshCurrentArtwork(*current);
}

bool CurrentArtwork::isRefreshingView() const
{
    return m_viewRefresh.isRunning();
}

void CurrentArtwork::cancelViewRefresh()
{
    m_viewRefresh.cancel();
}

// Covers only work held in slots. Requests started through runDetached are not reached: library
// lookups follow their own stop tokens, and applyArtworkWritten checks for termination itself.
void CurrentArtwork::cancelAllTasks()
{
    m_load.cancel();
    m_viewRefresh.cancel();
    for (auto& [trackID, slot] : m_cacheClears)
        slot->cancel();
}

void CurrentArtwork::invalidateProviderNetworkSession()
{
    if (m_provider)
        m_provider->invalidateNetworkSession();
}

// Unlike startCurrentLoad this does not emit nowPlayingArtworkChanged.
void CurrentArtwork::resetShownArtwork()
{
    m_load.cancel();
    publish(QImage(), QColor());
    setLoading(false);
}

void CurrentArtwork::artworkDidChange(const QSet<QString>& cacheKeys, const QSet<QString>& filePaths,
    const QSet<QString>& folderPaths)
{
    // Cache keys alone cause nothing; at least one file or folder must be named.
    if (filePaths.isEmpty() && folderPaths.isEmpty())
        return;
    QSet<QString> keys = cacheKeys;
    bool currentAffected = false;
    if (const std::optional<Track> current = m_host.currentTrack()) {
        const QString filePath = VeskPaths::standardizedPath(current->url);
        const QString folderPath = VeskPaths::parentFolderPath(filePath);
        // Only the direct parent folder is compared: writing to /music/a affects /music/a/1.flac
        // but not /music/a/b/2.flac.
        if (filePaths.contains(filePath) || folderPaths.contains(folderPath)) {
            currentAffected = true;
            // The path and the id are both added, since the provider may hold the current track's
            // artwork under either.
            keys.insert(filePath);
            keys.insert(current->id);
        }
    }
    // The provider is not made for this: with none, nothing is cached yet.
    if (!m_provider || keys.isEmpty()) {
        // There is no cache to forget, but the files did change, so the revision still moves on
        // and the current artwork still reloads.
        applyArtworkWritten(currentAffected);
        return;
    }
    // The revision is raised only once the provider has forgotten the keys. Raised earlier, it
    // would let views reload the old artwork from the cache.
    runDetached(this, m_pool,
        [provider = m_provider, keys] {
            provider->invalidate(keys);
            return true;
        },
        [this, currentAffected](bool) { applyArtworkWritten(currentAffected); });
}

void CurrentArtwork::applyArtworkWritten(bool currentAffected)
{
    // Checked on arrival, because termination may have begun while the provider was still
    // forgetting.
    if (m_host.didPrepareForTermination())
        return;
    m_libraryArtworkRevision = nextRevision(m_libraryArtworkRevision);
    Q_EMIT libraryArtworkRevisionChanged(m_libraryArtworkRevision);
    if (!currentAffected)
        return;
    if (const std::optional<Track> current = m_host.currentTrack())
        refreshCurrentArtwork(*current);
}

void CurrentArtwork::artwork(const LibraryTrackRecord& record, int maxPixelSize,
    std::function<void(std::optional<QImage>)> done, std::stop_token stop)
{
    if (stop.stop_requested())
        return;
    // In this case `done` is called directly, before this method returns; otherwise it is called
    // later from the event loop.
    if (m_host.didPrepareForTermination()) {
        done(std::nullopt);
        return;
    }
    const QUrl url = VeskPaths::standardizedFileURL(QUrl::fromLocalFile(record.path));
    const Track track = Track::fromURL(url, std::nullopt, true).renamed(record.title);
    // A request for 32 pixels is decoded at 64, and one for 2000 at 1024.
    const int pixelSize = std::clamp(maxPixelSize, kMinRecordPixelSize, kMaxRecordPixelSize);
    runDetached(this, m_libraryPool ? m_libraryPool.get() : m_pool,
        [provider = provider(), track, allowOnline = m_host.fetchArtworkOnline(), pixelSize,
            stop]() -> std::optional<QImage> {
            // Requests wait in the pool's queue, so one whose view has scrolled on can end here
            // without a lookup.
            if (stop.stop_requested())
                return std::nullopt;
            // The provider withdraws its lookup when the task's token stops.
            const VeskTaskContext::Scope scope(stop);
            return makeArtworkThumbnail(provider->artwork(track, allowOnline), pixelSize);
        },
        [done = std::move(done), stop](std::optional<QImage> image) {
            // Tested again on the main thread, because the request may be withdrawn after the
            // image was decoded but before this call runs.
            if (!stop.stop_requested())
                done(std::move(image));
        });
}

// Emits only for what changed. Images are compared by cache key and not by pixels, which is cheap,
// but a picture decoded anew counts as a change even when it looks the same. The image signal goes
// out before the tint is stored, so a listener to it may still read the old tint.
void CurrentArtwork::publish(const QImage& image, const QColor& tint)
{
    // Null images share the cache key 0.
    if (image.cacheKey() != m_image.cacheKey()) {
        m_image = image;
        Q_EMIT currentArtworkChanged();
    }
    if (tint != m_tint) {
        m_tint = tint;
        Q_EMIT currentArtworkTintChanged();
    }
}

void CurrentArtwork::setLoading(bool loading)
{
    // Restarting a load while one is running therefore emits no second signal.
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingCurrentArtworkChanged(loading);
}

} // namespace vesk

#include "moc_CurrentArtwork.cpp"
