#pragma once

#include "SavedPlaylist.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVarLengthArray>

namespace vesk {

// Where the manual playlists name each record: a member's canonical id ->
// the playlists (by id) holding it and its position in each. A relink of a
// few records finds the members it moves here, instead of looking at every
// member of every playlist. Smart playlists are left out: their member
// lists are not followed. Playlists are held by id, so sorting them leaves
// the index as it is.
class LibraryPlaylistMemberIndex {
public:
    struct Place {
        QUuid playlist;
        qsizetype position = 0;
        friend bool operator==(const Place&, const Place&) = default;
    };
    // Most records are in one playlist at most: that place needs no
    // allocation of its own.
    using Places = QVarLengthArray<Place, 1>;

    static LibraryPlaylistMemberIndex of(const QList<SavedPlaylist>& playlists);

    // Takes in the members of a manual playlist from `from` on (the ones
    // before are in already).
    void add(const SavedPlaylist& playlist, qsizetype from = 0);
    // Takes out every member of a manual playlist, as it is in the index.
    void remove(const SavedPlaylist& playlist);
    // The member at `position` of `playlist` now has the canonical id `to`
    // instead of `from`.
    void rename(const QUuid& playlist, qsizetype position, const QString& from, const QString& to);
    // The places of the member `key` (canonical); none when no manual
    // playlist names it.
    const Places* places(const QString& key) const;
    // How many places the index holds: the members of every manual playlist.
    qsizetype placeCount() const { return m_placeCount; }
    // Calls `visit(key, places)` for every member named.
    template <typename Visit>
    void forEachMember(Visit visit) const
    {
        for (auto it = m_places.cbegin(); it != m_places.cend(); ++it)
            visit(it.key(), it.value());
    }

    // The same places under the same ids, in whatever order. For tests.
    bool sameAs(const LibraryPlaylistMemberIndex& other) const;

private:
    void take(const QString& key, const QUuid& playlist, qsizetype position);

    QHash<QString, Places> m_places;
    qsizetype m_placeCount = 0;
};

} // namespace vesk
