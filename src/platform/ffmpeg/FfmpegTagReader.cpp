/*
 * Lists the raw tags of an opened input as key and value pairs, keeping a key that occurs in both
 * dictionaries twice.
 */
#include "FfmpegTagReader.h"

#include "FfmpegInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace vesk::ffmpeg {

VeskResult<QList<FfmpegTag>> readFfmpegTags(const QUrl& url, const std::atomic<bool>* abortFlag)
{
    VeskResult<FfmpegInput> input = FfmpegInput::open(url, abortFlag);
    if (!input.ok())
        return input.error();
    QList<FfmpegTag> tags;
    for (const AVDictionary* dictionary : {input->format()->metadata, input->stream()->metadata}) {
        const AVDictionaryEntry* entry = nullptr;
        // An empty key with the ignore-suffix flag matches every entry; passing the previous entry
        // back moves on to the next.
        while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
            tags.append({QString::fromUtf8(entry->key), QString::fromUtf8(entry->value)});
    }
    return tags;
}

} // namespace vesk::ffmpeg
