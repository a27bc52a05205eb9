#pragma once

#include "ui/artwall/VeskAlbumWallAlbum.h"

#include "core/VeskOperationSlot.h"
#include "library/LibraryAlbumPlayOrder.h"
#include "library/LibraryRecordList.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>

namespace vesk {

class MusicLibraryStore;
class VeskAlbumArtWallImageCache;

// What the album art wall shows: the library's records grouped into albums
// and filtered by the search text. It keeps the latest copy of the records
// and groups them off the main thread while the wall is visible: at once
// when the wall appears or the library changes, 120 ms after the last
// search edit, so a burst of keystrokes groups once. Each scheduled rebuild
// and each disappearance renews the generation; a grouping lands only while
// its generation is current and the wall is still visible. An album's
// records whose number only their files' tags can give are put in place
// once those tags are read, which happens for the album chosen, never for
// every album. Main thread only.
class VeskAlbumArtWallModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSearchDelay{120};

    VeskAlbumArtWallModel(MusicLibraryStore& library, VeskAlbumArtWallImageCache& cache, QObject* parent = nullptr);

    const QList<VeskAlbumWallAlbum>& albums() const { return m_albums; }
    const LibraryRecordList& records() const { return m_records; }
    const QString& search() const { return m_search; }
    // The tag track numbers read so far, by path.
    const LibraryAlbumPlayOrder::TagTrackNumbers& tagNumbers() const { return m_tagNumbers; }
    bool isWallVisible() const { return m_isWallVisible; }
    qint64 rebuildGeneration() const { return m_rebuildGeneration; }

    void wallDidAppear();
    // Takes the search text as typed (untrimmed).
    void searchDidChange(const QString& search);
    void scheduleRebuild(std::chrono::milliseconds delay);
    // Stops what is waiting or running, empties the albums and the shared
    // image cache; the records and the search stay.
    void wallDidDisappear();

    // Reads, off the main thread, the tags of the album `key`'s files that
    // need them and have not been read; when they land the album is put in
    // order again and albumOrdered(key) follows. False when nothing needs
    // reading: the album is in order already. A read for another album
    // stops the one before.
    bool orderAlbum(const QString& key);
    // Whether the album `key`'s tags are being read.
    bool isOrdering(const QString& key) const { return m_tagReading.isRunning() && m_orderingKey == key; }

Q_SIGNALS:
    void albumsChanged();
    // The album `key` is in its final order (its tags were read).
    void albumOrdered(const QString& key);
    // A grouping went off the main thread.
    void groupingStarted();

private:
    void startGrouping(qint64 generation);

    MusicLibraryStore& m_library;
    VeskAlbumArtWallImageCache& m_cache;
    QList<VeskAlbumWallAlbum> m_albums;
    LibraryRecordList m_records;
    QString m_search;
    QTimer m_delay;
    VeskOperationSlot m_grouping;
    VeskOperationSlot m_tagReading;
    QString m_orderingKey;
    LibraryAlbumPlayOrder::TagTrackNumbers m_tagNumbers;
    QSet<QString> m_tagsRead;
    qint64 m_rebuildGeneration = 0;
    bool m_isWallVisible = false;
};

} // namespace vesk
