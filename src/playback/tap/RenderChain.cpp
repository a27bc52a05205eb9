#include "playback/tap/RenderChain.h"

#include "playback/tap/FrontPairPost.h"
#include "playback/tap/SampleConversion.h"
#include "playback/tap/TapLimits.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace vesk::tap {

namespace {

float readSample(float x) { return finiteSample(x); }
float readSample(int16_t x) { return int16ToFloat(x); }
void writeSample(float& into, float x) { into = clippedSample(x); }
void writeSample(int16_t& into, float x) { into = floatToInt16(x); }

constexpr std::array<float, kEqualizerBandCount> kFlat {};

} // namespace

void RenderChain::rebuild(const TapParameters& p, double sampleRate)
{
    const double fs = usableSampleRate(sampleRate);
    const bool equalizerWasOn = m_equalizerOn;
    const bool crossfeedWasOn = m_crossfeedOn;
    const bool ditherWasOn = m_ditherOn;
    // The equalizer switched off moves to flat, which is exactly the
    // identity, and stops there; switched on, it starts from silence (its
    // memories are from before it was off) and from flat, and moves to its
    // curve. Both move smoothly while music plays.
    m_equalizerWanted = p.equalizerEnabled;
    if (m_equalizerWanted && !equalizerWasOn) {
        m_equalizer.reset();
        m_equalizer.configure(0.0f, kFlat, fs, false);
    }
    if (m_equalizerWanted)
        m_equalizer.configure(p.preampDB, p.bandGainsDB, fs, m_playing);
    else
        m_equalizer.configure(0.0f, kFlat, fs, m_playing && equalizerWasOn);
    m_equalizerOn = m_equalizerWanted || m_equalizer.isMoving();
    // The crossfeed switched off moves to amount 0, where it is the identity,
    // and stops there; switched on, it starts from silence (its memories are
    // from before it was off) at amount 0 and moves to its amount.
    m_crossfeedWanted = p.crossfeedEnabled && CrossfeedStage::crossfeeds(p.crossfeedAmount);
    if (m_crossfeedWanted && !crossfeedWasOn) {
        m_crossfeed.configure(0.0f, p.crossfeedCutoffHz, fs, false);
        m_crossfeed.reset();
    }
    m_crossfeed.configure(m_crossfeedWanted ? p.crossfeedAmount : 0.0f, p.crossfeedCutoffHz, fs, m_playing);
    m_crossfeedOn = m_crossfeedWanted || m_crossfeed.isRamping();
    m_ditherOn = p.ditherEnabled;
    m_dither.configure(p.targetBitDepth, p.noiseShaping);
    if (m_ditherOn && !ditherWasOn)
        m_dither.reset();
    // A mixer switched off is the identity, and moves there like any other
    // setting; switched on, it moves from there.
    m_mixerWanted = p.channelMixerEnabled;
    if (m_mixerWanted)
        m_mixer.configure(p.inputMap, p.gainsDB, p.mutes, p.solos, p.polarityInverted, fs, m_playing);
    else
        m_mixer.configureIdentity(fs, m_playing);
    m_mixerOn = m_mixerWanted || m_mixer.isRamping();
}

void RenderChain::resetMemories()
{
    m_equalizer.reset();
    m_crossfeed.reset();
    m_dither.reset();
    m_playing = false;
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
    if (samples == nullptr || frames < 1 || channels < 1)
        return;
    m_playing = true;
    if (!isActive())
        return;
    const int processed = std::min(channels, kMaxProcessedChannels);
    if constexpr (std::is_same_v<Sample, float>) {
        if (processed == channels) {
            // In place: the buffer itself is the float work area.
            processInPlace(samples, frames, channels);
            finishBuffer();
            return;
        }
    }
    // Staged: read once into float, process, write back once.
    const int chunkFrames = kWorkSamples / processed;
    for (int start = 0; start < frames; start += chunkFrames) {
        const int count = std::min(chunkFrames, frames - start);
        Sample* s = samples + static_cast<long>(start) * channels;
        for (int f = 0; f < count; ++f)
            for (int c = 0; c < processed; ++c)
                m_work[f * processed + c] = readSample(s[static_cast<long>(f) * channels + c]);
        processWork(m_work, count, processed, processed);
        for (int f = 0; f < count; ++f)
            for (int c = 0; c < processed; ++c)
                writeSample(s[static_cast<long>(f) * channels + c], m_work[f * processed + c]);
    }
    finishBuffer();
}

