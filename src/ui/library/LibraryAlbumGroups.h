#pragma once

#include "library/LibraryTrackRecord.h"
#include "library/LibraryTrackRecordView.h"

#include <QList>
#include <QString>

namespace vesk {

// One card of the album grid: the records of one album of one artist, in
// display order (never empty). `id` is the folded grouping key.
struct LibraryAlbumGroup {
    QString id;
    QString title;
    QString artist;
    QList<LibraryTrackRecord> records;
};

namespace LibraryAlbumGroups {

// The displayed records grouped by album artist (else artist, else "Unknown
// Artist") and album ("Unknown Album" when empty), compared without regard
// to case, accents or width. Groups are in the order of their first record;
// title and artist are spelled as in that record.
QList<LibraryAlbumGroup> groups(const LibraryTrackRecordView& records);
// "1 track", "12 tracks".
QString trackCount(qint64 count);

} // namespace LibraryAlbumGroups

} // namespace vesk
