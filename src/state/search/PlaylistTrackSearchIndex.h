#pragma once

#include "core/Track.h"

#include <QString>
#include <QStringView>

namespace vesk {

// The folded texts of one queue entry that playlist searches match against:
//   textHaystack    title, subtitle and file name
//   albumHaystack   the file's folder name and the subtitle
//   artistHaystack  the name of that folder's parent and the subtitle
// Built once per entry and kept while the queue's content is unchanged.
// Pure; any thread.
struct PlaylistTrackSearchIndex {
    QString textHaystack;
    QString albumHaystack;
    QString artistHaystack;

    static PlaylistTrackSearchIndex fromTrack(const Track& track);
    // The folding of both the haystacks and the query: case, accents and
    // full/half-width forms are ignored, and the result is lower-cased.
    static QString fold(QStringView text);

    friend bool operator==(const PlaylistTrackSearchIndex&, const PlaylistTrackSearchIndex&) = default;
};

// One entry of a search index: the folded texts and the id of the track they
// were built from, so a reused entry can be checked against the track now at
// its position.
struct PlaylistTrackSearchEntry {
    QString trackID;
    PlaylistTrackSearchIndex searchIndex;

    static PlaylistTrackSearchEntry fromTrack(const Track& track)
    {
        return PlaylistTrackSearchEntry{track.id, PlaylistTrackSearchIndex::fromTrack(track)};
    }
    friend bool operator==(const PlaylistTrackSearchEntry&, const PlaylistTrackSearchEntry&) = default;
};

} // namespace vesk
