/*
 * Builds the album wall and keeps the chosen album, the grid's highlight and the detail pane in
 * step. Clicks and activations go through selectAlbum to refreshDetail, which asks the model to
 * order the album and shows it or the empty prompt; albumsChanged and albumOrdered lead to the
 * same refresh. A play request waits in m_playWhenOrdered while orderAlbum returns true. Showing
 * the view starts the model; hiding it clears the choice, withdraws the tiles and stops the model.
 */
#include "ui/artwall/AlbumArtWallView.h"

#include "ui/artwall/AlbumWallDetailPane.h"
#include "ui/artwall/AlbumWallGridView.h"
#include "ui/artwall/AlbumWallListModel.h"
#include "ui/artwall/VeskAlbumArtWallModel.h"
#include "ui/common/EmptyStateView.h"
#include "ui/common/SecondaryText.h"

#include "state/appstate/AppState.h"
#include "state/intake/QueueIntake.h"

#include <QHideEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {
constexpr int kSearchPaddingPx = 10;
} // namespace

AlbumArtWallView::AlbumArtWallView(AppState& state, MusicLibraryStore& library, LibraryArtworkSource artwork,
    VeskAlbumArtWallImageCache& cache, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_artwork(std::move(artwork))
    , m_cache(cache)
{
    m_model = new VeskAlbumArtWallModel(library, cache, this);
    m_albums = new AlbumWallListModel(*m_model, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    root->addWidget(split);

    auto* wall = new QWidget(split);
    // The divider counts toward the wall's minimum, so that the window's
    // minimum is the two panes' minimums.
    split->setHandleWidth(1);
    // The wall gets 650 - 1 = 649 pixels, so wall, handle and the detail pane's 320 add up to 970.
    wall->setMinimumWidth(kWallMinimumWidth - split->handleWidth());
    auto* wallStack = new QVBoxLayout(wall);
    wallStack->setContentsMargins(0, 0, 0, 0);
    wallStack->setSpacing(0);
    m_search = new QLineEdit(wall);
    m_search->setPlaceholderText(QStringLiteral("Search albums"));
    m_search->setClearButtonEnabled(true);
    followSecondaryText(m_search);
    auto* searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(kSearchPaddingPx, kSearchPaddingPx, kSearchPaddingPx, kSearchPaddingPx);
    searchRow->addWidget(m_search);
    wallStack->addLayout(searchRow);
    m_grid = new AlbumWallGridView(*m_albums, m_artwork, cache, wall);
    wallStack->addWidget(m_grid, 1);

    m_detailStack = new QStackedWidget(split);
    m_detailStack->setMinimumWidth(kDetailMinimumWidth);
    m_empty = new EmptyStateView(PlayerSymbol::squareGrid2x2, QStringLiteral("Choose an Album"),
        QStringLiteral("Select an album cover to see its tracks and start playback."), m_detailStack);
    m_detail = new AlbumWallDetailPane(m_artwork, cache, m_detailStack);
    m_detailStack->addWidget(m_empty);
    m_detailStack->addWidget(m_detail);
    split->addWidget(wall);
    split->addWidget(m_detailStack);
    // Extra window width goes to the wall, while the detail pane keeps its size. The starting
    // split below is 760 to 360.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({kWindowWidth - 360, 360});

    connect(m_search, &QLineEdit::textChanged, m_model, &VeskAlbumArtWallModel::searchDidChange);
    connect(m_model, &VeskAlbumArtWallModel::albumsChanged, this, &AlbumArtWallView::albumsLanded);
    connect(m_grid, &QAbstractItemView::clicked, this,
        [this](const QModelIndex& index) { selectAlbum(index.data(AlbumWallListModel::keyRole).toString()); });
    connect(m_grid, &QAbstractItemView::activated, this,
        [this](const QModelIndex& index) { selectAlbum(index.data(AlbumWallListModel::keyRole).toString()); });
    connect(m_detail, &AlbumWallDetailPane::playRequested, this, &AlbumArtWallView::playSelectedAlbum);
    connect(m_model, &VeskAlbumArtWallModel::albumOrdered, this, [this](const QString& key) {
        // The order may arrive after the user has moved on to another album; it then concerns
        // nothing on screen.
        if (m_selectedAlbum != key)
            return;
        // The tracks are listed in their new order before a waiting play request is carried out.
        refreshDetail();
        if (m_playWhenOrdered == key)
            playSelectedAlbum();
    });
    // A new artwork revision gives every tile a new key: the covers on
    // screen load again.
    connect(&state, &AppState::libraryArtworkRevisionChanged, this, [this] {
        m_grid->withdrawAllTiles();
        m_grid->viewport()->update();
        refreshDetail();
    });
    refreshDetail();
}

// The tiles are withdrawn here because the child widgets are deleted only by the base class
// destructor, after this class's own members are gone.
AlbumArtWallView::~AlbumArtWallView()
{
    m_grid->withdrawAllTiles();
}

void AlbumArtWallView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // m_visible pairs each wallDidAppear with one wallDidDisappear. Restoring a minimized window
    // sends a show event too, and must not start the model a second time.
    if (!m_visible) {
        m_visible = true;
        m_model->wallDidAppear();
    }
}

void AlbumArtWallView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimized window still counts as open.
    if (event->spontaneous() || !m_visible)
        return;
    m_visible = false;
    // Cleared here as well, since selectAlbum returns early when nothing is selected and would
    // leave the request standing.
    m_playWhenOrdered.reset();
    selectAlbum(std::nullopt);
    m_grid->withdrawAllTiles();
    m_model->wallDidDisappear();
}

