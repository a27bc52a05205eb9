/*
 * Keeps two source lists, the summary rows and the playlist rows, and shows them joined as one
 * flat list. Either setter replaces its own source and calls rebuild, which brings the shown rows
 * up to date in one of three ways: changes in place, signals for single rows, or a full reset. Row
 * keys tie old rows to new ones. The rename and drop-target marks are kept as keys too, not row
 * numbers, so they outlast a rebuild that moves their row.
 */
#include "ui/library/LibrarySidebarModel.h"

#include "ui/library/LibraryTrackTableModel.h"

#include "ui/common/PlainToolTip.h"

#include <QSet>

#include <algorithm>

#include <utility>

namespace vesk {

LibrarySidebarModel::LibrarySidebarModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // Gives the model its fixed headers and lists from the start, with counts of zero.
    setSummary({}, 0);
}

void LibrarySidebarModel::setSummary(const LibrarySidebarSummary& summary, qint64 recordCount)
{
    const auto header = [](const QString& title) {
        Row row;
        row.title = title;
        row.isHeader = true;
        return row;
    };
    const auto item = [](const QString& title, PlayerSymbol symbol, qint64 count, LibrarySidebarSelection selection) {
        Row row;
        row.title = title;
        row.symbol = symbol;
        row.count = count;
        row.selection = std::move(selection);
        return row;
    };
    QList<Row> rows;
    rows.append(header(QStringLiteral("Library")));
    rows.append(item(QStringLiteral("All Songs"), PlayerSymbol::musicNoteList, recordCount,
        LibrarySidebarSelection::allSongs()));
    rows.append(item(QStringLiteral("Recently Added"), PlayerSymbol::clock, recordCount,
        LibrarySidebarSelection::recentlyAdded()));
    rows.append(item(QStringLiteral("Most Played"), PlayerSymbol::chartBar, summary.mostPlayedCount,
        LibrarySidebarSelection::mostPlayed()));
    rows.append(item(QStringLiteral("Favorites"), PlayerSymbol::starFill, summary.favoriteCount,
        LibrarySidebarSelection::favorites()));
    if (!summary.fileFolders.isEmpty()) {
        rows.append(header(QStringLiteral("File Locations")));
        for (const LibraryFileFolderEntry& entry : summary.fileFolders) {
            // The symbol goes by directCount and the number by totalCount: a folder with 0 direct
            // and 5 in total shows the plain symbol beside a 5.
            Row row = item(entry.name, entry.directCount > 0 ? PlayerSymbol::folderFill : PlayerSymbol::folder,
                entry.totalCount, LibrarySidebarSelection::fileFolder(entry.path));
            row.depth = entry.depth;
            row.toolTip = entry.path;
            rows.append(std::move(row));
        }
    }
    rows.append(header(QStringLiteral("Playlists")));
    // Prefixes keep a header, a folder and a library list apart even if their texts match, and
    // folders use the path because two of them may share a name. Every non-header row must carry a
    // selection by now, as it is dereferenced without a check.
    for (Row& row : rows) {
        if (row.isHeader)
            row.key = QStringLiteral("header-") + row.title;
        else if (row.selection->kind == LibrarySidebarSelection::Kind::fileFolder)
            row.key = QStringLiteral("file-") + row.selection->path;
        else
            row.key = QStringLiteral("library-") + row.title;
    }
    m_summaryRows = std::move(rows);
    rebuild();
}

void LibrarySidebarModel::setPlaylistRows(QList<Row> rows)
{
    m_playlistRows = std::move(rows);
    rebuild();
}

