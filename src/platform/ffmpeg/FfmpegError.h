#pragma once

#include <QString>

namespace vesk::ffmpeg {

// FFmpeg's own text for an AVERROR code, for diagnostics inside sentences.
QString errorText(int averror);

// Turns FFmpeg's console messages off, once per process: failures reach the
// user as sentences of ours, and messages about damaged input are noise.
void silenceFfmpegConsole();

} // namespace vesk::ffmpeg
