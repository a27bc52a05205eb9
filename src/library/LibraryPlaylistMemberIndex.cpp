/*
 * Keeps a hash from canonical track id to the playlist places that name it, plus a running total
 * of places. Building and adding go through one append step, while removing and renaming drop
 * places and erase an id whose list has become empty. The total therefore stays equal to the
 * summed list lengths, which the comparison of two indexes relies on.
 */
#include "LibraryPlaylistMemberIndex.h"

#include "LibraryNormalization.h"

#include <algorithm>
#include <tuple>

namespace vesk {

LibraryPlaylistMemberIndex LibraryPlaylistMemberIndex::of(const QList<SavedPlaylist>& playlists)
{
    LibraryPlaylistMemberIndex index;
    qsizetype members = 0;
    for (const SavedPlaylist& playlist : playlists)
        if (playlist.kind == SavedPlaylistKind::manual)
            members += playlist.trackIDs.size();
    index.m_places.reserve(members);
    for (const SavedPlaylist& playlist : playlists)
        index.add(playlist);
    return index;
}

void LibraryPlaylistMemberIndex::add(const SavedPlaylist& playlist, qsizetype from)
{
    if (playlist.kind != SavedPlaylistKind::manual)
        return;
    // Nothing checks for places already held, so taking in the same range twice would record and
    // count its places twice.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < playlist.trackIDs.size(); ++i)
        take(LibraryNormalization::canonicalID(playlist.trackIDs.at(i)), playlist.id, i);
}

void LibraryPlaylistMemberIndex::remove(const SavedPlaylist& playlist)
{
    if (playlist.kind != SavedPlaylistKind::manual)
        return;
    for (const QString& id : playlist.trackIDs) {
        const auto found = m_places.find(LibraryNormalization::canonicalID(id));
        if (found == m_places.end())
            continue;
        // This drops all places of the playlist under that id at once, so an id the playlist lists
        // twice finds nothing left on its second turn.
        m_placeCount -= found->removeIf([&](const Place& place) { return place.playlist == playlist.id; });
        if (found->isEmpty())
            m_places.erase(found);
    }
}

void LibraryPlaylistMemberIndex::rename(const QUuid& playlist, qsizetype position, const QString& from, const QString& to)
{
    if (from == to)
        return;
    if (const auto found = m_places.find(from); found != m_places.end()) {
        m_placeCount -= found->removeIf(
            [&](const Place& place) { return place.playlist == playlist && place.position == position; });
        if (found->isEmpty())
            m_places.erase(found);
    }
    // The new place is added even when the old one was not found.
    take(to, playlist, position);
}

const LibraryPlaylistMemberIndex::Places* LibraryPlaylistMemberIndex::places(const QString& key) const
{
    const auto found = m_places.constFind(key);
    return found == m_places.cend() ? nullptr : &*found;
}

bool LibraryPlaylistMemberIndex::sameAs(const LibraryPlaylistMemberIndex& other) const
{
    if (m_places.size() != other.m_places.size() || m_placeCount != other.m_placeCount)
        return false;
    // The order within a list depends on the calls that built it, so sorted copies are compared.
    const auto sorted = [](const Places& places) {
        QList<Place> list(places.cbegin(), places.cend());
        std::sort(list.begin(), list.end(), [](const Place& a, const Place& b) {
            return std::tie(a.playlist, a.position) < std::tie(b.playlist, b.position);
        });
        return list;
    };
    // With equal key counts, finding each key of this index in the other proves that the key sets
    // match.
    for (auto it = m_places.cbegin(); it != m_places.cend(); ++it) {
        const Places* theirs = other.places(it.key());
        if (!theirs || sorted(*it) != sorted(*theirs))
            return false;
    }
    return true;
}

void LibraryPlaylistMemberIndex::take(const QString& key, const QUuid& playlist, qsizetype position)
{
    m_places[key].append(Place{playlist, position});
    ++m_placeCount;
}

} // namespace vesk
