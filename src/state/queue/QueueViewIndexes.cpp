/*
 * Answers a view mode with the queue indexes to show. A request is served from the cache when its
 * entry matches the queue's content revision and length. Otherwise playlist, favorites and upNext
 * are computed on the spot, while a grouped mode starts a background build and shows its old
 * arrangement meanwhile. The finished build returns through applyBuild, which fills the cache and
 * signals, so the next request finds a fresh entry.
 */
#include "state/queue/QueueViewIndexes.h"

#include "core/VeskTaskRunner.h"
#include "state/queue/RevisionCounter.h"
#include "state/queue/TrackGrouping.h"
#include "state/queue/TrackIndexesByID.h"

#include <QThreadPool>

namespace vesk {

namespace {

// The mode's value is used unchecked as a position in m_builds and m_cache, so the enumerators
// must run from 0 to kModeCount - 1.
qsizetype slotOf(PlaylistViewMode mode)
{
    return static_cast<qsizetype>(mode);
}

bool isGrouped(PlaylistViewMode mode)
{
    switch (mode) {
    case PlaylistViewMode::artists:
    case PlaylistViewMode::albums:
    case PlaylistViewMode::recentlyAdded:
    case PlaylistViewMode::duplicates: return true;
    case PlaylistViewMode::playlist:
    case PlaylistViewMode::favorites:
    case PlaylistViewMode::upNext: return false;
    }
    return false;
}

} // namespace

QueueViewIndexes::QueueViewIndexes(const QueueViewSource& source, QThreadPool* pool, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_pool(pool ? pool : QThreadPool::globalInstance())
{
}

QueueViewIndexes::~QueueViewIndexes() = default;

QList<qsizetype> QueueViewIndexes::trackIndexes(PlaylistViewMode mode)
{
    const QList<Track>& tracks = m_source.queueTracks();
    // The computed modes never hold an entry, because startBuild turns them away, so favorites and
    // upNext follow changes that leave the content revision alone.
    const std::optional<TrackIndexCacheEntry>& entry = m_cache[slotOf(mode)];
    if (entry && entry->isFresh(m_source.trackContentRevision(), tracks.size()))
        return entry->indexes;

    switch (mode) {
    case PlaylistViewMode::playlist: {
        QList<qsizetype> indexes(tracks.size());
        for (qsizetype i = 0; i < tracks.size(); ++i)
            indexes[i] = i;
        return indexes;
    }
    case PlaylistViewMode::favorites: return favoriteIndexes();
    case PlaylistViewMode::upNext: return upNextIndexes();
    case PlaylistViewMode::artists:
    case PlaylistViewMode::albums:
    case PlaylistViewMode::recentlyAdded:
    case PlaylistViewMode::duplicates: break;
    }

    startBuild(mode);
    if (!entry)
        return {};
    // Trims a copy, which leaves the cached entry whole. If the queue shrank from 10 tracks to 7,
    // indexes 7 to 9 drop out here, since a view would read past the end with them.
    QList<qsizetype> stillValid = entry->indexes;
    stillValid.removeIf([&](qsizetype index) { return index < 0 || index >= tracks.size(); });
    return stillValid;
}

QList<qsizetype> QueueViewIndexes::favoriteIndexes() const
{
    const QList<Track>& tracks = m_source.queueTracks();
    const QSet<QString>& favorites = m_source.favoriteTrackIDs();
    QList<qsizetype> indexes;
    if (favorites.isEmpty())
        return indexes;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (favorites.contains(tracks[i].id))
            indexes.append(i);
    }
    return indexes;
}

QList<qsizetype> QueueViewIndexes::upNextIndexes() const
{
    const std::span<const QString> pending = m_source.pendingUpNextTrackIDs();
    // Ids the queue no longer holds are skipped, and walking the pending ids rather than the
    // tracks keeps the Up Next order.
    const QHash<QString, qsizetype> indexByID = trackIndexesByID(m_source.queueTracks(), pending);
    QList<qsizetype> indexes;
    indexes.reserve(qsizetype(pending.size()));
    for (const QString& id : pending) {
        const auto found = indexByID.constFind(id);
        if (found != indexByID.cend())
            indexes.append(*found);
    }
    return indexes;
}

void QueueViewIndexes::startBuild(PlaylistViewMode mode)
{
    VeskOperationSlot& slot = m_builds[slotOf(mode)];
    // A view may ask many times while a build runs; the slot lets only the first request through.
    if (!isGrouped(mode) || slot.isRunning())
        return;
    // The worker gets its own list, so it never reads m_source, which belongs to the main thread.
    // Revision and count are taken at the same moment and describe exactly that list.
    QList<Track> tracks = m_source.queueTracks();
    const qint64 revision = m_source.trackContentRevision();
    const qsizetype trackCount = tracks.size();
    runInBackground(this, slot,
        [tracks = std::move(tracks), mode](std::stop_token) { return groupTracks(tracks, mode); },
        [this, mode, revision, trackCount](QList<qsizetype> indexes) {
            applyBuild(mode, revision, trackCount, std::move(indexes));
        },
        m_pool);
}

void QueueViewIndexes::applyBuild(PlaylistViewMode mode, qint64 revision, qsizetype trackCount,
    QList<qsizetype> indexes)
{
    // A queue that changed meanwhile leaves the mode without a build, so the
    // next request builds anew.
    if (revision != m_source.trackContentRevision() || trackCount != m_source.queueTracks().size())
        return;
    // The entry carries the revision and count it was built from. It is stored before the signal,
    // so a listener that asks for its rows at once gets the new arrangement.
    m_cache[slotOf(mode)] = TrackIndexCacheEntry{revision, trackCount, std::move(indexes)};
    m_playlistIndexRevision = nextRevision(m_playlistIndexRevision);
    Q_EMIT playlistIndexRevisionChanged(m_playlistIndexRevision);
}

void QueueViewIndexes::cancelBuilds()
{
    for (VeskOperationSlot& slot : m_builds)
        slot.cancel();
}

bool QueueViewIndexes::isBuilding(PlaylistViewMode mode) const
{
    return m_builds[slotOf(mode)].isRunning();
}

std::optional<TrackIndexCacheEntry> QueueViewIndexes::cachedEntry(PlaylistViewMode mode) const
{
    return m_cache[slotOf(mode)];
}

} // namespace vesk

#include "moc_QueueViewIndexes.cpp"
