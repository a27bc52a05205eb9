#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// One usable local audio file read from a library property list. Absent
// means the key was missing or its value could not be read. Field names and
// order follow LibraryTrackRecord where the two overlap.
struct MusicXMLTrackImport {
    QString sourceTrackID;
    std::optional<QString> persistentID;
    QUrl url;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> albumArtist;
    std::optional<QString> album;
    std::optional<QString> genre;
    std::optional<QString> composer;
    std::optional<QString> lyricist;
    std::optional<qint64> year;
    std::optional<QString> originalReleaseDate;
    std::optional<qint64> trackNumber;
    std::optional<qint64> trackCount;
    std::optional<qint64> discNumber;
    std::optional<qint64> discCount;
    std::optional<qint64> bpm;
    std::optional<QString> work;
    std::optional<QString> movement;
    std::optional<QString> comment;
    std::optional<QString> lyrics;
    std::optional<QString> barcode;
    std::optional<QString> sortTitle;
    std::optional<QString> sortArtist;
    std::optional<QString> sortAlbum;
    std::optional<bool> isCompilation;
    std::optional<qint64> rating;
    std::optional<qint64> playCount;
    std::optional<QDateTime> lastPlayed;
    std::optional<QDateTime> dateAdded;
    std::optional<double> customVolume;
    std::optional<double> startTime;
    std::optional<double> endTime;
    std::optional<bool> isFavorite;

    friend bool operator==(const MusicXMLTrackImport&, const MusicXMLTrackImport&) = default;
};

} // namespace vesk
