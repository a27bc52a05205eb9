/*
 * Recognises artwork by the item's common key first, then by how its identifier ends.
 */
#include "ArtworkMetadataItem.h"

namespace vesk {

bool isArtworkMetadataItem(const VeskMetadataItem& item)
{
    if (item.commonKey == kArtworkCommonKey)
        return true;
    if (item.identifier.isEmpty())
        return false;
    return item.identifier.endsWith(QLatin1StringView("/picture"));
}

} // namespace vesk
