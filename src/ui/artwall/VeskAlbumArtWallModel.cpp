#include "ui/artwall/VeskAlbumArtWallModel.h"

#include "ui/artwall/AlbumWallGrouping.h"
#include "ui/artwall/VeskAlbumArtWallImageCache.h"

#include "core/VeskTaskRunner.h"
#include "library/MusicLibraryStore.h"

namespace vesk {

VeskAlbumArtWallModel::VeskAlbumArtWallModel(
    MusicLibraryStore& library, VeskAlbumArtWallImageCache& cache, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_cache(cache)
    , m_records(library.tracks())
{
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, [this] { startGrouping(m_rebuildGeneration); });
    connect(&library, &MusicLibraryStore::tracksChanged, this, [this] {
        m_records = m_library.tracks();
        if (m_isWallVisible)
            scheduleRebuild(std::chrono::milliseconds(0));
    });
}

void VeskAlbumArtWallModel::wallDidAppear()
{
    m_isWallVisible = true;
    scheduleRebuild(std::chrono::milliseconds(0));
}

void VeskAlbumArtWallModel::searchDidChange(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    if (m_isWallVisible)
        scheduleRebuild(kSearchDelay);
}

void VeskAlbumArtWallModel::scheduleRebuild(std::chrono::milliseconds delay)
{
    if (!m_isWallVisible)
        return;
    m_grouping.cancel();
    ++m_rebuildGeneration;
    // Even an immediate rebuild waits for the event loop, so the caller's
    // other changes land first.
    m_delay.start(delay);
}

void VeskAlbumArtWallModel::startGrouping(qint64 generation)
{
    if (!m_isWallVisible || generation != m_rebuildGeneration)
        return;
    Q_EMIT groupingStarted();
    runInBackground(
        this, m_grouping,
        [records = m_records, query = m_search.trimmed()](std::stop_token stop) {
            return makeAlbums(records, query, stop);
        },
        [this, generation](QList<VeskAlbumWallAlbum> albums) {
            if (!m_isWallVisible || generation != m_rebuildGeneration)
                return;
            m_albums = std::move(albums);
            Q_EMIT albumsChanged();
        });
}

void VeskAlbumArtWallModel::wallDidDisappear()
{
    m_isWallVisible = false;
    ++m_rebuildGeneration;
    m_delay.stop();
    m_grouping.cancel();
    if (!m_albums.isEmpty()) {
        m_albums.clear();
        Q_EMIT albumsChanged();
    }
    m_cache.removeAll();
}

} // namespace vesk

#include "moc_VeskAlbumArtWallModel.cpp"
