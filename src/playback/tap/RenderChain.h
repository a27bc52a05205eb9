#pragma once

#include "playback/tap/ChannelMixer.h"
#include "playback/tap/CrossfeedStage.h"
#include "playback/tap/DitherStage.h"
#include "playback/tap/EqualizerStage.h"
#include "playback/tap/TapParameters.h"

#include <cstdint>

namespace vesk::tap {

// The signal chain for interleaved buffers, run in place: channel mixer
// (first 8 channels), preamp and equalizer (per channel), crossfeed (front
// pair), dither with noise shaping (per channel), then back to the buffer's
// format with clipping to full scale. Channels past the first 128 pass
// untouched. Samples are read and converted once per buffer and stay float
// between the stages; non-finite input samples count as 0. With every group
// off the buffer is not touched at all. Real-time safe: no allocation, lock
// or system call.
class RenderChain {
public:
    // Takes over new parameters for a sample rate (a missing or implausible
    // rate counts as 48 kHz). The filter, crossfeed and noise-shaping
    // memories run on, so that settings changed while the music plays (a
    // fader dragged) are not heard as clicks; a stage being switched on
    // starts from silence, as its memories are from before it was off. The
    // dither generators always run on. Once audio has passed since the last
    // reset, switches and jumps move smoothly as well: the mixer ramps from
    // the old mix to the new one, the preamp and the crossfeed's amount and
    // low-pass ramp, each over kSmoothRampSeconds, a new equalizer preset
    // crossfades (see EqualizerStage), and the mixer's, the equalizer's and
    // the crossfeed's switches move from and to the identity the same way;
    // before that, and after the music stood still, everything applies at
    // once. (The dither's switch still applies at once.)
    void rebuild(const TapParameters& parameters, double sampleRate);
    // Clears every filter, crossfeed and noise-shaping memory (a new stream
    // or format).
    void resetMemories();
    // The music stood still since the last buffer (a pause): new parameters
    // taken over before the next buffer apply at once, as nothing was heard
    // moving from the old ones. The memories run on.
    void noteMusicStood() { m_playing = false; }

    bool isActive() const { return m_equalizerOn || m_crossfeedOn || m_ditherOn || m_mixerOn; }

    void process(float* samples, int frames, int channels);
    void process(int16_t* samples, int frames, int channels);

private:
    template<typename Sample>
    void processFrames(Sample* samples, int frames, int channels);
    // Float frames of `channels` samples, all processed, in place: made
    // finite, through the stages, clipped.
    void processInPlace(float* samples, int frames, int channels);
    // The stages after reading, on `frames` frames of float with `stride`
    // floats per frame, of which the first `channels` are processed.
    void processWork(float* work, int frames, int stride, int channels);
    // The equalizer on the front pair with crossfeed and dither (at least
    // one of them on; `Both`: both) riding along.
    template<bool Both>
    void processFrontPairWithPost(float* work, int frames, int stride);
    // The equalizer on the front pair, crossfeed and dither after it, with
    // its crossfade for as long as one runs.
    void processFrontPair(float* work, int frames, int stride);
    void finishBuffer();

    // Float staging for formats that cannot be processed in place.
    static constexpr int kWorkSamples = 16384;

    bool m_equalizerOn = false;
    bool m_crossfeedOn = false;
    bool m_ditherOn = false;
    bool m_mixerOn = false;
    // The mixer's, the equalizer's and the crossfeed's switches; while one
    // moves to the identity after being switched off, it runs on.
    bool m_mixerWanted = false;
    bool m_equalizerWanted = false;
    bool m_crossfeedWanted = false;
    // Audio has passed since the last reset of the memories, or since the
    // music last stood still.
    bool m_playing = false;
    ChannelMixer m_mixer;
    EqualizerStage m_equalizer;
    CrossfeedStage m_crossfeed;
    DitherStage m_dither;
    float m_work[kWorkSamples];
};

} // namespace vesk::tap
