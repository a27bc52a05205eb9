// Up Next, which plays before the queue goes on in its own (or shuffle)
// order, and favourites, which are mirrored into the library's records.

#include "state/appstate/AppState.h"

#include "library/MusicLibraryStore.h"

namespace vesk {

// Takes the next playable track out of Up Next and returns its index in the queue, or nothing when
// none is pending or the dequeue finds none. Up Next holds track ids, not rows, so each id is
// matched against the queue as it stands now.
std::optional<qsizetype> AppState::dequeueUpNextIndex()
{
    const std::span<const QString> pending = m_upNext.pendingTrackIDs();
    if (pending.empty()) {
        compactUpNext(true);
        return std::nullopt;
    }
    // The ids are resolved in one pass into a hash, so the callback below costs a lookup per id
    // instead of a scan of the queue. This comes before dequeue because a span owns nothing and
    // only views the list.
    const QHash<QString, qsizetype> indexes = m_queue.trackIndexesByID(pending);
    const std::optional<qsizetype> index = m_upNext.dequeue([&](const QString& id) -> std::optional<qsizetype> {
        const auto found = indexes.constFind(id);
        // An id that has left the queue, or whose track is marked unavailable, yields no index.
        if (found != indexes.constEnd() && m_queue.isAvailable(*found))
            return *found;
        return std::nullopt;
    });
    upNextDidChange();
    tracksDidChange(false, false);
    return index;
}

void AppState::compactUpNext(bool force)
{
    const qsizetype headBefore = m_upNext.head();
    m_upNext.compact(force);
    if (m_upNext.head() != headBefore)
        upNextDidChange();
}

void AppState::addToUpNext(qsizetype index)
{
    if (!m_queue.isAvailable(index))
        return;
    m_upNext.add(m_queue.tracks()[index].id);
    upNextEdited();
}

void AppState::removeFromUpNext(qsizetype index)
{
    // A valid index is enough here, while addToUpNext asks for an available track: one that went
    // missing after it was added can still be taken out.
    if (!m_queue.isValidIndex(index))
        return;
    m_upNext.remove(m_queue.tracks()[index].id);
    upNextEdited();
}

void AppState::clearUpNext()
{
    if (m_upNext.trackIDs().isEmpty())
        return;
    m_upNext.clear();
    upNextDidChange();
    refreshUpcomingTrackPreparation();
    tracksDidChange(false, false);
}

void AppState::upNextEdited()
{
    upNextDidChange();
    refreshUpcomingTrackPreparation();
    tracksDidChange(false, false);
}

void AppState::toggleFavorite(qsizetype index)
{
    if (!m_queue.isValidIndex(index))
        return;
    const QString id = m_queue.tracks()[index].id;
    // The change is made on a copy, so setFavoritesValue receives the complete new set.
    QSet<QString> favorites = m_favoriteTrackIDs;
    const bool favorite = !favorites.contains(id);
    if (favorite)
        favorites.insert(id);
    else
        favorites.remove(id);
    setFavoritesValue(favorites);
    scheduleFavoritePersistence();
    m_library->setFavorite(favorite, id);
    tracksDidChange(false, false);
}

} // namespace vesk
