#pragma once

#include <QString>

#include <optional>

namespace vesk::ffmpeg {

// How much audio a local file says it holds: its best audio stream's rate
// and channels and the container's duration. Any format the media layer
// reads, the converted ones included; nothing when it cannot be opened or
// states no duration.
struct AudioExtent {
    double seconds = 0;
    int sampleRate = 0;
    int channels = 0;
};

std::optional<AudioExtent> probeAudioExtent(const QString& path);

} // namespace vesk::ffmpeg
