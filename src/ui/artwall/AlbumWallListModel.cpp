/*
 * Presents the wall model's albums to item views without a copy of its own: each row reads
 * straight from the wall's current list. When the wall announces new albums the whole model
 * resets, which is also the grid's cue to drop its tiles. Pointers from album() hold only until
 * the wall's list next changes.
 */
#include "ui/artwall/AlbumWallListModel.h"

#include "ui/artwall/VeskAlbumArtWallModel.h"

namespace vesk {

QString AlbumWallListModel::titleText(const VeskAlbumWallAlbum& album)
{
    return album.album.isEmpty() ? QStringLiteral("Unknown Album") : album.album;
}

QString AlbumWallListModel::artistText(const VeskAlbumWallAlbum& album)
{
    return album.artist.isEmpty() ? QStringLiteral("Unknown Artist") : album.artist;
}

AlbumWallListModel::AlbumWallListModel(VeskAlbumArtWallModel& wall, QObject* parent)
    : QAbstractListModel(parent)
    , m_wall(wall)
{
    connect(&wall, &VeskAlbumArtWallModel::albumsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int AlbumWallListModel::rowCount(const QModelIndex& parent) const
{
    // Only the root has rows; an album has no children.
    return parent.isValid() ? 0 : int(m_wall.albums().size());
}

const VeskAlbumWallAlbum* AlbumWallListModel::album(int row) const
{
    const QList<VeskAlbumWallAlbum>& albums = m_wall.albums();
    return row >= 0 && row < albums.size() ? &albums[row] : nullptr;
}

QVariant AlbumWallListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which album() gives null and the view gets an empty value.
    const VeskAlbumWallAlbum* shown = album(index.row());
    if (!shown)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return titleText(*shown);
    case Qt::AccessibleTextRole:
        return titleText(*shown) + QStringLiteral(", ") + artistText(*shown);
    case keyRole:
        return shown->key;
    case artistRole:
        return artistText(*shown);
    default:
        return {};
    }
}

} // namespace vesk

#include "moc_AlbumWallListModel.cpp"
