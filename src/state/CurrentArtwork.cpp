/*
 * Loads the current track's cover in the background, publishes it with its tint, and makes
 * thumbnails for library records on request. A refresh blanks the shown image, fetches and
 * prepares the new one on the pool, and applies it on the main thread only if the track is still
 * current. When artwork changes, the provider's cached entries are dropped first, then the
 * revision is raised and an affected current track is refreshed. The m_load slot lets a newer
 * refresh replace an older one, while thumbnails and invalidations run detached.
 */
#include "state/CurrentArtwork.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskRunner.h"
#include "state/RevisionCounter.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace vesk {

namespace {

// No tint gives an invalid QColor, the same value that publish receives when there is no image.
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
        // The result sits in a shared_ptr, so the queued call carries only a pointer and apply can
        // move the value out.
        auto result = std::make_shared<decltype(work())>(work());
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
}

CurrentArtwork::~CurrentArtwork() = default;

// Creates the provider on first use and does not return null: a missing factory, or one that
// yields null, falls back to NoArtworkProvider. m_provider is set without a lock, so background
// work is handed the pointer instead of calling this.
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
    // The old load is cancelled before the blank image is published, so that its late result does
    // not replace what is shown for the new track.
    m_load.cancel();
    publish(QImage(), QColor());
    setLoading(true);
    // Sent even when the image was already null, unlike the signals in publish, which need a
    // change.
    Q_EMIT nowPlayingArtworkChanged(QImage());

    const std::shared_ptr<AlbumArtworkProvider> provider = this->provider();
    const bool allowOnline = m_host.fetchArtworkOnline();
    runInBackground(this, m_load,
        [provider, track, allowOnline](std::stop_token stop) -> std::optional<PreparedArtwork> {
            const std::optional<QByteArray> data = provider->artwork(track, allowOnline);
            // Checked after the fetch and again after the preparation, so a superseded load skips
            // the remaining work. An empty result applies nothing and leaves the loading flag to
            // whoever cancelled: a new refresh sets it, resetShownArtwork clears it.
            if (stop.stop_requested())
                return std::nullopt;
            PreparedArtwork prepared = prepareCurrentArtwork(data);
            if (stop.stop_requested())
                return std::nullopt;
            return prepared;
        },
        [this, trackID = track.id](std::optional<PreparedArtwork> prepared) {
            if (prepared)
                applyPreparedArtwork(*prepared, trackID);
        },
        m_pool);
}

void CurrentArtwork::applyPreparedArtwork(const PreparedArtwork& prepared, const QString& trackID)
{
    // The current track may have changed while the load ran, so a result for another ID is dropped
    // before any state is touched.
    const std::optional<Track> current = m_host.currentTrack();
    if (!current || current->id != trackID)
        return;
    setLoading(false);
    const QImage image = prepared.image.value_or(QImage());
    // Without an image the tint is discarded too, so a colour is not shown for a cover that is
    // absent.
    publish(image, prepared.image ? tintColor(prepared.tint) : QColor());
    Q_EMIT nowPlayingArtworkChanged(image);
}

void CurrentArtwork::resetShownArtwork()
{
    m_load.cancel();
    publish(QImage(), QColor());
    setLoading(false);
}

void CurrentArtwork::artworkDidChange(const QSet<QString>& cacheKeys, const QSet<QString>& filePaths,
    const QSet<QString>& folderPaths)
{
    // Cache keys alone do not count as a change; at least one file or folder path is needed.
    if (filePaths.isEmpty() && folderPaths.isEmpty())
        return;
    QSet<QString> keys = cacheKeys;
    bool currentAffected = false;
    if (const std::optional<Track> current = m_host.currentTrack()) {
        const QString filePath = VeskPaths::standardizedPath(current->url);
        const QString folderPath = VeskPaths::parentFolderPath(filePath);
        // The current track is affected when its own file or its direct parent folder is named.
        // Both its path and its ID are then invalidated, as the two can differ.
        if (filePaths.contains(filePath) || folderPaths.contains(folderPath)) {
            currentAffected = true;
            keys.insert(filePath);
            keys.insert(current->id);
        }
    }
    // The provider is not made for this: with none, nothing is cached yet.
    if (!m_provider || keys.isEmpty()) {
        applyArtworkWritten(currentAffected);
        return;
    }
    // The revision and the refresh wait until invalidation has ended; run earlier, the refresh
    // could read the old cover from the provider again.
    runDetached(this, m_pool,
        [provider = m_provider, keys] {
            provider->invalidate(keys);
            return true;
        },
        [this, currentAffected](bool) { applyArtworkWritten(currentAffected); });
}

void CurrentArtwork::applyArtworkWritten(bool currentAffected)
{
    if (m_host.didPrepareForTermination())
        return;
    // The revision is raised even when the current track is unaffected, because its listeners
    // follow the whole library's artwork.
    m_libraryArtworkRevision = nextRevision(m_libraryArtworkRevision);
    Q_EMIT libraryArtworkRevisionChanged(m_libraryArtworkRevision);
    if (!currentAffected)
        return;
    if (const std::optional<Track> current = m_host.currentTrack())
        refreshCurrentArtwork(*current);
}

// During termination done is called at once with nothing. Otherwise it runs later on the main
// thread, and not at all if this object is destroyed first.
void CurrentArtwork::artwork(const LibraryTrackRecord& record, int maxPixelSize,
    std::function<void(std::optional<QImage>)> done)
{
    if (m_host.didPrepareForTermination()) {
        done(std::nullopt);
        return;
    }
    const QUrl url = VeskPaths::standardizedFileURL(QUrl::fromLocalFile(record.path));
    const Track track = Track::fromURL(url, std::nullopt, true).renamed(record.title);
    const int pixelSize = std::clamp(maxPixelSize, kMinRecordPixelSize, kMaxRecordPixelSize);
    runDetached(this, m_pool,
        [provider = provider(), track, allowOnline = m_host.fetchArtworkOnline(), pixelSize] {
            return makeArtworkThumbnail(provider->artwork(track, allowOnline), pixelSize);
        },
        std::move(done));
}

// Signals only real changes. Images are compared by cache key, so equal pixels in a separately
// made image still count as a change. The image signal goes out before the tint is updated, so a
// directly connected slot still sees the old tint.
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
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingCurrentArtworkChanged(loading);
}

} // namespace vesk
