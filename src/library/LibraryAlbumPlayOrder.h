#pragma once

#include "library/LibraryTrackRecord.h"

#include <QList>

#include <optional>

namespace vesk {

// The order in which an album's records play, wherever an album is put in
// order for playing. A library filled by opening folders holds no track
// numbers, so a file name's leading number stands in for one.
namespace LibraryAlbumPlayOrder {

// The number a file name starts with for ordering: a leading run of ASCII
// digits followed by a blank, ".", "-" or "_" ("2 Thaw.flac" gives 2,
// "10_Bloom.mp3" 10, "07.flac" 7, "12 Angry Men.flac" 12); nothing for
// "Intro.flac", "7even.flac" or a run too long to be a number. Wider than
// the title rule on purpose: a title keeps "12 Angry Men" whole, but the
// files of one album sort by the number either way.
std::optional<qint64> fileNameNumber(const QString& fileName);

// The number a record plays by: its own track number; without one, the
// number its CUE track id carries, else its file name's number; else 0,
// so that records without any play first.
qint64 playNumber(const LibraryTrackRecord& record);

// Puts `indexes` (into `records`) in play order: by playNumber, then by
// the natural order of the file names (digits compared by value), then by
// title, both in the user's locale ignoring case, then as given. Pure: safe
// on any thread.
void sortIndexes(const QList<LibraryTrackRecord>& records, QList<qsizetype>& indexes);

} // namespace LibraryAlbumPlayOrder

} // namespace vesk
