#pragma once

#include "core/Track.h"
#include "ui/playlist/PlaylistTrackReference.h"

#include <QList>

#include <optional>
#include <vector>

namespace vesk {

// The rows of the playlist table as of its last reset: the queue as it was
// then (shared with the state, not copied) and which entry each row shows.
// In identity form row n shows entry n and no per-row list is kept; in list
// form row n shows entry indexes[n], with a reverse lookup from entry to row
// (a later row wins for an entry listed twice). Between two resets the rows
// stay exactly as they were, whatever the state publishes meanwhile.
class PlaylistRowMap {
public:
    PlaylistRowMap() = default;
    static PlaylistRowMap identity(QList<Track> tracks);
    // Indexes outside `tracks` are kept as rows that show nothing.
    static PlaylistRowMap list(QList<Track> tracks, QList<qsizetype> indexes);

    bool isIdentity() const { return m_isIdentity; }
    qsizetype rowCount() const { return m_isIdentity ? m_tracks.size() : m_indexes.size(); }
    const QList<Track>& tracks() const { return m_tracks; }
    const QList<qsizetype>& indexes() const { return m_indexes; }

    // The queue index a row shows; none outside the rows.
    std::optional<qsizetype> trackIndex(qsizetype row) const;
    // The row that shows a queue index; none when no row does.
    std::optional<qsizetype> row(qsizetype trackIndex) const;
    // The track a row shows; null when it shows none.
    const Track* track(qsizetype row) const;
    std::optional<PlaylistTrackReference> reference(qsizetype row) const;

private:
    QList<Track> m_tracks;
    QList<qsizetype> m_indexes;
    std::vector<qsizetype> m_rowByTrackIndex;
    bool m_isIdentity = true;
};

} // namespace vesk
