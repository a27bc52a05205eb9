#include "ui/library/LibrarySidebarModel.h"

#include "ui/library/LibraryTrackTableModel.h"

namespace vesk {

LibrarySidebarModel::LibrarySidebarModel(QObject* parent)
    : QAbstractListModel(parent)
{
    setSummary({}, 0);
}

void LibrarySidebarModel::setSummary(const LibrarySidebarSummary& summary, qint64 recordCount)
{
    beginResetModel();
    m_rows.clear();
    m_rows.append({QStringLiteral("Library"), true});
    m_rows.append({QStringLiteral("All Songs"), false, PlayerSymbol::musicNoteList, recordCount, 0, {},
        LibrarySidebarSelection::allSongs()});
    m_rows.append({QStringLiteral("Recently Added"), false, PlayerSymbol::clock, recordCount, 0, {},
        LibrarySidebarSelection::recentlyAdded()});
    m_rows.append({QStringLiteral("Most Played"), false, PlayerSymbol::chartBar, summary.mostPlayedCount, 0, {},
        LibrarySidebarSelection::mostPlayed()});
    m_rows.append({QStringLiteral("Favorites"), false, PlayerSymbol::starFill, summary.favoriteCount, 0, {},
        LibrarySidebarSelection::favorites()});
    if (!summary.fileFolders.isEmpty()) {
        m_rows.append({QStringLiteral("File Locations"), true});
        for (const LibraryFileFolderEntry& entry : summary.fileFolders) {
            m_rows.append({entry.name, false, entry.directCount > 0 ? PlayerSymbol::folderFill : PlayerSymbol::folder,
                entry.totalCount, entry.depth, entry.path, LibrarySidebarSelection::fileFolder(entry.path)});
        }
    }
    m_rows.append({QStringLiteral("Playlists"), true});
    endResetModel();
}

int LibrarySidebarModel::rowOf(const LibrarySidebarSelection& selection) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).selection == selection)
            return i;
    }
    return -1;
}

int LibrarySidebarModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LibrarySidebarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return row.title;
    case IsHeaderRole: return row.isHeader;
    case CountRole: return row.count;
    case DepthRole: return row.depth;
    case SymbolRole: return int(row.symbol);
    case Qt::ToolTipRole: return row.toolTip.isEmpty() ? QVariant() : QVariant(plainToolTip(row.toolTip));
    case Qt::AccessibleTextRole:
        return row.isHeader ? row.title : QStringLiteral("%1, %2").arg(row.title).arg(row.count);
    default: return {};
    }
}

Qt::ItemFlags LibrarySidebarModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return m_rows.at(index.row()).isHeader ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace vesk
