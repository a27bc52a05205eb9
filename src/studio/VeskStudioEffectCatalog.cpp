/*
 * Turns the LV2 effects found on the system into descriptors the studio can list, and matches
 * saved slots back to them. installed() hands the discovered effects to describe(), which converts
 * each with descriptor(), drops repeats and sorts; find() then searches such a list. Nothing is
 * kept between calls.
 */
#include "VeskStudioEffectCatalog.h"

#include "core/icu/IcuCollation.h"

#include <QSet>

#include <algorithm>

namespace vesk::VeskStudioEffectCatalog {

VeskAudioUnitDescriptor descriptor(const lv2::Lv2Effect::Description& effect)
{
    VeskAudioUnitDescriptor described;
    described.componentType = effect.hasEventInput ? VeskAudioUnitDescriptor::kMusicEffectType
                                                   : VeskAudioUnitDescriptor::kEffectType;
    // Both codes depend on the strings alone, so a saved slot's codes still match in a later run.
    // Effects with the same author URI share the manufacturer code.
    described.componentSubType = veskFnv1a32(effect.uri);
    described.componentManufacturer = veskFnv1a32(effect.authorURI);
    described.name = effect.name;
    described.manufacturer = effect.author;
    described.version = effect.version;
    described.pluginURI = effect.uri;
    return described;
}

std::vector<VeskAudioUnitDescriptor> describe(const std::vector<lv2::Lv2Effect::Description>& effects)
{
    std::vector<VeskAudioUnitDescriptor> listed;
    QSet<QString> seen;
    for (const auto& effect : effects) {
        VeskAudioUnitDescriptor described = descriptor(effect);
        // Repeats go before the sort, so the entry kept is the first in input order.
        if (seen.contains(described.id()))
            continue;
        seen.insert(described.id());
        listed.push_back(std::move(described));
    }
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        const int manufacturer = IcuCollation::compare(a.manufacturer, b.manufacturer);
        // Manufacturers that are spelled differently but compare as 0, as with a difference of
        // case alone, fall through to the name and form one group.
        if (a.manufacturer != b.manufacturer && manufacturer != 0)
            return manufacturer < 0;
        return IcuCollation::compare(a.name, b.name) < 0;
    });
    return listed;
}

std::vector<VeskAudioUnitDescriptor> installed()
{
    return describe(lv2::availableEffects());
}

std::optional<VeskAudioUnitDescriptor> find(
    const std::vector<VeskAudioUnitDescriptor>& available, const VeskAudioUnitSlotState& state)
{
    // The codes are hashes of the URI: a saved URI that is not installed
    // could only match another plug-in's codes by a collision.
    if (!state.pluginURI.isEmpty()) {
        const auto byURI = std::find_if(available.begin(), available.end(),
            [&](const auto& entry) { return entry.pluginURI == state.pluginURI; });
        if (byURI != available.end())
            return *byURI;
        return std::nullopt;
    }
    // All three codes must agree; the first such entry in list order wins.
    const auto byCodes = std::find_if(available.begin(), available.end(), [&](const auto& entry) {
        return entry.componentType == state.componentType && entry.componentSubType == state.componentSubType
            && entry.componentManufacturer == state.componentManufacturer;
    });
    if (byCodes != available.end())
        return *byCodes;
    return std::nullopt;
}

} // namespace vesk::VeskStudioEffectCatalog
