#pragma once

#include "ui/artwall/LibraryArtworkSource.h"
#include "ui/artwall/VeskAlbumWallAlbum.h"

#include "library/LibraryAlbumPlayOrder.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace vesk {

class RoundedArtworkView;
class VeskAlbumArtWallImageCache;
class VeskLibraryArtworkTile;

// The chosen album beside the wall: its cover at 280 pixels, its title and
// artist as they are (no stand-ins), "Play Album" and one row per track
// (number, title, format).
class AlbumWallDetailPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCoverPx = 280;

    // "%02d" of the number the record plays by (LibraryAlbumPlayOrder, with
    // the tag numbers read so far); a missing number shows as "00".
    static QString trackNumberText(
        const LibraryTrackRecord& record, const LibraryAlbumPlayOrder::TagTrackNumbers& tags = {});

    AlbumWallDetailPane(const LibraryArtworkSource& source, VeskAlbumArtWallImageCache& cache, QWidget* parent = nullptr);

    void showAlbum(const VeskAlbumWallAlbum& album, const LibraryAlbumPlayOrder::TagTrackNumbers& tags = {});
    // Lets the cover go and withdraws its request.
    void clear();

    RoundedArtworkView* cover() const { return m_cover; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* artistLabel() const { return m_artist; }
    QPushButton* playButton() const { return m_play; }
    QTreeWidget* trackList() const { return m_tracks; }
    VeskLibraryArtworkTile* tile() const { return m_tile; }

Q_SIGNALS:
    void playRequested();

private:
    RoundedArtworkView* m_cover = nullptr;
    VeskLibraryArtworkTile* m_tile = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_artist = nullptr;
    QPushButton* m_play = nullptr;
    QTreeWidget* m_tracks = nullptr;
};

} // namespace vesk
