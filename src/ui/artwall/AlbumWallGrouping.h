#pragma once

#include "ui/artwall/VeskAlbumWallAlbum.h"

#include "library/LibraryAlbumPlayOrder.h"
#include "library/LibraryRecordList.h"

#include <QList>
#include <QString>

#include <stop_token>

namespace vesk {

// Groups `records` (in library order) into albums, keeping only the records
// whose title, artist or album contains `query` ignoring case (an empty
// query keeps every record; the caller trims it). An album's records are in
// play order (LibraryAlbumPlayOrder, with the tag numbers `tags` holds of
// the files read so far); albums are ordered by artist, then
// title, ignoring case in the user's locale. Answers an empty list once `stop` is requested; it looks
// every 128 records and every 64 albums. Pure: safe on any thread.
QList<VeskAlbumWallAlbum> makeAlbums(const LibraryRecordList& records, const QString& query,
    std::stop_token stop = {}, const LibraryAlbumPlayOrder::TagTrackNumbers& tags = {});

// Puts an album's records in play order again, with `tags`.
void sortAlbumRecords(VeskAlbumWallAlbum& album, const LibraryAlbumPlayOrder::TagTrackNumbers& tags);

// The album key of a record: its album artist when it has one (even an
// empty one), else its artist, then U+001F, then its album title.
QString albumWallKey(const LibraryTrackRecord& record);

} // namespace vesk
