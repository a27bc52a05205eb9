#pragma once

#include "FfmpegHandles.h"

#include "platform/media/VeskMediaAssetInfo.h"

#include <optional>

namespace vesk::ffmpeg {

// The metadata item (common key "artwork") of a stream that is a picture
// attached to the tags; nothing for any other stream or an empty picture.
// Internal to this folder.
std::optional<VeskMetadataItem> attachedPictureItem(const AVStream* stream, const QString& keySpace);

} // namespace vesk::ffmpeg
