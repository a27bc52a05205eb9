/*
 * Presents the directory's results to a table view, read from the list last given to setResults().
 * Each cell is made on request: data() picks the station's field by column and leaves the wording
 * of country, votes, genres and address to RadioStationTexts. The stream address has no column of
 * its own but comes with the station column, under a separate role and in the tooltip.
 */
#include "ui/radio/DirectoryResultsTableModel.h"

#include "ui/radio/RadioStationTexts.h"
#include "ui/radio/RadioTableRoles.h"

#include "ui/common/PlainToolTip.h"

namespace vesk {

void DirectoryResultsTableModel::setResults(const QList<RadioDirectoryResult>& results)
{
    // The list must change between the two reset calls, which tell views to drop their old indexes
    // and count the rows again.
    beginResetModel();
    m_results = results;
    endResetModel();
}

int DirectoryResultsTableModel::rowCount(const QModelIndex& parent) const
{
    // Results have no child rows, so a valid parent counts none.
    return parent.isValid() ? 0 : int(m_results.size());
}

int DirectoryResultsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columnTotal);
}

QVariant DirectoryResultsTableModel::data(const QModelIndex& index, int role) const
{
    // An index kept from a longer list may point past the end: row 7 of a list now 3 long gives an
    // empty value.
    if (!index.isValid() || index.row() >= m_results.size())
        return {};
    const RadioDirectoryResult& result = m_results.at(index.row());
    const InternetRadioStation& station = result.station;
    // The id is answered before the column is looked at, so any cell of a row gives it.
    if (role == RadioTableRoles::id)
        return result.id;
    const auto column = Column(index.column());
    if (role == Qt::DisplayRole) {
        switch (column) {
        case stationColumn:
            return station.name;
        case countryColumn:
            return RadioStationTexts::countryCell(station.country);
        case qualityColumn:
            return station.detailText();
        case votesColumn:
            return RadioStationTexts::votes(result.votes);
        case genresColumn:
            return RadioStationTexts::genresCell(station.tags);
        default:
            return {};
        }
    }
    if (role == RadioTableRoles::address && column == stationColumn)
        return RadioStationTexts::addressText(station.streamURL);
    if (role == Qt::ToolTipRole && column == stationColumn)
        return plainToolTip(station.name + QLatin1Char('\n') + RadioStationTexts::addressText(station.streamURL));
    return {};
}

QVariant DirectoryResultsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (Column(section)) {
    case stationColumn:
        return QStringLiteral("Station");
    case countryColumn:
        return QStringLiteral("Country");
    case qualityColumn:
        return QStringLiteral("Quality");
    case votesColumn:
        return QStringLiteral("Votes");
    case genresColumn:
        return QStringLiteral("Genres");
    default:
        return QString();
    }
}

} // namespace vesk

#include "moc_DirectoryResultsTableModel.cpp"
