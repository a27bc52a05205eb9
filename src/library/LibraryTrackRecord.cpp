/*
 * Builds library records from queue tracks and works out the values that callers show, sort by or
 * play to. LibraryTrackFileFields carries the file-related fields from a source to a record, or
 * from one record to another, so that noting a track and checking a noted one use the same path.
 * The text getters fall back to a plainer field when the preferred one is blank, and the end-time
 * getters drop values that cannot be used. Hashing takes in the same fields as the defaulted
 * equality.
 */
#include "LibraryTrackRecord.h"

#include "LibraryNormalization.h"
#include "LibraryPathNames.h"

#include <QFileInfo>

#include <cmath>

namespace vesk {

namespace {

QString trimmedOrEmpty(const LibraryOptionalText& text)
{
    return text ? text->trimmed() : QString();
}

template <typename T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    // The flag keeps an absent value apart from a present default, such as no isCompilation and
    // isCompilation false.
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

size_t hashOptional(LibraryOptionalInteger value, size_t seed)
{
    return qHash(value, seed);
}

size_t hashOptional(const LibraryOptionalText& value, size_t seed)
{
    return qHash(value, seed);
}

} // namespace

LibraryTrackFileFields LibraryTrackFileFields::fromQueueTrack(const LibraryTrackSource& track)
{
    LibraryTrackFileFields fields;
    // For a URL that is not a local file, only its path part is kept, without scheme or host.
    fields.path = track.url.isLocalFile() ? track.url.toLocalFile() : track.url.path();
    fields.fileFormat = QFileInfo(fields.path).suffix().toUpper();
    if (fields.fileFormat.isNull())
        fields.fileFormat = QStringLiteral("");
    fields.virtualSegmentStart = track.segmentStart;
    fields.virtualSegmentEnd = track.segmentEnd;
    // The texts belong to a CUE segment, so without a segment start they stay absent even if the
    // source has them. The segment end is copied either way.
    if (track.segmentStart) {
        fields.virtualSubtitle = track.subtitle;
        fields.virtualArtworkSearchTerm = track.artworkSearchTerm;
    }
    return fields;
}

LibraryTrackFileFields LibraryTrackFileFields::of(const LibraryTrackRecord& record)
{
    // Filled by position, so the order must match the struct's declaration. Two swapped fields of
    // the same type would still compile.
    return {record.path, record.fileFormat, record.virtualSegmentStart, record.virtualSegmentEnd,
        record.virtualSubtitle, record.virtualArtworkSearchTerm};
}

void LibraryTrackFileFields::applyTo(LibraryTrackRecord& record) const
{
    record.path = path;
    record.fileFormat = fileFormat;
    record.virtualSegmentStart = virtualSegmentStart;
    record.virtualSegmentEnd = virtualSegmentEnd;
    record.virtualSubtitle = virtualSubtitle;
    record.virtualArtworkSearchTerm = virtualArtworkSearchTerm;
}

// Fields not set here keep the defaults of the struct, and holdsOnlyWhatNotingGave relies on that:
// a new default or a further field set here changes what it counts as untouched.
LibraryTrackRecord LibraryTrackRecord::fromQueueTrack(const LibraryTrackSource& track, const QDateTime& dateAdded)
{
    LibraryTrackRecord record;
    const LibraryTrackFileFields fields = LibraryTrackFileFields::fromQueueTrack(track);
    record.id = track.id;
    record.title = track.title;
    LibraryPathNames names = LibraryPathNames::of(fields.path);
    record.album = std::move(names.album);
    record.artist = std::move(names.artist);
    record.dateAdded = dateAdded;
    fields.applyTo(record);
    return record;
}

// Notes the track afresh from this record's own id, path, title and date, copies over what must
// not count, and compares the whole. A playCount of 1 or an artist that differs from the
// folder-derived one makes the two unequal. A field added to the record counts as an edit unless
// it is copied here as well.
bool LibraryTrackRecord::holdsOnlyWhatNotingGave() const
{
    LibraryTrackSource noted;
    noted.id = id;
    noted.url = QUrl::fromLocalFile(path);
    noted.title = title;
    LibraryTrackRecord asNoted = fromQueueTrack(noted, dateAdded);
    asNoted.fileIdentity = fileIdentity;
    asNoted.notedByWatchedFolder = notedByWatchedFolder;
    // A CUE track's segment and texts came from its sheet.
    LibraryTrackFileFields::of(*this).applyTo(asNoted);
    return asNoted == *this;
}

QString LibraryTrackRecord::displayAlbumArtist() const
{
    const QString trimmed = trimmedOrEmpty(albumArtist);
    // Text of spaces alone counts as not set. The fallback is returned as stored, untrimmed.
    return trimmed.isEmpty() ? artist : trimmed;
}

QString LibraryTrackRecord::effectiveSortTitle() const
{
    const QString trimmed = trimmedOrEmpty(sortTitle);
    return trimmed.isEmpty() ? title : trimmed;
}

QString LibraryTrackRecord::effectiveSortArtist() const
{
    const QString trimmed = trimmedOrEmpty(sortArtist);
    // Falls back in two steps: sort artist, then album artist, then artist.
    return trimmed.isEmpty() ? displayAlbumArtist() : trimmed;
}

QString LibraryTrackRecord::effectiveSortAlbum() const
{
    const QString trimmed = trimmedOrEmpty(sortAlbum);
    return trimmed.isEmpty() ? album : trimmed;
}

std::optional<double> LibraryTrackRecord::validEndTime() const
{
    if (!endTime || !std::isfinite(*endTime))
        return std::nullopt;
    // A negative, infinite or NaN start counts as 0. A start of 10 with an end of 10 gives none,
    // as the end must lie strictly after it.
    const double floor = std::isfinite(startTime) && startTime > 0 ? startTime : 0.0;
    return *endTime > floor ? endTime : std::nullopt;
}

std::optional<double> LibraryTrackRecord::validVirtualSegmentEnd() const
{
    // Unlike validEndTime, a start that cannot be used is not taken as 0: it is looked up from the
    // id and path, and if that gives none, there is no valid end either. A stored start of 0 is
    // valid.
    std::optional<double> start;
    if (virtualSegmentStart && std::isfinite(*virtualSegmentStart) && *virtualSegmentStart >= 0)
        start = virtualSegmentStart;
    else
        start = LibraryNormalization::cueSegmentStart(id, path);
    if (!start || !virtualSegmentEnd || !std::isfinite(*virtualSegmentEnd))
        return std::nullopt;
    return *virtualSegmentEnd > *start ? virtualSegmentEnd : std::nullopt;
}

// Each step feeds its result into the next as the seed, so equal texts in different fields, such
// as sortTitle and sortAlbum, do not cancel out. A field may be hashed only if equality compares
// it too, or equal records could get different hashes.
size_t qHash(const LibraryTrackRecord& r, size_t seed)
{
    seed = qHashMulti(seed, r.id, r.path, r.title, r.artist);
    seed = hashOptional(r.albumArtist, seed);
    seed = qHashMulti(seed, r.album, r.genre, r.composer);
    seed = hashOptional(r.lyricist, seed);
    seed = hashOptional(r.year, seed);
    seed = hashOptional(r.originalReleaseDate, seed);
    seed = hashOptional(r.trackNumber, seed);
    seed = hashOptional(r.trackCount, seed);
    seed = hashOptional(r.discNumber, seed);
    seed = hashOptional(r.discCount, seed);
    seed = hashOptional(r.bpm, seed);
    seed = qHashMulti(seed, r.work, r.movement);
    seed = hashOptional(r.comment, seed);
    seed = hashOptional(r.lyrics, seed);
    seed = hashOptional(r.barcode, seed);
    seed = hashOptional(r.sortTitle, seed);
    seed = hashOptional(r.sortArtist, seed);
    seed = hashOptional(r.sortAlbum, seed);
    seed = hashOptional(r.isCompilation, seed);
    seed = qHashMulti(seed, r.rating, r.playCount);
    seed = hashOptional(r.lastPlayed, seed);
    seed = qHashMulti(seed, r.dateAdded, r.customVolume, r.startTime);
    seed = hashOptional(r.endTime, seed);
    seed = qHashMulti(seed, r.fileFormat, r.isFavorite, r.fileIdentity, r.notedByWatchedFolder);
    seed = hashOptional(r.virtualSegmentStart, seed);
    seed = hashOptional(r.virtualSegmentEnd, seed);
    seed = hashOptional(r.virtualSubtitle, seed);
    return hashOptional(r.virtualArtworkSearchTerm, seed);
}

} // namespace vesk
