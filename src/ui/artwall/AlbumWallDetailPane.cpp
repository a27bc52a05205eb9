/*
 * Shows one album: cover, title, artist, play button and a track list of three columns. showAlbum
 * fills the texts and rows and asks m_tile for the cover; an image that arrives later reaches
 * m_cover through imageChanged. The pane plays nothing itself but passes the button's click on as
 * playRequested, which leaves the choice of what to play to its owner.
 */
#include "ui/artwall/AlbumWallDetailPane.h"

#include "ui/artwall/VeskLibraryArtworkTile.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/RoundedArtwork.h"
#include "ui/common/SecondaryText.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {
constexpr double kCoverCornerRadius = 10;
constexpr double kCoverPlaceholderPx = 42;
constexpr int kPaddingPx = 14;
constexpr int kSpacingPx = 10;
} // namespace

QString AlbumWallDetailPane::trackNumberText(
    const LibraryTrackRecord& record, const LibraryAlbumPlayOrder::TagTrackNumbers& tags)
{
    // Pads to two digits with a zero: 7 becomes "07", 12 stays "12", and 103 keeps all three
    // digits.
    return QStringLiteral("%1").arg(LibraryAlbumPlayOrder::playNumber(record, tags), 2, 10, QLatin1Char('0'));
}

AlbumWallDetailPane::AlbumWallDetailPane(
    const LibraryArtworkSource& source, VeskAlbumArtWallImageCache& cache, QWidget* parent)
    : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPaddingPx, kPaddingPx, kPaddingPx, kPaddingPx);
    stack->setSpacing(kSpacingPx);
    m_cover = new RoundedArtworkView(kCoverPx, kCoverCornerRadius, kCoverPlaceholderPx, this);
    m_tile = new VeskLibraryArtworkTile(source, cache, this);
    m_title = new QLabel(this);
    // Titles and artists are data from the library; as plain text, a name containing something
    // like <b> appears literally instead of being read as markup.
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = shellFont(ShellTextStyle::title, font());
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_artist = new QLabel(this);
    m_artist->setTextFormat(Qt::PlainText);
    showAsSecondaryText(m_artist);
    m_play = new QPushButton(QStringLiteral("Play Album"), this);
    m_tracks = new QTreeWidget(this);
    m_tracks->setColumnCount(3);
    m_tracks->setHeaderHidden(true);
    m_tracks->setRootIsDecorated(false);
    m_tracks->setUniformRowHeights(true);
    m_tracks->setSelectionMode(QAbstractItemView::NoSelection);
    // Off so that the format column stays as narrow as its contents; the title column takes the
    // remaining width instead.
    m_tracks->header()->setStretchLastSection(false);
    m_tracks->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tracks->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_tracks->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    stack->addWidget(m_cover, 0, Qt::AlignLeft);
    stack->addWidget(m_title);
    stack->addWidget(m_artist);
    stack->addWidget(m_play, 0, Qt::AlignLeft);
    stack->addWidget(m_tracks, 1);

    connect(m_tile, &VeskLibraryArtworkTile::imageChanged, this, [this] { m_cover->setImage(m_tile->image()); });
    connect(m_play, &QPushButton::clicked, this, &AlbumWallDetailPane::playRequested);
}

void AlbumWallDetailPane::showAlbum(const VeskAlbumWallAlbum& album, const LibraryAlbumPlayOrder::TagTrackNumbers& tags)
{
    m_title->setText(album.album);
    m_artist->setText(album.artist);
    // The method may run again for the album already shown, for example when its order arrives, so
    // the old rows go first.
    m_tracks->clear();
    const QColor secondary = secondaryTextColor(palette());
    const QFont caption = shellFont(ShellTextStyle::caption, font());
    for (const LibraryTrackRecord& record : album.records) {
        // Giving the tree as parent appends the row and makes the tree its owner, so clear() also
        // deletes it.
        auto* row = new QTreeWidgetItem(m_tracks, {trackNumberText(record, tags), record.title, record.fileFormat});
        row->setForeground(0, secondary);
        row->setFont(2, caption);
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    // front() needs at least one record, so an album without records must not be passed in.
    m_tile->show(album.records.front(), VeskLibraryArtworkTile::kDetailPixelSize);
    // Takes whatever the tile holds right now, so that the cover does not depend on a later
    // imageChanged.
    m_cover->setImage(m_tile->image());
}

// Title and artist keep their text; the wall view switches to its empty prompt right after this
// call.
void AlbumWallDetailPane::clear()
{
    m_tile->disappear();
    m_cover->setImage({});
    m_tracks->clear();
}

} // namespace vesk

#include "moc_AlbumWallDetailPane.cpp"
