/*
 * Ties each sort option to its stored raw value and its menu title through one constant table.
 * Looking up by option indexes the table directly, while reading a raw value back searches it row
 * by row. The list of all options is built from the same rows, so it follows their order.
 */
#include "library/browse/LibrarySortOption.h"

namespace vesk {

namespace {

struct SortOptionEntry {
    LibrarySortOption option;
    const char* raw;
    const char* title;
};

// Rows must stand in the order of the enum, because entry() uses the option's integer value as the
// index. A row out of place would give an option another one's raw value and title.
constexpr SortOptionEntry kSortOptions[] = {
    {LibrarySortOption::defaultOrder, "defaultOrder", "Default Order"},
    {LibrarySortOption::title, "title", "Title"},
    {LibrarySortOption::artist, "artist", "Artist"},
    {LibrarySortOption::albumArtist, "albumArtist", "Album Artist"},
    {LibrarySortOption::album, "album", "Album"},
    {LibrarySortOption::trackNumber, "trackNumber", "Track Number"},
    {LibrarySortOption::discNumber, "discNumber", "Disc Number"},
    {LibrarySortOption::genre, "genre", "Genre"},
    {LibrarySortOption::composer, "composer", "Composer"},
    {LibrarySortOption::year, "year", "Year"},
    {LibrarySortOption::originalReleaseDate, "originalReleaseDate", "Original Release Date"},
    {LibrarySortOption::bpm, "bpm", "BPM"},
    {LibrarySortOption::dateAdded, "dateAdded", "Date Added"},
    {LibrarySortOption::lastPlayed, "lastPlayed", "Last Played"},
    {LibrarySortOption::rating, "rating", "Rating"},
    {LibrarySortOption::playCount, "playCount", "Play Count"},
    {LibrarySortOption::format, "format", "Format"},
};

const SortOptionEntry& entry(LibrarySortOption option)
{
    return kSortOptions[int(option)];
}

} // namespace

const QList<LibrarySortOption>& allLibrarySortOptions()
{
    // Built once on the first call; later calls return a reference to the same list.
    static const QList<LibrarySortOption> options = [] {
        QList<LibrarySortOption> all;
        for (const SortOptionEntry& e : kSortOptions)
            all.append(e.option);
        return all;
    }();
    return options;
}

QString rawValue(LibrarySortOption option)
{
    return QString::fromLatin1(entry(option).raw);
}

QString title(LibrarySortOption option)
{
    return QString::fromLatin1(entry(option).title);
}

std::optional<LibrarySortOption> librarySortOptionFromRaw(const QString& raw)
{
    for (const SortOptionEntry& e : kSortOptions) {
        // The comparison is exact and case-sensitive: "title" is found, "Title" is not.
        if (raw == QLatin1String(e.raw))
            return e.option;
    }
    return std::nullopt;
}

} // namespace vesk
