/*
 * Turns FFmpeg's tag dictionaries into lists of VeskMetadataItem, whose identifiers join a key
 * space and the tag's own key.
 */
#include "FfmpegMetadata.h"

#include "FfmpegProbe.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace vesk::ffmpeg {

QString metadataKeySpace(const AVFormatContext* format)
{
    if (!format || !format->iformat || !format->iformat->name)
        return {};
    // "mov,mp4,m4a" gives "mov".
    return QString::fromLatin1(format->iformat->name).section(QLatin1Char(','), 0, 0);
}

QList<VeskMetadataItem> metadataItems(const AVDictionary* dictionary, const QString& keySpace)
{
    QList<VeskMetadataItem> items;
    const AVDictionaryEntry* entry = nullptr;
    // Passing the previous entry back in continues the walk after it; null starts it and a null
    // result ends it, so a null dictionary gives an empty list.
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        VeskMetadataItem item;
        item.key = QString::fromUtf8(entry->key);
        item.identifier = keySpace + QLatin1Char('/') + item.key;
        item.commonKey = commonKeyFor(item.key);
        item.stringValue = QString::fromUtf8(entry->value);
        items.append(item);
    }
    return items;
}

} // namespace vesk::ffmpeg
