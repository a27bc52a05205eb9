#pragma once

#include "library/LibraryTrackRecord.h"
#include "library/browse/LibrarySortOption.h"

namespace vesk {

// How the library window compares two records, one key at a time: texts in
// the locale's case-insensitive order, numbers and dates by value.
namespace LibraryRecordOrder {

// Negative, zero or positive. Absent track, disc, year and BPM numbers count
// as 0, an absent release date as the empty text, an absent last play as
// the distant past; ratings are clamped to 0...5.
int compare(const LibraryTrackRecord& a, const LibraryTrackRecord& b, LibrarySortOption by);
// More plays first; equal plays, the later last play first.
bool mostPlayedPrecedes(const LibraryTrackRecord& a, const LibraryTrackRecord& b);
// The rating clamped to 0...5.
qint64 clampedRating(qint64 rating);

} // namespace LibraryRecordOrder

} // namespace vesk
