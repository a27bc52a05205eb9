#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace vesk {

// What one effect slot holds, as the slot file keeps it: the plug-in's
// codes and URI, its full state (a binary property list, see
// VeskSlotFullState) and whether it is bypassed.
struct VeskAudioUnitSlotState {
    uint32_t componentType = 0;
    uint32_t componentSubType = 0;
    uint32_t componentManufacturer = 0;
    QString pluginURI; // empty in files written before URIs were kept
    std::optional<QByteArray> fullState;
    bool bypassed = false;

    friend bool operator==(const VeskAudioUnitSlotState&, const VeskAudioUnitSlotState&) = default;
};

inline constexpr int kEffectSlotCount = 3;

// The three slots in order; nothing = an empty slot.
using VeskAudioUnitStateArchive = std::array<std::optional<VeskAudioUnitSlotState>, kEffectSlotCount>;

} // namespace vesk
