#pragma once

#include "library/LibraryTrackRecordView.h"

#include <QAbstractTableModel>

namespace vesk {

// The library window's track list: one row per displayed record, in display
// order, six columns. Rows answer from the records handed over last, which
// share the library's list; a new list resets the model, records edited in
// place change their rows only. Columns never sort:
// the order is chosen in the window's View menu.
class LibraryTrackTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { titleColumn, artistColumn, albumColumn, ratingColumn, playsColumn, formatColumn, kColumnCount };
    enum Role { TrackIDRole = Qt::UserRole + 1, PathRole };

    explicit LibraryTrackTableModel(QObject* parent = nullptr);

    void setRecords(LibraryTrackRecordView records);
    // The same rows, with the records at `rows` changed: only those repaint,
    // and the rows' selection stays.
    void takeEditedRecords(LibraryTrackRecordView records, const QList<int>& rows);
    // The same rows but one, moved from `from` to `to`; its selection moves
    // with it.
    void moveRecord(LibraryTrackRecordView records, int from, int to);
    // The same rows less those at `rows` (ascending): the others keep their
    // selection, and the rows in sight stay in sight.
    void removeRecords(LibraryTrackRecordView records, const QList<int>& rows);
    const LibraryTrackRecordView& records() const { return m_records; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A drag of rows carries the ids of the dragged rows in row order.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    LibraryTrackRecordView m_records;
};

} // namespace vesk
