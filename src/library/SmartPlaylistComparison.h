#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace vesk {

// How a smart-playlist rule compares. The raw value equals the case name.
enum class SmartPlaylistComparison {
    contains, doesNotContain, equals, notEquals, greaterThan, lessThan, before, after,
    isTrue, isFalse,
};

inline constexpr std::array<SmartPlaylistComparison, 10> kAllSmartPlaylistComparisons{
    SmartPlaylistComparison::contains, SmartPlaylistComparison::doesNotContain,
    SmartPlaylistComparison::equals, SmartPlaylistComparison::notEquals,
    SmartPlaylistComparison::greaterThan, SmartPlaylistComparison::lessThan,
    SmartPlaylistComparison::before, SmartPlaylistComparison::after,
    SmartPlaylistComparison::isTrue, SmartPlaylistComparison::isFalse};

std::string_view rawValue(SmartPlaylistComparison comparison);
std::optional<SmartPlaylistComparison> smartPlaylistComparisonFromRawValue(std::string_view raw);
// The words an editor shows ("is greater than").
QString title(SmartPlaylistComparison comparison);

} // namespace vesk
