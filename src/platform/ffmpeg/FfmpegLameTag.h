#pragma once

#include "FfmpegGaplessInfo.h"

#include <optional>

namespace vesk::ffmpeg {

class FfmpegInput;

// Encoder delay and padding from the LAME (or FFmpeg "Lavf"/"Lavc") info tag
// in the Xing/Info frame that starts an MP3 file. FFmpeg trims both while
// decoding but keeps the padding to itself and states the stream's length
// before trimming; `validFrames` is the length as played. Nothing for a
// network source, a file without such a tag, or a tag FFmpeg did not apply
// (its frame count or delay differ from the stream's).
std::optional<GaplessInfo> readLameTag(const FfmpegInput& input);

} // namespace vesk::ffmpeg
