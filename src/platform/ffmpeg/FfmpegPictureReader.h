#pragma once

#include "platform/media/VeskMediaAssetInfo.h"

#include <QList>
#include <QString>

#include <atomic>

namespace vesk::ffmpeg {

// The pictures attached to a local audio file's tags (ID3 APIC, FLAC
// PICTURE, MP4 covr, Ogg METADATA_BLOCK_PICTURE), in stream order, as
// metadata items with the common key "artwork" — the same items a full
// probe lists. Only the container's header is read: no stream analysis,
// no decoder, the same format and protocol whitelists as playback. A file
// that cannot be opened gives an empty list, as does `abortFlag` becoming
// true. Any thread; blocking.
QList<VeskMetadataItem> readEmbeddedPictures(const QString& path, const std::atomic<bool>* abortFlag = nullptr);

} // namespace vesk::ffmpeg
