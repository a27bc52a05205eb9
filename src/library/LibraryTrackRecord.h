#pragma once

#include "LibraryOptionalInteger.h"
#include "LibraryOptionalText.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// What the library reads of a queue track when it notes or relinks it: the
// track id (the file path, or for a CUE virtual track the path followed by
// "#cue=", the track number, ":" and the start in seconds), the file URL and
// the texts a CUE segment carries.
struct LibraryTrackSource {
    QString id;
    QUrl url;
    QString title;
    QString subtitle;
    QString artworkSearchTerm;
    std::optional<double> segmentStart;
    std::optional<double> segmentEnd;
};

// One track of the music library. Stored in "MusicLibrary.json" as an object
// keyed by these field names; absent optionals are left out.
struct LibraryTrackRecord {
    QString id;
    QString path;
    QString title;
    QString artist;
    LibraryOptionalText albumArtist;
    QString album;
    QString genre;
    QString composer;
    LibraryOptionalText lyricist;
    LibraryOptionalInteger year;
    LibraryOptionalText originalReleaseDate;
    LibraryOptionalInteger trackNumber;
    LibraryOptionalInteger trackCount;
    LibraryOptionalInteger discNumber;
    LibraryOptionalInteger discCount;
    LibraryOptionalInteger bpm;
    QString work;
    QString movement;
    LibraryOptionalText comment;
    LibraryOptionalText lyrics;
    LibraryOptionalText barcode;
    LibraryOptionalText sortTitle;
    LibraryOptionalText sortArtist;
    LibraryOptionalText sortAlbum;
    std::optional<bool> isCompilation;
    qint64 rating = 0;
    qint64 playCount = 0;
    std::optional<QDateTime> lastPlayed;
    QDateTime dateAdded;
    double customVolume = 1.0;
    double startTime = 0.0;
    std::optional<double> endTime;
    QString fileFormat;
    bool isFavorite = false;
    std::optional<double> virtualSegmentStart;
    std::optional<double> virtualSegmentEnd;
    LibraryOptionalText virtualSubtitle;
    LibraryOptionalText virtualArtworkSearchTerm;
    // The file as it was when noted, or last written while watched (see
    // LibraryFileIdentity); empty when not known (a record of an earlier
    // version). A start that finds a rename chain cut by the end of the
    // program tells by it where each file went.
    QString fileIdentity;
    // Made for a file a watched folder told of, not for one the user opened.
    bool notedByWatchedFolder = false;

    // A new record for a queue track: artist and album from the two folders
    // above the file, the format from its extension, counts at 0, volume 1.0.
    static LibraryTrackRecord fromQueueTrack(const LibraryTrackSource& track, const QDateTime& dateAdded);
    // Whether this record holds only what noting its file (or its CUE
    // sheet's track) gave: no play, rating, favourite mark, volume, trim or
    // edited field. Its title is not looked at, as the file gave that too,
    // nor what it knows of its file and who noted it.
    // Playlist places are the caller's to check.
    bool holdsOnlyWhatNotingGave() const;

    // Album artist when it is set (trimmed), else the artist.
    QString displayAlbumArtist() const;
    QString effectiveSortTitle() const;
    QString effectiveSortArtist() const;
    QString effectiveSortAlbum() const;
    // The end time when it lies after the start (or after 0); none otherwise.
    std::optional<double> validEndTime() const;
    // The CUE segment end when it lies after the segment start; none otherwise.
    std::optional<double> validVirtualSegmentEnd() const;

    friend bool operator==(const LibraryTrackRecord&, const LibraryTrackRecord&) = default;
};

// The six fields that noting and relinking take from a queue track.
struct LibraryTrackFileFields {
    QString path;
    QString fileFormat;
    std::optional<double> virtualSegmentStart;
    std::optional<double> virtualSegmentEnd;
    LibraryOptionalText virtualSubtitle;
    LibraryOptionalText virtualArtworkSearchTerm;

    static LibraryTrackFileFields fromQueueTrack(const LibraryTrackSource& track);
    static LibraryTrackFileFields of(const LibraryTrackRecord& record);
    void applyTo(LibraryTrackRecord& record) const;

    friend bool operator==(const LibraryTrackFileFields&, const LibraryTrackFileFields&) = default;
};

size_t qHash(const LibraryTrackRecord& record, size_t seed = 0);

} // namespace vesk
