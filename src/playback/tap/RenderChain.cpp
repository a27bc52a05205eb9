#include "playback/tap/RenderChain.h"

#include "playback/tap/SampleConversion.h"
#include "playback/tap/TapLimits.h"

#include <algorithm>

namespace vesk::tap {

namespace {

float readSample(float x) { return finiteSample(x); }
float readSample(int16_t x) { return int16ToFloat(x); }
void writeSample(float& into, float x) { into = clippedSample(x); }
void writeSample(int16_t& into, float x) { into = floatToInt16(x); }

} // namespace

void RenderChain::rebuild(const TapParameters& p, double sampleRate)
{
    const double fs = usableSampleRate(sampleRate);
    m_equalizerOn = p.equalizerEnabled;
    m_equalizer.configure(p.preampDB, p.bandGainsDB, fs);
    m_crossfeed.configure(p.crossfeedAmount, p.crossfeedCutoffHz, fs);
    m_crossfeedOn = p.crossfeedEnabled && m_crossfeed.isActive();
    m_ditherOn = p.ditherEnabled;
    m_dither.configure(p.targetBitDepth, p.noiseShaping);
    m_mixerOn = p.channelMixerEnabled;
    m_mixer.configure(p.inputMap, p.gainsDB, p.mutes, p.solos, p.polarityInverted);
}

void RenderChain::resetMemories()
{
    m_equalizer.reset();
    m_crossfeed.reset();
    m_dither.reset();
}

void RenderChain::process(float* samples, int frames, int channels)
{
    processFrames(samples, frames, channels);
}

void RenderChain::process(int16_t* samples, int frames, int channels)
{
    processFrames(samples, frames, channels);
}

template<typename Sample>
void RenderChain::processFrames(Sample* samples, int frames, int channels)
{
    if (!isActive() || samples == nullptr || frames < 1 || channels < 1)
        return;
    const int processed = std::min(channels, kMaxProcessedChannels);
    const int mixed = std::min(channels, kMixerChannelCount);
    float frame[kMaxProcessedChannels];
    for (int f = 0; f < frames; ++f) {
        Sample* s = samples + static_cast<long>(f) * channels;
        for (int c = 0; c < processed; ++c)
            frame[c] = readSample(s[c]);
        if (m_mixerOn)
            m_mixer.process(frame, mixed);
        if (m_equalizerOn) {
            int c = 0;
            if (processed >= 2) {
                m_equalizer.processPair(frame[0], frame[1]);
                c = 2;
            }
            for (; c < processed; ++c)
                frame[c] = m_equalizer.process(c, frame[c]);
        }
        if (m_crossfeedOn && processed >= 2)
            m_crossfeed.process(frame[0], frame[1]);
        if (m_ditherOn) {
            for (int c = 0; c < processed; ++c)
                frame[c] = m_dither.process(c, frame[c]);
        }
        for (int c = 0; c < processed; ++c)
            writeSample(s[c], frame[c]);
    }
}

} // namespace vesk::tap
