#include "ui/library/LibraryTrackTableModel.h"

#include "ui/library/LibraryTrackDragPayload.h"

#include "ui/common/PlainToolTip.h"

#include <QMimeData>

#include <algorithm>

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

void LibraryTrackTableModel::takeEditedRecords(LibraryTrackRecordView records, const QList<int>& rows)
{
    m_records = std::move(records);
    for (const int row : rows) {
        if (row >= 0 && row < m_records.size())
            Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1));
    }
}

void LibraryTrackTableModel::moveRecord(LibraryTrackRecordView records, int from, int to)
{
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
