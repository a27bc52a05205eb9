#pragma once

#include "AudioOutputSettings.h"
#include "VeskConverterInputState.h"

#include "core/VeskResult.h"

#include <functional>
#include <memory>

namespace vesk {

namespace ffmpeg {
class FfmpegAudioEncoder;
}

// The converter between decoded float chunks and the encoded staging file:
// each pass pulls its input through a callback, as the input state's protocol
// has it, and reports an output status. Rates and channels are the same on
// both sides; only the sample format changes.
class AudioEncodingConverter {
public:
    using InputCallback = std::function<AudioPcmBuffer*(AudioConverterInputStatus&)>;

    // Opens the encoder over `descriptor` (the staging file). A format the
    // encoder cannot produce for this rate and channel count fails with
    // invalidDestinationFormat.
    // The container follows the kind (WAV and CAF share their settings).
    static VeskResult<std::unique_ptr<AudioEncodingConverter>> create(AudioConversionFormat::Kind kind,
        const AudioOutputSettings& settings, int descriptor, const QString& path);
    ~AudioEncodingConverter();

    // One pass: pulls input until the callback has none now (inputRanDry) or
    // the stream ended (the encoder is drained and closed: endOfStream). An
    // encoder failure gives `error` and the error status.
    AudioConverterOutputStatus convert(const InputCallback& input, VeskError& error);

private:
    explicit AudioEncodingConverter(std::unique_ptr<ffmpeg::FfmpegAudioEncoder> encoder);
    std::unique_ptr<ffmpeg::FfmpegAudioEncoder> m_encoder;
    bool m_ended = false;
};

} // namespace vesk
