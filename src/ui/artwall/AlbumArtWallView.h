#pragma once

#include "ui/artwall/LibraryArtworkSource.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QSplitter;
class QStackedWidget;

namespace vesk {

class AlbumWallDetailPane;
class AlbumWallGridView;
class AlbumWallListModel;
class AppState;
class EmptyStateView;
class MusicLibraryStore;
class VeskAlbumArtWallImageCache;
class VeskAlbumArtWallModel;

// The album art wall window's content: a searchable grid of album covers
// built from the library, and beside it the chosen album's cover, title,
// artist, "Play Album" and tracks (or a prompt to choose one). The wall
// groups while it is shown; closing it clears the choice, the albums and
// the shared cover cache. Choosing an album reads the tags its order needs;
// "Play Album" pressed before they are read plays once they are.
class AlbumArtWallView : public QWidget {
    Q_OBJECT
public:
    inline static const QString kWindowKey = QStringLiteral("album-art-wall");
    inline static const QString kWindowTitle = QStringLiteral("Vesk Album Art Wall");
    static constexpr int kWindowWidth = 1120;
    static constexpr int kWindowHeight = 720;
    static constexpr int kWallMinimumWidth = 650;
    static constexpr int kDetailMinimumWidth = 320;

    AlbumArtWallView(AppState& state, MusicLibraryStore& library, LibraryArtworkSource artwork,
        VeskAlbumArtWallImageCache& cache, QWidget* parent = nullptr);
    ~AlbumArtWallView() override;

    VeskAlbumArtWallModel& model() const { return *m_model; }
    QLineEdit* searchField() const { return m_search; }
    AlbumWallGridView* grid() const { return m_grid; }
    AlbumWallDetailPane* detail() const { return m_detail; }
    EmptyStateView* emptyState() const { return m_empty; }
    const std::optional<QString>& selectedAlbum() const { return m_selectedAlbum; }
    void selectAlbum(const std::optional<QString>& key);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void albumsLanded();
    void refreshDetail();
    void playSelectedAlbum();

    AppState& m_state;
    LibraryArtworkSource m_artwork;
    VeskAlbumArtWallImageCache& m_cache;
    VeskAlbumArtWallModel* m_model = nullptr;
    AlbumWallListModel* m_albums = nullptr;
    QLineEdit* m_search = nullptr;
    AlbumWallGridView* m_grid = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    AlbumWallDetailPane* m_detail = nullptr;
    EmptyStateView* m_empty = nullptr;
    std::optional<QString> m_selectedAlbum;
    // The album to play once its tags are read.
    std::optional<QString> m_playWhenOrdered;
    bool m_visible = false;
};

} // namespace vesk
