#pragma once

#include "radio/InternetRadioStation.h"

#include <QAbstractTableModel>
#include <QList>
#include <QUuid>

namespace vesk {

// The saved stations the search shows, one row each in store order: the
// favourite button, the preset, the name over the stream address, the
// country, the codec and bitrate, the first genres.
class SavedStationsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { favoriteColumn, presetColumn, stationColumn, countryColumn, qualityColumn, genresColumn, columnTotal };

    using QAbstractTableModel::QAbstractTableModel;

    void setStations(const QList<InternetRadioStation>& stations);
    const QList<InternetRadioStation>& stations() const { return m_stations; }
    // The row of the station `id`; -1 when it is not shown.
    int rowOf(const QUuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<InternetRadioStation> m_stations;
};

} // namespace vesk
