#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace vesk {

// Whether a saved playlist lists its members by hand or selects them by rules.
enum class SavedPlaylistKind { manual, smart };

inline constexpr std::array<SavedPlaylistKind, 2> kAllSavedPlaylistKinds{
    SavedPlaylistKind::manual, SavedPlaylistKind::smart};

std::string_view rawValue(SavedPlaylistKind kind);
// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<SavedPlaylistKind> savedPlaylistKindFromRawValue(std::string_view raw);

} // namespace vesk
