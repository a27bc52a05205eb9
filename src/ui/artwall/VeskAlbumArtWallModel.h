#pragma once

#include "ui/artwall/VeskAlbumWallAlbum.h"

#include "core/VeskOperationSlot.h"

#include <QObject>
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
// its generation is current and the wall is still visible. Main thread only.
class VeskAlbumArtWallModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSearchDelay{120};

    VeskAlbumArtWallModel(MusicLibraryStore& library, VeskAlbumArtWallImageCache& cache, QObject* parent = nullptr);

    const QList<VeskAlbumWallAlbum>& albums() const { return m_albums; }
    const QList<LibraryTrackRecord>& records() const { return m_records; }
    const QString& search() const { return m_search; }
    bool isWallVisible() const { return m_isWallVisible; }
    qint64 rebuildGeneration() const { return m_rebuildGeneration; }

    void wallDidAppear();
    // Takes the search text as typed (untrimmed).
    void searchDidChange(const QString& search);
    void scheduleRebuild(std::chrono::milliseconds delay);
    // Stops what is waiting or running, empties the albums and the shared
    // image cache; the records and the search stay.
    void wallDidDisappear();

Q_SIGNALS:
    void albumsChanged();
    // A grouping went off the main thread.
    void groupingStarted();

private:
    void startGrouping(qint64 generation);

    MusicLibraryStore& m_library;
    VeskAlbumArtWallImageCache& m_cache;
    QList<VeskAlbumWallAlbum> m_albums;
    QList<LibraryTrackRecord> m_records;
    QString m_search;
    QTimer m_delay;
    VeskOperationSlot m_grouping;
    qint64 m_rebuildGeneration = 0;
    bool m_isWallVisible = false;
};

} // namespace vesk
