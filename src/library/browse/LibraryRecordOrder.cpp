/*
 * Compares two track records by one key. The three-way comparison picks the key from the sort
 * option, gives texts to the ICU collation and compares numbers and dates by value once absent
 * numbers have a substitute. The most-played test shares its last-play key. Nothing here keeps
 * state or breaks a tie, so records that compare equal are left to the caller.
 */
#include "library/browse/LibraryRecordOrder.h"

#include "core/icu/IcuCollation.h"

#include <algorithm>
#include <limits>

namespace vesk::LibraryRecordOrder {

namespace {

template <typename T>
int byValue(const T& a, const T& b)
{
    // Needs only operator<, so it serves dates as well as integers, and it avoids a subtraction
    // that could overflow.
    return a < b ? -1 : (b < a ? 1 : 0);
}

qint64 orZero(LibraryOptionalInteger value)
{
    return value ? *value : 0;
}

qint64 playedAt(const LibraryTrackRecord& record)
{
    // The smallest qint64 puts a record without a last play first in the ascending comparison and
    // last among equal play counts.
    return record.lastPlayed ? record.lastPlayed->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

qint64 clampedRating(qint64 rating)
{
    // A stored 9 counts as 5 and a -1 as 0, so ratings of 9 and 5 tie.
    return std::clamp<qint64>(rating, 0, 5);
}

int compare(const LibraryTrackRecord& a, const LibraryTrackRecord& b, LibrarySortOption by)
{
    switch (by) {
    // Every pair ties, so a stable sort keeps the order the records came in.
    case LibrarySortOption::defaultOrder: return 0;
    case LibrarySortOption::title: return IcuCollation::compare(a.effectiveSortTitle(), b.effectiveSortTitle());
    case LibrarySortOption::artist: return IcuCollation::compare(a.artist, b.artist);
    case LibrarySortOption::albumArtist: return IcuCollation::compare(a.displayAlbumArtist(), b.displayAlbumArtist());
    case LibrarySortOption::album: return IcuCollation::compare(a.effectiveSortAlbum(), b.effectiveSortAlbum());
    case LibrarySortOption::trackNumber: return byValue(orZero(a.trackNumber), orZero(b.trackNumber));
    case LibrarySortOption::discNumber: return byValue(orZero(a.discNumber), orZero(b.discNumber));
    case LibrarySortOption::genre: return IcuCollation::compare(a.genre, b.genre);
    case LibrarySortOption::composer: return IcuCollation::compare(a.composer, b.composer);
    case LibrarySortOption::year: return byValue(orZero(a.year), orZero(b.year));
    case LibrarySortOption::originalReleaseDate:
        return IcuCollation::compare(*a.originalReleaseDate, *b.originalReleaseDate);
    case LibrarySortOption::bpm: return byValue(orZero(a.bpm), orZero(b.bpm));
    case LibrarySortOption::dateAdded: return byValue(a.dateAdded, b.dateAdded);
    case LibrarySortOption::lastPlayed: return byValue(playedAt(a), playedAt(b));
    case LibrarySortOption::rating: return byValue(clampedRating(a.rating), clampedRating(b.rating));
    case LibrarySortOption::playCount: return byValue(a.playCount, b.playCount);
    case LibrarySortOption::format: return IcuCollation::compare(a.fileFormat, b.fileFormat);
    }
    return 0;
}

bool mostPlayedPrecedes(const LibraryTrackRecord& a, const LibraryTrackRecord& b)
{
    if (a.playCount != b.playCount)
        return a.playCount > b.playCount;
    return playedAt(a) > playedAt(b);
}

} // namespace vesk::LibraryRecordOrder
