#pragma once

#include "library/LibraryRecordList.h"
#include "library/LibraryTrackRecord.h"

#include <QHash>
#include <QList>

#include <optional>

namespace vesk {

// A track's place in its album, wherever an album is put in order for
// playing or its files are named by number (organizing, device sync, the
// art wall). One rule for all, so that naming an album's files by their
// numbers never changes the order it plays in. A library filled by opening
// folders holds no track numbers, so a file's name, and failing that its
// tags, stand in for one.
namespace LibraryAlbumPlayOrder {

// Track numbers read from files' tags, by the records' paths. Only the
// files that have one are listed.
using TagTrackNumbers = QHash<QString, qint64>;

// The number a file name starts with: a leading run of ASCII digits
// followed by a blank, ".", "-" or "_" ("2 Thaw.flac" gives 2,
// "10_Bloom.mp3" 10, "07.flac" 7, "12 Angry Men.flac" 12, "2024 Live.flac"
// 2024); nothing for "Intro.flac", "7even.flac" or a run too long to be a
// number. Wider than the title rule on purpose: a title keeps "12 Angry
// Men" whole, but the files of one album sort by the number either way.
std::optional<qint64> fileNameNumber(const QString& fileName);

// The number a record carries without its file being read: its own track
// number, else the number its CUE track id carries, else its file name's.
std::optional<qint64> numberWithoutTags(const LibraryTrackRecord& record);

// Whether only the file's tags can give the record a number: it has none
// of the above and names a local file.
bool needsTagNumber(const LibraryTrackRecord& record);

// The record's number: numberWithoutTags, else its file's tag number in
// `tags`; nothing when neither has one.
std::optional<qint64> trackNumber(const LibraryTrackRecord& record, const TagTrackNumbers& tags = {});

// The number a record plays by: trackNumber, or 0, so that records without
// any play first.
qint64 playNumber(const LibraryTrackRecord& record, const TagTrackNumbers& tags = {});

// How two records of one album with the same number go: by title, then by
// the natural order of the file names (digits compared by value in both, in
// the user's locale ignoring case). Negative, zero or positive. The title
// comes before the file name because organizing renames the files and
// keeps the titles. Safe on any thread.
int compareEqualNumbers(const LibraryTrackRecord& a, const LibraryTrackRecord& b);

// Puts `indexes` (into `records`) in play order: by playNumber, then by
// compareEqualNumbers, then as given. Pure: safe on any thread.
void sortIndexes(const LibraryRecordList& records, QList<qsizetype>& indexes, const TagTrackNumbers& tags = {});
void sortIndexes(const QList<LibraryTrackRecord>& records, QList<qsizetype>& indexes, const TagTrackNumbers& tags = {});

} // namespace LibraryAlbumPlayOrder

} // namespace vesk
