/*
 * Finds the end of a track by opening the file a second time with its edit list ignored and
 * comparing that view with the edited one. A mismatch in stream, codec, time base or last packet
 * gives no result.
 */
#include "FfmpegMp4MediaEnd.h"

#include "FfmpegInput.h"

namespace vesk::ffmpeg {

namespace {

const AVIndexEntry* lastIndexEntry(AVStream* stream)
{
    const int count = avformat_index_get_entries_count(stream);
    return count > 0 ? avformat_index_get_entry(stream, count - 1) : nullptr;
}

} // namespace

std::optional<int64_t> mp4MediaEnd(const FfmpegInput& edited, const QUrl& url,
    const std::atomic<bool>* abortFlag, const std::atomic<bool>* secondAbortFlag)
{
    if (edited.isNetwork())
        return std::nullopt;
    VeskResult<FfmpegInput> stored = FfmpegInput::open(url, abortFlag, secondAbortFlag, FfmpegInput::EditList::Ignore);
    if (!stored.ok() || stored->streamIndex() != edited.streamIndex())
        return std::nullopt;
    AVStream* editedStream = edited.stream();
    AVStream* storedStream = stored->stream();
    if (storedStream->id != editedStream->id || storedStream->codecpar->codec_id != editedStream->codecpar->codec_id
        || av_cmp_q(storedStream->time_base, editedStream->time_base) != 0 || storedStream->duration <= 0)
        return std::nullopt;

    // The last packet is the same in both views; the edit shifts its time by
    // the edit's media time.
    const AVIndexEntry* editedLast = lastIndexEntry(editedStream);
    const AVIndexEntry* storedLast = lastIndexEntry(storedStream);
    // Equal position and size in the file show that both entries mean the same packet; only then
    // is the difference of their timestamps the edit's shift.
    if (!editedLast || !storedLast || editedLast->pos != storedLast->pos || editedLast->size != storedLast->size
        || storedStream->duration <= storedLast->timestamp)
        return std::nullopt;
    // Stored at 10240 and edited to 8128, the last packet gives 2112; a stored duration of 11000
    // then ends at 8888.
    const int64_t mediaTime = storedLast->timestamp - editedLast->timestamp;
    return storedStream->duration - mediaTime;
}

} // namespace vesk::ffmpeg