// Built twice, for the plain instruction set and for processors with AVX2,
// chosen when loaded.
VESK_TAP_CLONES_V3
void RenderChain::processInPlace(float* samples, int frames, int channels)
{
    const long count = static_cast<long>(frames) * channels;
    makeFinite(samples, count);
    processWork(samples, frames, channels, channels);
    clipToFullScale(samples, count);
}

void RenderChain::finishBuffer()
{
    // A mixer, equalizer or crossfeed switched off stops once it has reached
    // the identity.
    if (m_mixerOn && !m_mixerWanted && !m_mixer.isRamping())
        m_mixerOn = false;
    if (m_equalizerOn && !m_equalizerWanted && !m_equalizer.isMoving())
        m_equalizerOn = false;
    if (m_crossfeedOn && !m_crossfeedWanted && !m_crossfeed.isRamping())
        m_crossfeedOn = false;
}

void RenderChain::processFrontPair(float* work, int frames, int stride)
{
    if (m_crossfeedOn && m_crossfeed.isRamping()) [[unlikely]] {
        // The crossfeed's amount moves from frame to frame: the equalizer
        // first, then the crossfeed and the dither frame by frame.
        const int faded = m_equalizer.isFading() ? m_equalizer.processFrontPairFading(work, frames, stride) : 0;
        if (faded < frames)
            m_equalizer.processFrontPair(work + static_cast<long>(faded) * stride, frames - faded, stride);
        for (int f = 0; f < frames; ++f) {
            float* frame = work + static_cast<long>(f) * stride;
            m_crossfeed.process(frame[0], frame[1]);
            if (m_ditherOn) {
                frame[0] = m_dither.process(0, frame[0]);
                frame[1] = m_dither.process(1, frame[1]);
            }
        }
        return;
    }
    if (m_equalizer.isFading()) [[unlikely]] {
        const int faded = m_equalizer.processFrontPairFading(work, frames, stride);
        if (m_crossfeedOn || m_ditherOn) {
            FrontPairPost<false> post {m_crossfeedOn, m_ditherOn, m_crossfeed.takeFrontPair(), m_dither.takeFrontPair()};
            for (int f = 0; f < faded; ++f) {
                float* frame = work + static_cast<long>(f) * stride;
                post(frame[0], frame[1]);
            }
            m_crossfeed.restoreFrontPair(post.crossfeed);
            m_dither.restoreFrontPair(post.dither);
        }
        work += static_cast<long>(faded) * stride;
        frames -= faded;
        if (frames == 0)
            return;
    }
    // Crossfeed and dither of the front pair ride along with the
    // equalizer's wavefront.
    if (m_crossfeedOn && m_ditherOn)
        processFrontPairWithPost<true>(work, frames, stride);
    else if (m_crossfeedOn || m_ditherOn)
        processFrontPairWithPost<false>(work, frames, stride);
    else
        m_equalizer.processFrontPair(work, frames, stride);
}

template<bool Both>
void RenderChain::processFrontPairWithPost(float* work, int frames, int stride)
{
    FrontPairPost<Both> post {m_crossfeedOn, m_ditherOn, m_crossfeed.takeFrontPair(), m_dither.takeFrontPair()};
    m_equalizer.processFrontPair(work, frames, stride, post);
    m_crossfeed.restoreFrontPair(post.crossfeed);
    m_dither.restoreFrontPair(post.dither);
}

// Built twice, for the plain instruction set and for processors with AVX2,
// chosen when loaded.
VESK_TAP_CLONES_V3
void RenderChain::processWork(float* work, int frames, int stride, int channels)
{
    if (m_mixerOn)
        m_mixer.process(work, frames, stride, std::min(channels, kMixerChannelCount));
    int first = 0; // channels from here on still need their own passes
    if (m_equalizerOn) {
        m_equalizer.beginBuffer(work, frames, stride, channels);
        if (channels >= 2) {
            processFrontPair(work, frames, stride);
            first = 2;
        }
        for (int c = first; c < channels; ++c)
            m_equalizer.processChannel(c, work + c, frames, stride);
        m_equalizer.endBuffer(frames);
    } else if (m_crossfeedOn && channels >= 2) {
        for (int f = 0; f < frames; ++f) {
            float* frame = work + static_cast<long>(f) * stride;
            m_crossfeed.process(frame[0], frame[1]);
        }
    }
    if (m_crossfeedOn && channels < 2)
        m_crossfeed.skipFrames(frames);
    if (m_ditherOn && first < channels) {
        for (int f = 0; f < frames; ++f) {
            float* frame = work + static_cast<long>(f) * stride;
            for (int c = first; c < channels; ++c)
                frame[c] = m_dither.process(c, frame[c]);
        }
    }
}


} // namespace vesk::tap
