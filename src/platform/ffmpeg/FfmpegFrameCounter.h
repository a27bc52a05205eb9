#pragma once

#include "core/VeskResult.h"

#include <QUrl>

#include <atomic>
#include <cstdint>

namespace vesk::ffmpeg {

// The number of audio frames in a local file, counted from the durations of
// its audio packets without decoding them: for containers that do not state
// their length (an MP3 without a Xing header, raw AAC), where FFmpeg only
// estimates it from the bit rate. Reads the whole file once. Errors: Media
// domain with a sentence, or cancelled when `abortFlag` (may be null) became
// true. Any thread.
VeskResult<std::int64_t> countDemuxedFrames(const QUrl& url, const std::atomic<bool>* abortFlag = nullptr);

} // namespace vesk::ffmpeg
