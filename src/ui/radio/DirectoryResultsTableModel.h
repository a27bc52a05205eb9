#pragma once

#include "radio/RadioDirectoryResult.h"

#include <QAbstractTableModel>
#include <QList>

namespace vesk {

// The directory's answer, one row per result in its order: the name over
// the stream address, the country, the codec and bitrate, the votes, the
// first genres.
class DirectoryResultsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { stationColumn, countryColumn, qualityColumn, votesColumn, genresColumn, columnTotal };

    using QAbstractTableModel::QAbstractTableModel;

    void setResults(const QList<RadioDirectoryResult>& results);
    const QList<RadioDirectoryResult>& results() const { return m_results; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<RadioDirectoryResult> m_results;
};

} // namespace vesk
