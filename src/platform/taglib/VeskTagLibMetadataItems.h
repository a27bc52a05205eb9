#pragma once

#include "platform/media/VeskMediaAssetInfo.h"

#include <QList>
#include <QString>

namespace vesk {

// A file's embedded tags as metadata items, read through TagLib's property
// map (ID3v2, Vorbis comments, MP4 items, APE...). FFmpeg drops some frames
// that TagLib keeps (ID3 MVNM and GRP1, MP4 ©wrk, ©mvn and tmpo), which is
// why tags are read here. One table names each property as the tag readers
// of this program expect (commonKey, key); properties outside it are left
// out. `common` holds the items that have a common key, `all` every item,
// both in property order. A file that does not open gives two empty lists.
struct VeskTagLibMetadataItems {
    QList<VeskMetadataItem> common;
    QList<VeskMetadataItem> all;
};

VeskTagLibMetadataItems veskReadTagLibMetadataItems(const QString& path);

} // namespace vesk
