#pragma once

#include "platform/media/VeskMediaAssetInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The first usable picture of `items`, in list order: an artwork item whose
// data is 1 to kMaxArtworkBytes bytes and decodes. Stops with nothing when the
// current task is cancelled. Any thread.
std::optional<QByteArray> firstArtworkData(const QList<VeskMetadataItem>& items);

// The first usable picture in the tags of the local audio file at
// `audioPath`; nothing when it has none, cannot be opened, or the current
// task is cancelled (the tag read stops at once). Any thread; blocking.
std::optional<QByteArray> embeddedArtworkData(const QString& audioPath);

} // namespace vesk
