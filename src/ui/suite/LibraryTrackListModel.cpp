/*
 * Presents the library store's records as a flat list, reading them from the store on each call
 * instead of keeping a copy. Row n is the store's n-th track, and the picked state is looked up by
 * record id in a selection held by reference. The store announces its changes by signal, but the
 * selection has none, so whoever alters it must call selectionChanged. Store and selection must
 * both outlive the model.
 */
#include "ui/suite/LibraryTrackListModel.h"

#include "ui/common/ListRowDelegate.h"

#include "library/MusicLibraryStore.h"

namespace vesk {

LibraryTrackListModel::LibraryTrackListModel(
    MusicLibraryStore& library, const LibraryTrackSelection& selection, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library)
    , m_selection(selection)
{
    connect(&m_library, &MusicLibraryStore::tracksChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int LibraryTrackListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows in a flat list have no children.
    return parent.isValid() ? 0 : int(m_library.tracks().size());
}

QVariant LibraryTrackListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_library.tracks().size())
        return {};
    const LibraryTrackRecord& record = m_library.tracks().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return record.title;
    case ListRowDelegate::captionRole:
        return artistAndAlbum(record.artist, record.album);
    case ListRowDelegate::selectedRole:
        return m_selection.selected.contains(record.id);
    case Qt::AccessibleDescriptionRole:
        return m_selection.selected.contains(record.id) ? QStringLiteral("Selected") : QStringLiteral("Not selected");
    case Qt::UserRole:
        return record.id;
    default:
        return {};
    }
}

QStringList LibraryTrackListModel::ids() const
{
    QStringList ids;
    ids.reserve(m_library.tracks().size());
    for (const LibraryTrackRecord& record : m_library.tracks())
        ids.append(record.id);
    return ids;
}

void LibraryTrackListModel::selectionChanged()
{
    // An empty list has no first or last index to name in the signal.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {ListRowDelegate::selectedRole});
}

QString artistAndAlbum(const QString& artist, const QString& album)
{
    // Joining only the non-empty parts avoids a stray dash: an empty artist with album "Blue"
    // gives "Blue", and two empty values give an empty string.
    QStringList parts;
    for (const QString& part : {artist, album}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" \u2014 "));
}

} // namespace vesk

#include "moc_LibraryTrackListModel.cpp"
