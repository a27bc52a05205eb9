/*
 * Holds the text tables for the playlist enumerations: raw values, which can be turned back into
 * enum values, and English wording for display. Both directions of the raw form rest on one table,
 * because fromRaw() searches by calling rawValue() on each listed value. Three predicates sort the
 * rule fields into numbers, dates and booleans. A new enum value needs its case in each switch
 * here and its place in the matching kAll array.
 */
#include "SavedPlaylistKind.h"
#include "SmartPlaylistComparison.h"
#include "SmartPlaylistField.h"
#include "SmartPlaylistSortField.h"

namespace vesk {

namespace {

// Linear search that picks the rawValue() overload by the enum's type. The match is exact, case
// included: "albumArtist" is found, "AlbumArtist" gives nothing. A value left out of its array is
// never found, even when rawValue() knows it.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& all, std::string_view raw)
{
    for (Enum value : all) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace

// A two-way choice, so anything but manual comes out as "smart". A third kind would silently share
// that text, and reading it back would yield whichever of the two stands first in the array.
std::string_view rawValue(SavedPlaylistKind kind)
{
    return kind == SavedPlaylistKind::manual ? "manual" : "smart";
}

std::optional<SavedPlaylistKind> savedPlaylistKindFromRawValue(std::string_view raw)
{
    return fromRaw(kAllSavedPlaylistKinds, raw);
}

// The views point at string literals, so callers may keep them for as long as the program runs.
// Changing a spelling also changes what smartPlaylistFieldFromRawValue() accepts: text stored
// under the old one would no longer be recognised.
std::string_view rawValue(SmartPlaylistField field)
{
    switch (field) {
    case SmartPlaylistField::title: return "title";
    case SmartPlaylistField::artist: return "artist";
    case SmartPlaylistField::albumArtist: return "albumArtist";
    case SmartPlaylistField::album: return "album";
    case SmartPlaylistField::genre: return "genre";
    case SmartPlaylistField::composer: return "composer";
    case SmartPlaylistField::lyricist: return "lyricist";
    case SmartPlaylistField::work: return "work";
    case SmartPlaylistField::movement: return "movement";
    case SmartPlaylistField::comment: return "comment";
    case SmartPlaylistField::lyrics: return "lyrics";
    case SmartPlaylistField::originalReleaseDate: return "originalReleaseDate";
    case SmartPlaylistField::barcode: return "barcode";
    case SmartPlaylistField::year: return "year";
    case SmartPlaylistField::trackNumber: return "trackNumber";
    case SmartPlaylistField::discNumber: return "discNumber";
    case SmartPlaylistField::bpm: return "bpm";
    case SmartPlaylistField::rating: return "rating";
    case SmartPlaylistField::playCount: return "playCount";
    case SmartPlaylistField::dateAdded: return "dateAdded";
    case SmartPlaylistField::lastPlayed: return "lastPlayed";
    case SmartPlaylistField::format: return "format";
    case SmartPlaylistField::favorite: return "favorite";
    case SmartPlaylistField::compilation: return "compilation";
    case SmartPlaylistField::playlistFolder: return "playlistFolder";
    }
    // Reached only by a value without a case, such as a number cast to the enum; the result is
    // then an empty view. The switch has no default, which lets compilers warn about an enumerator
    // that was forgotten.
    return {};
}

std::optional<SmartPlaylistField> smartPlaylistFieldFromRawValue(std::string_view raw)
{
    return fromRaw(kAllSmartPlaylistFields, raw);
}

// Wording for people, kept apart from the raw values so that it can change without affecting
// stored text. Nothing here turns a title back into a field.
QString title(SmartPlaylistField field)
{
    switch (field) {
    case SmartPlaylistField::title: return QStringLiteral("Title");
    case SmartPlaylistField::artist: return QStringLiteral("Artist");
    case SmartPlaylistField::albumArtist: return QStringLiteral("Album Artist");
    case SmartPlaylistField::album: return QStringLiteral("Album");
    case SmartPlaylistField::genre: return QStringLiteral("Genre");
    case SmartPlaylistField::composer: return QStringLiteral("Composer");
    case SmartPlaylistField::lyricist: return QStringLiteral("Lyricist");
    case SmartPlaylistField::work: return QStringLiteral("Work");
    case SmartPlaylistField::movement: return QStringLiteral("Movement");
    case SmartPlaylistField::comment: return QStringLiteral("Comment");
    case SmartPlaylistField::lyrics: return QStringLiteral("Lyrics");
    case SmartPlaylistField::originalReleaseDate: return QStringLiteral("Original Release Date");
    case SmartPlaylistField::barcode: return QStringLiteral("Barcode");
    case SmartPlaylistField::year: return QStringLiteral("Year");
    case SmartPlaylistField::trackNumber: return QStringLiteral("Track Number");
    case SmartPlaylistField::discNumber: return QStringLiteral("Disc Number");
    case SmartPlaylistField::bpm: return QStringLiteral("BPM");
    case SmartPlaylistField::rating: return QStringLiteral("Rating");
    case SmartPlaylistField::playCount: return QStringLiteral("Play Count");
    case SmartPlaylistField::dateAdded: return QStringLiteral("Date Added");
    case SmartPlaylistField::lastPlayed: return QStringLiteral("Last Played");
    case SmartPlaylistField::format: return QStringLiteral("Format");
    case SmartPlaylistField::favorite: return QStringLiteral("Favorite");
    case SmartPlaylistField::compilation: return QStringLiteral("Compilation");
    case SmartPlaylistField::playlistFolder: return QStringLiteral("Playlist Folder");
    }
    return {};
}

// Lists the numeric fields by hand and answers false for the rest. Because of the default, a new
// numeric field left out here draws no compiler warning and simply counts as not numeric.
bool isNumeric(SmartPlaylistField field)
{
    switch (field) {
    case SmartPlaylistField::year:
    case SmartPlaylistField::trackNumber:
    case SmartPlaylistField::discNumber:
    case SmartPlaylistField::bpm:
    case SmartPlaylistField::rating:
    case SmartPlaylistField::playCount:
        return true;
    default:
        return false;
    }
}

// Shares no field with isNumeric() or isBoolean(), so at most one of the three is true for a
// field. Where all are false, as for title, format or playlistFolder, the field belongs to none of
// these groups. originalReleaseDate is among those despite its name.
bool isDate(SmartPlaylistField field)
{
    return field == SmartPlaylistField::dateAdded || field == SmartPlaylistField::lastPlayed;
}

bool isBoolean(SmartPlaylistField field)
{
    return field == SmartPlaylistField::favorite || field == SmartPlaylistField::compilation;
}

// The raw form of a comparison, spelled like its enumerator. As with the fields, this table also
// decides what the lookup by raw value below accepts.
std::string_view rawValue(SmartPlaylistComparison comparison)
{
    switch (comparison) {
    case SmartPlaylistComparison::contains: return "contains";
    case SmartPlaylistComparison::doesNotContain: return "doesNotContain";
    case SmartPlaylistComparison::equals: return "equals";
    case SmartPlaylistComparison::notEquals: return "notEquals";
    case SmartPlaylistComparison::greaterThan: return "greaterThan";
    case SmartPlaylistComparison::lessThan: return "lessThan";
    case SmartPlaylistComparison::before: return "before";
    case SmartPlaylistComparison::after: return "after";
    case SmartPlaylistComparison::isTrue: return "isTrue";
    case SmartPlaylistComparison::isFalse: return "isFalse";
    }
    // An empty view for a value outside the enumeration.
    return {};
}

// Nothing for an unknown text, so the caller has to decide what becomes of a rule whose comparison
// is not recognised.
std::optional<SmartPlaylistComparison> smartPlaylistComparisonFromRawValue(std::string_view raw)
{
    return fromRaw(kAllSmartPlaylistComparisons, raw);
}

// Phrases in lower case that read on from a field's title: "Album Artist" with doesNotContain
// gives "Album Artist does not contain". equals and notEquals read "is" and "is not", so the
// phrase cannot be derived from the raw value.
QString title(SmartPlaylistComparison comparison)
{
    switch (comparison) {
    case SmartPlaylistComparison::contains: return QStringLiteral("contains");
    case SmartPlaylistComparison::doesNotContain: return QStringLiteral("does not contain");
    case SmartPlaylistComparison::equals: return QStringLiteral("is");
    case SmartPlaylistComparison::notEquals: return QStringLiteral("is not");
    case SmartPlaylistComparison::greaterThan: return QStringLiteral("is greater than");
    case SmartPlaylistComparison::lessThan: return QStringLiteral("is less than");
    case SmartPlaylistComparison::before: return QStringLiteral("is before");
    case SmartPlaylistComparison::after: return QStringLiteral("is after");
    case SmartPlaylistComparison::isTrue: return QStringLiteral("is true");
    case SmartPlaylistComparison::isFalse: return QStringLiteral("is false");
    }
    return {};
}

// The nine sort fields use the same raw texts as the rule fields of the same name. "year" is
// therefore valid for both enumerations, and only the lookup function called decides which type
// comes back.
std::string_view rawValue(SmartPlaylistSortField field)
{
    switch (field) {
    case SmartPlaylistSortField::title: return "title";
    case SmartPlaylistSortField::artist: return "artist";
    case SmartPlaylistSortField::album: return "album";
    case SmartPlaylistSortField::genre: return "genre";
    case SmartPlaylistSortField::year: return "year";
    case SmartPlaylistSortField::rating: return "rating";
    case SmartPlaylistSortField::playCount: return "playCount";
    case SmartPlaylistSortField::dateAdded: return "dateAdded";
    case SmartPlaylistSortField::lastPlayed: return "lastPlayed";
    }
    return {};
}

// Accepts fewer texts than the lookup for rule fields: "composer" is a rule field but no sort
// field, so it gives nothing here.
std::optional<SmartPlaylistSortField> smartPlaylistSortFieldFromRawValue(std::string_view raw)
{
    return fromRaw(kAllSmartPlaylistSortFields, raw);
}

// The wording matches title() of the rule field with the same name, but stands in a table of its
// own, so a change to one has to be repeated in the other to keep them alike.
QString label(SmartPlaylistSortField field)
{
    switch (field) {
    case SmartPlaylistSortField::title: return QStringLiteral("Title");
    case SmartPlaylistSortField::artist: return QStringLiteral("Artist");
    case SmartPlaylistSortField::album: return QStringLiteral("Album");
    case SmartPlaylistSortField::genre: return QStringLiteral("Genre");
    case SmartPlaylistSortField::year: return QStringLiteral("Year");
    case SmartPlaylistSortField::rating: return QStringLiteral("Rating");
    case SmartPlaylistSortField::playCount: return QStringLiteral("Play Count");
    case SmartPlaylistSortField::dateAdded: return QStringLiteral("Date Added");
    case SmartPlaylistSortField::lastPlayed: return QStringLiteral("Last Played");
    }
    // A null QString for a value outside the enumeration, which isEmpty() reports as empty.
    return {};
}

} // namespace vesk
