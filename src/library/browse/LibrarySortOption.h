#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The orders the library window's View menu offers, in menu order. The raw
// value is the stored form; the title is what the menu shows.
enum class LibrarySortOption {
    defaultOrder,
    title,
    artist,
    albumArtist,
    album,
    trackNumber,
    discNumber,
    genre,
    composer,
    year,
    originalReleaseDate,
    bpm,
    dateAdded,
    lastPlayed,
    rating,
    playCount,
    format,
};

const QList<LibrarySortOption>& allLibrarySortOptions();
QString rawValue(LibrarySortOption option);
QString title(LibrarySortOption option);
// None for any text that is not exactly a raw value.
std::optional<LibrarySortOption> librarySortOptionFromRaw(const QString& raw);

} // namespace vesk
