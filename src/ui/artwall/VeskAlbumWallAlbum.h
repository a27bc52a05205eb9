#pragma once

#include "library/LibraryTrackRecord.h"

#include <QList>
#include <QString>

namespace vesk {

// One album of the art wall: the records that share an album artist (or
// artist) and an album title, in play order.
struct VeskAlbumWallAlbum {
    // The artist part, U+001F, the album title; the grid and the selection
    // know an album by it.
    QString key;
    // Of the first record in play order: its album artist when it has one,
    // else its artist.
    QString artist;
    QString album;
    // Never empty.
    QList<LibraryTrackRecord> records;
};

} // namespace vesk
