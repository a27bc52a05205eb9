#pragma once

#include <QString>

namespace vesk::ffmpeg {

// FFmpeg's own text for an AVERROR code, for diagnostics inside sentences.
QString errorText(int averror);

} // namespace vesk::ffmpeg
