/*
 * Keeps its own copy of the station list and answers the view's questions about cells from it. The
 * rows change only as a whole, through setStations(), and data() finds the station by row before
 * it chooses a value by role and column. Custom roles carry what plain text cannot: the row's id,
 * the stream address and the favourite flag.
 */
#include "ui/radio/SavedStationsTableModel.h"

#include "ui/radio/RadioStationTexts.h"
#include "ui/radio/RadioTableRoles.h"

#include "ui/common/PlainToolTip.h"

namespace vesk {

// The list has to change between the two reset calls, so that views drop their old indexes. They
// lose their selection with them, and the caller has to restore it.
void SavedStationsTableModel::setStations(const QList<InternetRadioStation>& stations)
{
    beginResetModel();
    m_stations = stations;
    endResetModel();
}

int SavedStationsTableModel::rowOf(const QUuid& id) const
{
    for (int row = 0; row < m_stations.size(); ++row) {
        if (m_stations.at(row).id == id)
            return row;
    }
    return -1;
}

int SavedStationsTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_stations.size());
}

int SavedStationsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columnTotal);
}

QVariant SavedStationsTableModel::data(const QModelIndex& index, int role) const
{
    // Guards against an index whose row lies past the end of a shorter list.
    if (!index.isValid() || index.row() >= m_stations.size())
        return {};
    const InternetRadioStation& station = m_stations.at(index.row());
    // Answered for every column, so a row can be identified from any of its cells.
    if (role == RadioTableRoles::id)
        return station.id;
    const auto column = Column(index.column());
    if (role == Qt::DisplayRole) {
        switch (column) {
        case presetColumn:
            return RadioStationTexts::presetCell(station);
        case stationColumn:
            return station.name;
        case countryColumn:
            return RadioStationTexts::countryCell(station.country);
        case qualityColumn:
            return station.detailText();
        case genresColumn:
            return RadioStationTexts::genresCell(station.tags);
        // The favourite column has no text; its state goes out through the favorite role below.
        default:
            return {};
        }
    }
    if (role == RadioTableRoles::address && column == stationColumn)
        return RadioStationTexts::addressText(station.streamURL);
    if (role == RadioTableRoles::favorite && column == favoriteColumn)
        return station.isFavorite;
    if (role == Qt::ToolTipRole) {
        if (column == favoriteColumn)
            return station.isFavorite ? QStringLiteral("Remove from favorites") : QStringLiteral("Add to favorites");
        // Columns without a tip fall through to the empty value at the end.
        if (column == stationColumn)
            return plainToolTip(
                station.name + QLatin1Char('\n') + RadioStationTexts::addressText(station.streamURL));
    }
    if (role == Qt::TextAlignmentRole && column == presetColumn)
        return QVariant::fromValue(Qt::AlignCenter);
    return {};
}

QVariant SavedStationsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (Column(section)) {
    case presetColumn:
        return QStringLiteral("Preset");
    case stationColumn:
        return QStringLiteral("Station");
    case countryColumn:
        return QStringLiteral("Country");
    case qualityColumn:
        return QStringLiteral("Quality");
    case genresColumn:
        return QStringLiteral("Genres");
    default:
        return QString();
    }
}

} // namespace vesk

#include "moc_SavedStationsTableModel.cpp"
