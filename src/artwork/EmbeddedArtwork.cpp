/*
 * Picks the first picture that decodes from a file's tags, giving up once the current task is
 * cancelled.
 */
#include "EmbeddedArtwork.h"

#include "ArtworkDecodability.h"
#include "ArtworkMetadataItem.h"

#include "core/VeskTaskContext.h"
#include "platform/ffmpeg/FfmpegPictureReader.h"

#include <atomic>
#include <stop_token>

namespace vesk {

std::optional<QByteArray> firstArtworkData(const QList<VeskMetadataItem>& items)
{
    for (const VeskMetadataItem& item : items) {
        if (!isArtworkMetadataItem(item))
            continue;
        if (VeskTaskContext::isCancelled())
            return std::nullopt;
        const QByteArray& data = item.dataValue;
        // The cheap size check spares oversized data the decoding attempt.
        if (data.isEmpty() || data.size() > kMaxArtworkBytes)
            continue;
        if (isDecodableArtworkData(data))
            return data;
    }
    return std::nullopt;
}

std::optional<QByteArray> embeddedArtworkData(const QString& audioPath)
{
    std::atomic<bool> aborted{false};
    // Passes a stop request on to the tag reader through the flag. The callback is declared after
    // the flag and so is destroyed first, which keeps it from writing to a dead variable.
    const std::stop_callback onCancel(VeskTaskContext::currentStopToken(),
        [&aborted] { aborted.store(true, std::memory_order_relaxed); });
    if (VeskTaskContext::isCancelled())
        return std::nullopt;
    return firstArtworkData(ffmpeg::readEmbeddedPictures(audioPath, &aborted));
}

} // namespace vesk
