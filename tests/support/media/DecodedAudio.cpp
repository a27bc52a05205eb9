/*
 * Decodes a local file into interleaved floats by pulling blocks until the decoder gives no more.
 */
#include "DecodedAudio.h"

#include "platform/ffmpeg/FfmpegAudioDecoder.h"

#include <QUrl>

namespace vesk::test {

DecodedAudio decodeWithFormat(const QString& path)
{
    DecodedAudio audio;
    auto decoder = ffmpeg::FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
    if (!decoder.ok())
        return audio;
    // No output format is set, so the decoder puts out the source's.
    audio.sampleRate = (*decoder)->outputSampleRate();
    audio.channels = (*decoder)->outputChannels();
    std::vector<float> chunk(4096 * size_t(audio.channels));
    for (;;) {
        auto got = (*decoder)->read(chunk.data(), 4096);
        // A read error ends the loop as the end of the file does, keeping what was decoded before
        // it.
        if (!got.ok() || *got == 0)
            break;
        // *got counts frames, so 1000 stereo frames append 2000 floats.
        audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + size_t(*got) * audio.channels);
    }
    return audio;
}

std::vector<float> decodeAll(const QString& path)
{
    return decodeWithFormat(path).samples;
}

} // namespace vesk::test
