#pragma once

#include "platform/media/VeskMediaAssetInfo.h"

#include <QList>
#include <QString>

struct AVDictionary;
struct AVFormatContext;

namespace vesk::ffmpeg {

// The name a container's items are filed under ("flac", "mp3", "mov"): the
// first of the demuxer's names.
QString metadataKeySpace(const AVFormatContext* format);

// Every entry of `dictionary` as a metadata item, in the dictionary's order:
// its key as the file holds it, "<keySpace>/<key>" as identifier, and the
// format-independent key where one applies.
QList<VeskMetadataItem> metadataItems(const AVDictionary* dictionary, const QString& keySpace);

} // namespace vesk::ffmpeg
