#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::ffmpeg {

// Encoder delay and padding as the "iTunSMPB" comment states them:
// " 00000000 DDDDDDDD PPPPPPPP LLLLLLLLLLLLLLLL ..." in hexadecimal, where D
// is the number of leading samples to drop, P the trailing padding and L the
// true length in samples.
struct GaplessInfo {
    int64_t delayFrames = 0;
    int64_t paddingFrames = 0;
    int64_t validFrames = 0;
};

// Parses an "iTunSMPB" value; nothing when it is malformed or states no length.
std::optional<GaplessInfo> parseITunSmpb(const QString& value);

} // namespace vesk::ffmpeg
