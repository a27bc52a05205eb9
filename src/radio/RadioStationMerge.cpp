/*
 * Starts from a copy of the saved station and overwrites it field by field, so a field that no
 * line here touches keeps its saved value.
 */
#include "RadioStationMerge.h"

namespace vesk {

InternetRadioStation mergedRadioStation(const InternetRadioStation& saved, const InternetRadioStation& incoming)
{
    InternetRadioStation result = saved;
    // Taken without a check, unlike the optional values below.
    result.streamURL = incoming.streamURL;
    if (incoming.hasOwnName())
        result.name = incoming.name;
    if (incoming.homepageURL)
        result.homepageURL = incoming.homepageURL;
    if (incoming.faviconURL)
        result.faviconURL = incoming.faviconURL;
    if (!incoming.country.isEmpty())
        result.country = incoming.country;
    // The new tags replace the saved list as a whole; the two are not joined.
    if (!incoming.tags.isEmpty())
        result.tags = incoming.tags;
    if (!incoming.codec.isEmpty())
        result.codec = incoming.codec;
    if (incoming.bitrateKbps)
        result.bitrateKbps = incoming.bitrateKbps;
    result.isFavorite = saved.isFavorite || incoming.isFavorite;
    if (!saved.presetNumber)
        result.presetNumber = incoming.presetNumber;
    return result;
}

} // namespace vesk
