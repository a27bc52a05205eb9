/*
 * Filters stations by search text, finds the station or result that a set of ids stands for, and
 * combines the visible part of a selection with the hidden part. The functions keep no state and
 * return new values, leaving their arguments unchanged.
 */
#include "ui/radio/SavedStationSelection.h"

namespace vesk::SavedStationSelection {

// Expects q already trimmed, as filtered passes it; spaces around it would have to match as well.
bool matches(const InternetRadioStation& station, const QString& q)
{
    const auto has = [&q](const QString& text) { return text.contains(q, Qt::CaseInsensitive); };
    if (has(station.name) || has(station.country) || has(station.codec))
        return true;
    for (const QString& tag : station.tags) {
        if (has(tag))
            return true;
    }
    return false;
}

QList<InternetRadioStation> filtered(const QList<InternetRadioStation>& stations, const QString& search)
{
    // Only the ends are trimmed: " new wave " looks for "new wave" with its inner space.
    const QString q = search.trimmed();
    if (q.isEmpty())
        return stations;
    QList<InternetRadioStation> shown;
    for (const InternetRadioStation& station : stations) {
        if (matches(station, q))
            shown.append(station);
    }
    return shown;
}

std::optional<InternetRadioStation> firstInStoreOrder(
    const QList<InternetRadioStation>& stations, const QSet<QUuid>& ids)
{
    // The list is walked, not the set, because a QSet has no dependable order.
    for (const InternetRadioStation& station : stations) {
        if (ids.contains(station.id))
            return station;
    }
    return std::nullopt;
}

std::optional<RadioDirectoryResult> firstResult(const QList<RadioDirectoryResult>& results, const QSet<QString>& ids)
{
    for (const RadioDirectoryResult& result : results) {
        if (ids.contains(result.id))
            return result;
    }
    return std::nullopt;
}

QSet<QUuid> shownSelected(const QList<InternetRadioStation>& shown, const QSet<QUuid>& selected)
{
    QSet<QUuid> ids;
    for (const InternetRadioStation& station : shown) {
        if (selected.contains(station.id))
            ids.insert(station.id);
    }
    return ids;
}

QSet<QUuid> withShownSelection(
    const QSet<QUuid>& selected, const QList<InternetRadioStation>& shown, const QSet<QUuid>& shownSelected)
{
    // Drops the shown ids, then adds back those now selected. With A and B selected, B and C shown
    // and C picked, removing B and C leaves A, and the result is A and C.
    QSet<QUuid> result = selected;
    for (const InternetRadioStation& station : shown)
        result.remove(station.id);
    return result.unite(shownSelected);
}

} // namespace vesk::SavedStationSelection
