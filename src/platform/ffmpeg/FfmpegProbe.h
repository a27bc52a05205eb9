#pragma once

#include "core/VeskResult.h"
#include "platform/media/VeskMediaAssetInfo.h"

#include <QUrl>

#include <atomic>

namespace vesk::ffmpeg {

// Probes a file or an http(s) stream: whether it plays, its audio tracks,
// duration (exact where the container states the sample count), data rate,
// every metadata item, embedded pictures and ReplayGain values.
// A source that cannot be opened at all is an error (Media domain, with a
// sentence; cancelled when `abortFlag` became true); a source that opens but
// cannot be played (a refused format, no decodable audio) is a value with
// `playable` false and its reason. Any thread; blocking.
VeskResult<VeskMediaAssetInfo> probeMedia(const QUrl& url, const std::atomic<bool>* abortFlag = nullptr);

// The format-independent key for FFmpeg's metadata key, empty when none.
QString commonKeyFor(const QString& ffmpegKey);

} // namespace vesk::ffmpeg
