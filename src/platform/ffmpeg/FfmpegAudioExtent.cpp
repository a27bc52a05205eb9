/*
 * Opens a local file through FfmpegInput and reads the length, rate and channel count from its
 * headers' fields.
 */
#include "platform/ffmpeg/FfmpegAudioExtent.h"

#include "platform/ffmpeg/FfmpegInput.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vesk::ffmpeg {

std::optional<AudioExtent> probeAudioExtent(const QString& path)
{
    VeskResult<FfmpegInput> opened = FfmpegInput::open(QUrl::fromLocalFile(path), nullptr, nullptr,
        FfmpegInput::EditList::Apply, FfmpegInput::Purpose::Conversion);
    if (!opened.ok())
        return std::nullopt;
    const AVFormatContext* format = opened->format();
    const AVCodecParameters* parameters = opened->stream()->codecpar;
    // FFmpeg marks an unknown duration with a negative value, so this test catches it too.
    if (format->duration <= 0 || parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0)
        return std::nullopt;
    // The duration counts microseconds: 2500000 gives 2.5 seconds.
    return AudioExtent{double(format->duration) / AV_TIME_BASE, parameters->sample_rate,
        parameters->ch_layout.nb_channels};
}

} // namespace vesk::ffmpeg
