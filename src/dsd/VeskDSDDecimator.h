#pragma once

#include "VeskDSDReader.h"

#include "core/VeskResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vesk {

// How a DSD stream becomes PCM. Both give the same rate and frame count.
enum class VeskDSDConversionQuality {
    // Boxcar average of each group of one-bit samples, a one-pole low-pass
    // and a 0.92 scale: quick, but it rolls off well inside the audio band
    // (about -12 dB at 20 kHz for 176.4 kHz output).
    preview,
    // A two-stage linear-phase decimation low-pass, flat to 20 kHz, that
    // removes the modulator's shaped noise before each decimation step.
    playback,
};

// Receives decoded PCM: channel c's `frames` samples at channels[c].
using VeskPcmSink = std::function<VeskStatus(const float* const* channels, int frames)>;

// Turns byte frames of one DSD stream into 32-bit float PCM at the DSD rate
// divided by `factor`, one output frame per `factor` one-bit samples (the
// last one for what is left). Output is gathered and handed to the sink in
// blocks of at most 4096 frames. One stream per instance; one thread.
class VeskDSDDecimator {
public:
    static constexpr int kBlockFrames = 4096;
    static constexpr int kMinimumFactor = 8;

    virtual ~VeskDSDDecimator() = default;

    static std::unique_ptr<VeskDSDDecimator> make(VeskDSDConversionQuality quality, const VeskDSDFileInfo& info,
        int factor, VeskPcmSink sink);
    // The factor for a requested output rate: the DSD rate divided by the
    // requested rate (176400 when it is not finite or below 44100), rounded
    // half away from zero, at least 8.
    static int factorFor(std::int64_t dsdRate, double requestedRate);

    virtual VeskStatus consume(const VeskDSDByteFrames& frames) = 0;
    // Emits what the end of the stream completes and hands every frame on.
    virtual VeskStatus finish() = 0;

    std::int64_t framesWritten() const { return m_framesWritten; }
    int channels() const { return m_channels; }

protected:
    VeskDSDDecimator(int channels, VeskPcmSink sink);
    // Channel c's slot for the next frame; call `commitFrame` once all are set.
    float* slot(int channel) { return m_block[std::size_t(channel)].data() + m_filled; }
    VeskStatus commitFrame();
    VeskStatus flush();

private:
    int m_channels;
    VeskPcmSink m_sink;
    std::vector<std::vector<float>> m_block;
    std::vector<const float*> m_pointers;
    int m_filled = 0;
    std::int64_t m_framesWritten = 0;
};

} // namespace vesk
