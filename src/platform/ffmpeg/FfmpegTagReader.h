#pragma once

#include "core/VeskResult.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>

namespace vesk::ffmpeg {

// One tag as the container or the audio stream stores it.
struct FfmpegTag {
    QString key;
    QString value;
};

// The tags of a file (or stream), container tags first, then those of its
// best audio stream, each in stored order. Blocking: call it off the main
// thread. `abortFlag` (may be null) becoming true makes a network read give
// up. Fails with a Media error when the source cannot be opened.
VeskResult<QList<FfmpegTag>> readFfmpegTags(const QUrl& url, const std::atomic<bool>* abortFlag = nullptr);

} // namespace vesk::ffmpeg
