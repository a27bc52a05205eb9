#pragma once

#include "VeskAudioUnitDescriptor.h"
#include "VeskAudioUnitSlotState.h"

#include "platform/lv2/Lv2Effect.h"

#include <optional>
#include <vector>

namespace vesk {

// The list of effect plug-ins a slot can hold, as the studio shows it.
namespace VeskStudioEffectCatalog {

// The installed plug-ins that qualify (see lv2::availableEffects), listed
// by `describe`. Any thread; reads the shared lilv world.
std::vector<VeskAudioUnitDescriptor> installed();

// One descriptor per identity (the first met), sorted by manufacturer and
// then by name, both compared case-insensitively in the user's locale.
std::vector<VeskAudioUnitDescriptor> describe(const std::vector<lv2::Lv2Effect::Description>& effects);
VeskAudioUnitDescriptor descriptor(const lv2::Lv2Effect::Description& effect);

// The plug-in a saved slot names: by its URI when it has one, else (a file
// from before URIs were kept) by its three codes.
std::optional<VeskAudioUnitDescriptor> find(
    const std::vector<VeskAudioUnitDescriptor>& available, const VeskAudioUnitSlotState& state);

} // namespace VeskStudioEffectCatalog

} // namespace vesk