void LibrarySidebarModel::rebuild()
{
    QList<Row> fresh = m_summaryRows;
    fresh.append(m_playlistRows);
    // Tested first, so while the flag is set no rebuild resets the model, even when the rows
    // differ completely.
    if (m_keepsRowsInPlace) {
        changeInPlace(fresh);
        return;
    }
    // The same rows with other counts (a play, a count worked out aside):
    // only the rows that show something else change, so that a list of
    // thousands of folders and playlists is not laid out again.
    const bool sameRows = fresh.size() == m_rows.size()
        && std::equal(fresh.cbegin(), fresh.cend(), m_rows.cbegin(),
            [](const Row& a, const Row& b) { return a.key == b.key && a.isHeader == b.isHeader; });
    if (sameRows) {
        for (int i = 0; i < fresh.size(); ++i) {
            const Row& a = fresh.at(i);
            const Row& b = m_rows.at(i);
            // Key and isHeader are missing here because sameRows has already found them equal.
            const bool shownAlike = a.title == b.title && a.count == b.count && a.hasCount == b.hasCount
                && a.symbol == b.symbol && a.depth == b.depth && a.indentPerLevel == b.indentPerLevel
                && a.toolTip == b.toolTip && a.selection == b.selection;
            m_rows[i] = a;
            if (!shownAlike)
                Q_EMIT dataChanged(index(i), index(i));
        }
        return;
    }
    beginResetModel();
    m_rows = std::move(fresh);
    endResetModel();
}

// Turns m_rows into the fresh list by removals, then by moves and insertions from the top down.
// After step i, rows 0 to i match the fresh ones, so a search need only look further down. From A
// B C to C A D: B is removed, C moves to 0, A already stands at 1, and D is inserted at 2. Keys
// must be unique within a list for this to work.
void LibrarySidebarModel::changeInPlace(const QList<Row>& fresh)
{
    QSet<QString> freshKeys;
    for (const Row& row : fresh)
        freshKeys.insert(row.key);
    // Going backwards, a removal doesn't shift the rows still to be checked.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (freshKeys.contains(m_rows.at(i).key))
            continue;
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    for (int i = 0; i < fresh.size(); ++i) {
        if (i < m_rows.size() && m_rows.at(i).key == fresh.at(i).key) {
            m_rows[i] = fresh.at(i);
            continue;
        }
        int from = -1;
        for (int j = i + 1; j < m_rows.size(); ++j) {
            if (m_rows.at(j).key == fresh.at(i).key) {
                from = j;
                break;
            }
        }
        if (from >= 0) {
            // Rows only move up here, so i can be given to Qt as it is; a move down would need the
            // row after the target.
            beginMoveRows({}, from, from, {}, i);
            m_rows.move(from, i);
            endMoveRows();
            m_rows[i] = fresh.at(i);
        } else {
            beginInsertRows({}, i, i);
            m_rows.insert(i, fresh.at(i));
            endInsertRows();
        }
    }
    // Rows overwritten in the loop sent no signal of their own, so one signal covers the whole
    // list once its order is settled.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int LibrarySidebarModel::rowOfKey(const QString& key) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).key == key)
            return i;
    }
    return -1;
}

// A key that no row has is passed over, so a mark may name a row that is gone.
void LibrarySidebarModel::emitRowChanged(const QString& key)
{
    const int row = rowOfKey(key);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row));
}

void LibrarySidebarModel::setRenamingKey(const QString& key)
{
    // The new key is stored before the signals go out, because views ask for the role while
    // handling them. Both the row losing the mark and the one gaining it repaint.
    const QString before = std::exchange(m_renamingKey, key);
    emitRowChanged(before);
    emitRowChanged(key);
}

void LibrarySidebarModel::setDropTargetKey(const QString& key)
{
    // Naming the same target again costs no search and no repaint.
    if (key == m_dropTargetKey)
        return;
    const QString before = std::exchange(m_dropTargetKey, key);
    emitRowChanged(before);
    emitRowChanged(key);
}

int LibrarySidebarModel::rowOf(const LibrarySidebarSelection& selection) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        // A header's selection is an empty optional, which equals no value, so headers are never
        // found.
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
    case CountRole: return row.hasCount ? QVariant(row.count) : QVariant();
    case DepthRole: return row.depth;
    case SymbolRole: return int(row.symbol);
    // Without the empty check, a row that has no key would match a mark that isn't set.
    case IsRenamingRole: return !row.key.isEmpty() && row.key == m_renamingKey;
    case IndentRole: return row.depth * row.indentPerLevel;
    case IsDropTargetRole: return !row.key.isEmpty() && row.key == m_dropTargetKey;
    case Qt::ToolTipRole: return row.toolTip.isEmpty() ? QVariant() : QVariant(plainToolTip(row.toolTip));
    case Qt::AccessibleTextRole:
        return row.isHeader || !row.hasCount ? row.title : QStringLiteral("%1, %2").arg(row.title).arg(row.count);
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

#include "moc_LibrarySidebarModel.cpp"
