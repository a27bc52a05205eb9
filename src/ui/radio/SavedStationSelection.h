#pragma once

#include "radio/InternetRadioStation.h"
#include "radio/RadioDirectoryResult.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// The rules of the saved-station list: what the search shows and which
// station an action on a set of rows means.
namespace SavedStationSelection {

// The stations whose name, country, codec or one of whose tags contains
// `search` (trimmed; letter case ignored, accents counting), in store order;
// every station for a blank search. The stream address, the homepage and
// the bitrate are not searched.
QList<InternetRadioStation> filtered(const QList<InternetRadioStation>& stations, const QString& search);
bool matches(const InternetRadioStation& station, const QString& trimmedSearch);

// The first station of `stations` (store order, not the shown order) whose
// id is in `ids`.
std::optional<InternetRadioStation> firstInStoreOrder(
    const QList<InternetRadioStation>& stations, const QSet<QUuid>& ids);
// The first result, in result order, whose id is in `ids`.
std::optional<RadioDirectoryResult> firstResult(const QList<RadioDirectoryResult>& results, const QSet<QString>& ids);

// The selected ids of the stations that are shown. What the user removes:
// a station the search hides stays, and stays selected.
QSet<QUuid> shownSelected(const QList<InternetRadioStation>& shown, const QSet<QUuid>& selected);
// The selection after the user selected `shownSelected` among `shown`: the
// ids of hidden stations are kept.
QSet<QUuid> withShownSelection(
    const QSet<QUuid>& selected, const QList<InternetRadioStation>& shown, const QSet<QUuid>& shownSelected);

} // namespace SavedStationSelection

} // namespace vesk
