#pragma once

#include "ui/suite/LibraryTrackSelection.h"

#include <QAbstractListModel>
#include <QStringList>

namespace vesk {

class MusicLibraryStore;

// Every library record in the store's order, unfiltered and unsorted, as
// the Tags & Art tab lists them: the title over "artist — album", and
// whether the record is picked.
class LibraryTrackListModel : public QAbstractListModel {
    Q_OBJECT
public:
    LibraryTrackListModel(MusicLibraryStore& library, const LibraryTrackSelection& selection, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The record ids in library order.
    QStringList ids() const;
    // Redraws the rows after the selection changed.
    void selectionChanged();

private:
    MusicLibraryStore& m_library;
    const LibraryTrackSelection& m_selection;
};

// "artist — album", leaving out the empty ones.
QString artistAndAlbum(const QString& artist, const QString& album);

} // namespace vesk
