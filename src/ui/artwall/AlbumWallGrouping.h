#pragma once

#include "ui/artwall/VeskAlbumWallAlbum.h"

#include <QList>
#include <QString>

#include <stop_token>

namespace vesk {

// Groups `records` (in library order) into albums, keeping only the records
// whose title, artist or album contains `query` ignoring case (an empty
// query keeps every record; the caller trims it). An album's records are in
// play order (LibraryAlbumPlayOrder); albums are ordered by artist, then
// title, ignoring case in the user's locale. Answers an empty list once `stop` is requested; it looks
// every 128 records and every 64 albums. Pure: safe on any thread.
QList<VeskAlbumWallAlbum> makeAlbums(const QList<LibraryTrackRecord>& records, const QString& query,
    std::stop_token stop = {});

// The number a record shows within its album: its track number; without
// one, the number a CUE track's id carries, else the number its file name
// starts with by the title rule ("01 Frost.flac" gives 1, "12 Angry Men.mp3"
// none), else 0. A library filled by opening folders holds no numbers.
qint64 albumTrackNumber(const LibraryTrackRecord& record);

// The album key of a record: its album artist when it has one (even an
// empty one), else its artist, then U+001F, then its album title.
QString albumWallKey(const LibraryTrackRecord& record);

} // namespace vesk
