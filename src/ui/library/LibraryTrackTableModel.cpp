/*
 * Serves a view of records as a table and takes over a new view in one of four ways: a reset,
 * changed rows, a single move, or removed runs of rows. The caller hands over the complete new
 * view each time, together with what differs from the old one. Moves and removals check that
 * description against the row counts and fall back to a reset when it doesn't fit. Dragged rows
 * leave as record ids.
 */
#include "ui/library/LibraryTrackTableModel.h"

#include "ui/library/LibraryTrackDragPayload.h"

#include "ui/common/PlainToolTip.h"

#include <QMimeData>

#include <algorithm>
#include <functional>

#include "ui/library/LibraryWindowTexts.h"

namespace vesk {

LibraryTrackTableModel::LibraryTrackTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void LibraryTrackTableModel::setRecords(LibraryTrackRecordView records)
{
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

// Needs a view with as many rows as before, since no insertion or removal is signalled. Row
// numbers out of range are passed over.
void LibraryTrackTableModel::takeEditedRecords(LibraryTrackRecordView records, const QList<int>& rows)
{
    m_records = std::move(records);
    for (const int row : rows) {
        if (row >= 0 && row < m_records.size())
            Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1));
    }
}

// Moving row 2 to 5 gives Qt the destination 6, while moving row 5 to 2 gives it 2.
void LibraryTrackTableModel::moveRecord(LibraryTrackRecordView records, int from, int to)
{
    // Qt refuses a move of a row onto its own place, and a view of another length can't come from
    // one move, so these cases reset.
    if (from == to || from < 0 || to < 0 || from >= m_records.size() || to >= m_records.size()
        || records.size() != m_records.size()) {
        setRecords(std::move(records));
        return;
    }
    // A move down names the row it goes before.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_records = std::move(records);
    endMoveRows();
}

void LibraryTrackTableModel::removeRecords(LibraryTrackRecordView records, const QList<int>& rows)
{
    // Each run of rows is taken out on its own, the last first; past a few
    // runs the rows are laid out anew at once.
    constexpr int kMostRemovedRuns = 64;
    // Rows 2, 3, 4, 8 become the runs (2, 4) and (8, 8).
    QList<std::pair<int, int>> runs;
    for (const int row : rows) {
        if (!runs.isEmpty() && runs.last().second + 1 == row)
            runs.last().second = row;
        else
            runs.append({row, row});
    }
    // The search for a neighbour that isn't greater rejects unsorted and duplicate rows. With the
    // order proven, checking the first and last row bounds all those between.
    const bool valid = !rows.isEmpty() && rows.first() >= 0 && rows.last() < m_records.size()
        && std::adjacent_find(rows.cbegin(), rows.cend(), std::greater_equal<int>()) == rows.cend();
    if (!valid || runs.size() > kMostRemovedRuns || records.size() != m_records.size() - rows.size()) {
        setRecords(std::move(records));
        return;
    }
    // The steps in between are views over the old record list with fewer and fewer positions,
    // because the new view has the right number of rows only after the last run is gone.
    const LibraryRecordList before = m_records.records();
    QList<qint64> positions = m_records.positions();
    // Taking runs from the back leaves the row numbers of those still to come unchanged.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        positions.remove(run->first, run->second - run->first + 1);
        // The view must shrink between the begin and end calls, so that rowCount answers with the
        // new size when views react to the removal.
        m_records = LibraryTrackRecordView(before, positions);
        endRemoveRows();
    }
    // The row count already matches, so the new view slips in without a signal; its records must
    // be the remaining ones in the same order.
    m_records = std::move(records);
}

int LibraryTrackTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int LibraryTrackTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant LibraryTrackTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const LibraryTrackRecord& record = m_records.at(index.row());
    switch (role) {
    case TrackIDRole: return record.id;
    case PathRole: return record.path;
    case Qt::DisplayRole:
        switch (index.column()) {
        case titleColumn: return record.title;
        case artistColumn: return LibraryWindowTexts::orDash(record.artist);
        case albumColumn: return LibraryWindowTexts::orDash(record.album);
        case ratingColumn: return LibraryWindowTexts::starText(record.rating);
        case playsColumn: return QString::number(record.playCount);
        case formatColumn: return LibraryWindowTexts::orDash(record.fileFormat);
        }
        return {};
    case Qt::AccessibleTextRole:
        // Stars get a spoken text of their own; the other columns read out what they show.
        if (index.column() == ratingColumn)
            return LibraryWindowTexts::starAccessibleText(record.rating);
        return data(index, Qt::DisplayRole);
    case Qt::ToolTipRole:
        if (index.column() == titleColumn)
            return plainToolTip(record.path);
        return {};
    case Qt::TextAlignmentRole: return int(Qt::AlignLeading | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant LibraryTrackTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case titleColumn: return QStringLiteral("Title");
    case artistColumn: return QStringLiteral("Artist");
    case albumColumn: return QStringLiteral("Album");
    case ratingColumn: return QStringLiteral("Rating");
    case playsColumn: return QStringLiteral("Plays");
    case formatColumn: return QStringLiteral("Format");
    }
    return {};
}

Qt::ItemFlags LibraryTrackTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList LibraryTrackTableModel::mimeTypes() const
{
    return {LibraryTrackDragPayload::kMimeType};
}

QMimeData* LibraryTrackTableModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.row() < m_records.size())
            rows.append(index.row());
    }
    // Indexes come one per cell, so a row selected across six columns appears six times. Sorting
    // and dropping duplicates leaves each row once, in display order whatever the order of
    // selection: 4, 4, 1 becomes 1, 4.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    LibraryTrackDragPayload payload;
    for (const int row : rows)
        payload.trackIDs.append(m_records.at(row).id);
    auto* data = new QMimeData;
    data->setData(LibraryTrackDragPayload::kMimeType, payload.encoded());
    return data;
}

} // namespace vesk

#include "moc_LibraryTrackTableModel.cpp"
