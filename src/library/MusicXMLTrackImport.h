#pragma once

#include "LibraryOptionalInteger.h"
#include "LibraryOptionalText.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// One usable local audio file read from a library property list. Absent
// means the key was missing or its value could not be read. Field names and
// order follow LibraryTrackRecord where the two overlap, and so do its
// compact optionals: a full import holds 250,000 of these.
struct MusicXMLTrackImport {
    QString sourceTrackID;
    LibraryOptionalText persistentID;
    QUrl url;
    LibraryOptionalText title;
    LibraryOptionalText artist;
    LibraryOptionalText albumArtist;
    LibraryOptionalText album;
    LibraryOptionalText genre;
    LibraryOptionalText composer;
    LibraryOptionalText lyricist;
    LibraryOptionalInteger year;
    LibraryOptionalText originalReleaseDate;
    LibraryOptionalInteger trackNumber;
    LibraryOptionalInteger trackCount;
    LibraryOptionalInteger discNumber;
    LibraryOptionalInteger discCount;
    LibraryOptionalInteger bpm;
    LibraryOptionalText work;
    LibraryOptionalText movement;
    LibraryOptionalText comment;
    LibraryOptionalText lyrics;
    LibraryOptionalText barcode;
    LibraryOptionalText sortTitle;
    LibraryOptionalText sortArtist;
    LibraryOptionalText sortAlbum;
    std::optional<bool> isCompilation;
    LibraryOptionalInteger rating;
    LibraryOptionalInteger playCount;
    std::optional<QDateTime> lastPlayed;
    std::optional<QDateTime> dateAdded;
    std::optional<double> customVolume;
    std::optional<double> startTime;
    std::optional<double> endTime;
    std::optional<bool> isFavorite;

    friend bool operator==(const MusicXMLTrackImport&, const MusicXMLTrackImport&) = default;
};

} // namespace vesk
