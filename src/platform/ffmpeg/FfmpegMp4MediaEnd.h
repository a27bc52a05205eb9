#pragma once

#include <QUrl>

#include <atomic>
#include <cstdint>
#include <optional>

namespace vesk::ffmpeg {

class FfmpegInput;

// The end of an MP4 audio track whose edit list trims its start, to the
// sample: the track's media duration less the edit's media time, both in the
// media time scale. The edit list states its own duration in the movie's time
// scale (FFmpeg's muxer uses milliseconds), and FFmpeg takes that rounded
// figure as the stream's duration and cuts the last packet to it.
//
// `edited` is the source opened as usual; the result is in its stream's time
// base and timeline. Reads the container's tables a second time, so only for
// local files; nothing for a network source or when the two views of the
// track do not match.
std::optional<int64_t> mp4MediaEnd(const FfmpegInput& edited, const QUrl& url,
    const std::atomic<bool>* abortFlag, const std::atomic<bool>* secondAbortFlag);

} // namespace vesk::ffmpeg