// Choosing another album, or none, drops a play request waiting for the former one. Choosing the
// same album again returns early and keeps the request.
void AlbumArtWallView::selectAlbum(const std::optional<QString>& key)
{
    if (m_selectedAlbum == key)
        return;
    m_selectedAlbum = key;
    m_playWhenOrdered.reset();
    refreshDetail();
}

// The choice is held by key, not by row, so it survives a regrouping that moves the album. It is
// dropped when the new list lacks the key, for instance because a search leaves the album out.
void AlbumArtWallView::albumsLanded()
{
    if (m_selectedAlbum) {
        bool stillShown = false;
        for (const VeskAlbumWallAlbum& album : m_model->albums())
            stillShown = stillShown || album.key == *m_selectedAlbum;
        if (!stillShown)
            m_selectedAlbum.reset();
    }
    refreshDetail();
}

void AlbumArtWallView::refreshDetail()
{
    const VeskAlbumWallAlbum* shown = nullptr;
    int row = -1;
    // The result is not needed here: when the order arrives, albumOrdered runs this method again
    // for the selected album.
    if (m_selectedAlbum)
        m_model->orderAlbum(*m_selectedAlbum);
    if (m_selectedAlbum) {
        const QList<VeskAlbumWallAlbum>& albums = m_model->albums();
        for (qsizetype i = 0; i < albums.size() && !shown; ++i) {
            if (albums[i].key == *m_selectedAlbum) {
                // Points into the model's own list, so it is used only within this call and never
                // kept.
                shown = &albums[i];
                row = int(i);
            }
        }
    }
    if (shown) {
        m_detail->showAlbum(*shown, m_model->tagNumbers());
        m_detailStack->setCurrentWidget(m_detail);
        // The row is an index into the model's albums, so m_albums must list them in the same
        // order. Setting the current index emits neither clicked nor activated, and so does not
        // call selectAlbum again.
        m_grid->setCurrentIndex(m_albums->index(row));
    } else {
        m_detail->clear();
        m_detailStack->setCurrentWidget(m_empty);
        m_grid->clearSelection();
    }
}

void AlbumArtWallView::playSelectedAlbum()
{
    if (!m_selectedAlbum)
        return;
    // True means the order is still to come: the key is remembered and the albumOrdered handler
    // calls this method again. False means the album can be played now.
    if (m_model->orderAlbum(*m_selectedAlbum)) {
        m_playWhenOrdered = m_selectedAlbum;
        return;
    }
    m_playWhenOrdered.reset();
    // Looked up by key at the moment of playing, so the records are the current ones; if the album
    // is no longer listed, nothing plays.
    for (const VeskAlbumWallAlbum& album : m_model->albums()) {
        if (album.key == *m_selectedAlbum) {
            m_state.queueIntake().openLibrarySelection(album.records, true, true);
            return;
        }
    }
}

} // namespace vesk

#include "moc_AlbumArtWallView.cpp"
