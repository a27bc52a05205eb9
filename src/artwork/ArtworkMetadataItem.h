#pragma once

#include "platform/media/VeskMediaAssetInfo.h"

namespace vesk {

// The common key of every picture a tag reader lists.
inline constexpr QLatin1StringView kArtworkCommonKey{"artwork"};

// Whether a metadata item carries artwork: its common key is "artwork", or
// its identifier names a tag's picture ("<key space>/picture").
bool isArtworkMetadataItem(const VeskMetadataItem& item);

} // namespace vesk
