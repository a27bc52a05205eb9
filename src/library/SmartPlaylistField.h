/*
 * Defines the record attributes a smart-playlist rule can test, with their conversions to and from
 * stored text and three predicates that sort them by kind of value.
 */
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace vesk {

// What a smart-playlist rule looks at. The raw value equals the case name.
enum class SmartPlaylistField {
    title, artist, albumArtist, album, genre, composer, lyricist, work, movement,
    comment, lyrics, originalReleaseDate, barcode,
    year, trackNumber, discNumber, bpm, rating, playCount,
    dateAdded, lastPlayed,
    format, favorite, compilation, playlistFolder,
};

// The length is written by hand and does not follow the enum. A new case must be added here with a
// larger count; a count raised without its entry still compiles, and the spare slot becomes title,
// the enumerator with value 0.
inline constexpr std::array<SmartPlaylistField, 25> kAllSmartPlaylistFields{
    SmartPlaylistField::title, SmartPlaylistField::artist, SmartPlaylistField::albumArtist,
    SmartPlaylistField::album, SmartPlaylistField::genre, SmartPlaylistField::composer,
    SmartPlaylistField::lyricist, SmartPlaylistField::work, SmartPlaylistField::movement,
    SmartPlaylistField::comment, SmartPlaylistField::lyrics,
    SmartPlaylistField::originalReleaseDate, SmartPlaylistField::barcode,
    SmartPlaylistField::year, SmartPlaylistField::trackNumber, SmartPlaylistField::discNumber,
    SmartPlaylistField::bpm, SmartPlaylistField::rating, SmartPlaylistField::playCount,
    SmartPlaylistField::dateAdded, SmartPlaylistField::lastPlayed, SmartPlaylistField::format,
    SmartPlaylistField::favorite, SmartPlaylistField::compilation,
    SmartPlaylistField::playlistFolder};

std::string_view rawValue(SmartPlaylistField field);
// The result is optional, so a caller has to decide what a text that names no field means for its
// rule.
std::optional<SmartPlaylistField> smartPlaylistFieldFromRawValue(std::string_view raw);
// The name pickers show ("Album Artist").
QString title(SmartPlaylistField field);
bool isNumeric(SmartPlaylistField field);
bool isDate(SmartPlaylistField field);
bool isBoolean(SmartPlaylistField field);

} // namespace vesk
