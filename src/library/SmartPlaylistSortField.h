#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace vesk {

// The order of a smart playlist's members. The raw value equals the case name.
enum class SmartPlaylistSortField {
    title, artist, album, genre, year, rating, playCount, dateAdded, lastPlayed,
};

inline constexpr std::array<SmartPlaylistSortField, 9> kAllSmartPlaylistSortFields{
    SmartPlaylistSortField::title, SmartPlaylistSortField::artist, SmartPlaylistSortField::album,
    SmartPlaylistSortField::genre, SmartPlaylistSortField::year, SmartPlaylistSortField::rating,
    SmartPlaylistSortField::playCount, SmartPlaylistSortField::dateAdded,
    SmartPlaylistSortField::lastPlayed};

std::string_view rawValue(SmartPlaylistSortField field);
std::optional<SmartPlaylistSortField> smartPlaylistSortFieldFromRawValue(std::string_view raw);
// The label the smart-playlist editor shows.
QString label(SmartPlaylistSortField field);

} // namespace vesk
