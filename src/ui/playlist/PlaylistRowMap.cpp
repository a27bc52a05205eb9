/*
 * Translates between table rows and queue indexes over a fixed list of tracks. The two factories
 * choose the form, and the lookups then answer from it: track builds on trackIndex, and reference
 * on both.
 */
#include "ui/playlist/PlaylistRowMap.h"

#include <utility>

namespace vesk {

PlaylistRowMap PlaylistRowMap::identity(QList<Track> tracks)
{
    PlaylistRowMap map;
    map.m_tracks = std::move(tracks);
    return map;
}

PlaylistRowMap PlaylistRowMap::list(QList<Track> tracks, QList<qsizetype> indexes)
{
    PlaylistRowMap map;
    map.m_isIdentity = false;
    map.m_tracks = std::move(tracks);
    map.m_indexes = std::move(indexes);
    // -1 marks an entry that no row shows. With 5 tracks and indexes 4, 1, 4 the lookup becomes
    // -1, 1, -1, -1, 2.
    map.m_rowByTrackIndex.assign(size_t(map.m_tracks.size()), -1);
    for (qsizetype row = 0; row < map.m_indexes.size(); ++row) {
        const qsizetype index = map.m_indexes[row];
        if (index >= 0 && index < map.m_tracks.size())
            map.m_rowByTrackIndex[size_t(index)] = row;
    }
    return map;
}

// In list form the result may lie outside the tracks, so track checks it again before using it.
std::optional<qsizetype> PlaylistRowMap::trackIndex(qsizetype row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return m_isIdentity ? row : m_indexes[row];
}

std::optional<qsizetype> PlaylistRowMap::row(qsizetype trackIndex) const
{
    if (trackIndex < 0 || trackIndex >= m_tracks.size())
        return std::nullopt;
    if (m_isIdentity)
        return trackIndex;
    const qsizetype found = m_rowByTrackIndex[size_t(trackIndex)];
    if (found < 0)
        return std::nullopt;
    return found;
}

const Track* PlaylistRowMap::track(qsizetype row) const
{
    const std::optional<qsizetype> index = trackIndex(row);
    if (!index || *index < 0 || *index >= m_tracks.size())
        return nullptr;
    // Points into this map's own list, so it must not be kept after the map is replaced or
    // destroyed.
    return &m_tracks[*index];
}

std::optional<PlaylistTrackReference> PlaylistRowMap::reference(qsizetype row) const
{
    const Track* shown = track(row);
    if (!shown)
        return std::nullopt;
    return PlaylistTrackReference{*trackIndex(row), shown->id};
}

} // namespace vesk
