/*
 * Keeps the wall's album list in step with the library and the search text. A change goes through
 * scheduleRebuild, which cancels the running grouping, raises the generation and restarts the
 * timer; the timer runs makeAlbums in the background, and the result is taken only if the
 * generation still matches. Separately, orderAlbum may read track numbers from an album's files to
 * refine its play order. When the wall disappears, albums, tag numbers and cached covers are all
 * dropped.
 */
#include "ui/artwall/VeskAlbumArtWallModel.h"

#include "ui/artwall/AlbumWallGrouping.h"
#include "ui/artwall/VeskAlbumArtWallImageCache.h"

#include "core/VeskTaskRunner.h"
#include "library/MusicLibraryStore.h"
#include "library/inspect/AlbumTrackNumbers.h"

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
        // Taken even while the wall is hidden, so the next wallDidAppear groups the current
        // tracks.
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
    // Cancelling may come too late for a result already on its way; the raised generation makes
    // startGrouping's callback refuse it.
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
    // The task works on its own copies, so the main thread may change these members meanwhile.
    runInBackground(
        this, m_grouping,
        [records = m_records, query = m_search.trimmed(), tags = m_tagNumbers](std::stop_token stop) {
            return makeAlbums(records, query, stop, tags);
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
    m_tagReading.cancel();
    m_tagNumbers.clear();
    m_tagsRead.clear();
    if (!m_albums.isEmpty()) {
        m_albums.clear();
        Q_EMIT albumsChanged();
    }
    m_cache.removeAll();
}

// Answers true while the album's tags are being read, with albumOrdered to follow unless the read
// is cancelled. Answers false when there is nothing to read or no album has the key; no signal
// follows, and any sorting is already done.
bool VeskAlbumArtWallModel::orderAlbum(const QString& key)
{
    if (isOrdering(key))
        return true;
    QList<LibraryTrackRecord> unread;
    for (VeskAlbumWallAlbum& album : m_albums) {
        if (album.key != key)
            continue;
        for (const LibraryTrackRecord& record : std::as_const(album.records))
            if (LibraryAlbumPlayOrder::needsTagNumber(record) && !m_tagsRead.contains(record.path))
                unread.append(record);
        // A grouping that began before the last tags landed did not use them.
        if (unread.isEmpty() && !m_tagNumbers.isEmpty())
            sortAlbumRecords(album, m_tagNumbers);
    }
    if (unread.isEmpty())
        return false;
    m_orderingKey = key;
    runInBackground(
        this, m_tagReading,
        [unread](std::stop_token stop) {
            AlbumTrackNumbers read = AlbumTrackNumbers::read(unread, unread.size(), stop);
            // Left unset for a stopped read, to tell it from one that found no numbers.
            std::optional<LibraryAlbumPlayOrder::TagTrackNumbers> tags;
            if (!stop.stop_requested())
                tags = read.tags();
            return tags;
        },
        [this, key, unread](std::optional<LibraryAlbumPlayOrder::TagTrackNumbers> tags) {
            if (!tags || !m_isWallVisible)
                return;
            // Files that gave no number are marked as well, so they are not read again while the
            // wall stays visible.
            for (const LibraryTrackRecord& record : unread)
                m_tagsRead.insert(record.path);
            m_tagNumbers.insert(*tags);
            // The album is looked up by key again, as a grouping may have replaced the list during
            // the read. Sorting in place without albumsChanged spares the grid a reset.
            for (VeskAlbumWallAlbum& album : m_albums)
                if (album.key == key)
                    sortAlbumRecords(album, m_tagNumbers);
            Q_EMIT albumOrdered(key);
        });
    return true;
}

} // namespace vesk

#include "moc_VeskAlbumArtWallModel.cpp"
