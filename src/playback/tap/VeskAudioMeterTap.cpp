/*
 * Connects settings made on the control thread with buffers handled on the render thread. A
 * configure call normalizes its arguments and writes its groups into the shared parameter block;
 * the next buffer picks up the new snapshot, rebuilds the chain from it, runs through the chain
 * and is then measured, so the meters show the processed sound. Levels travel back through four
 * atomics. Until prepare has supplied a format, process only zeroes the meters.
 */
#include "playback/tap/VeskAudioMeterTap.h"

#include "playback/tap/LevelMeasurement.h"
#include "playback/tap/RenderChain.h"
#include "playback/tap/TapParameterBlock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace vesk {

using namespace vesk::tap;

namespace {

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
    "meter values are exchanged with the real-time thread without locks");

// NaN has to be caught before the clamp, which would return it unchanged. A level of 1.3 shows as
// 1.
float meterValue(float value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

// A failed exchange reloads `current`, so the loop ends once the value is stored or the slot
// already holds at least as much. If the slot held 0.5 and a consume zeroes it just before 0.7 is
// exchanged, the exchange fails, `current` becomes 0 and the next round stores 0.7.
void raiseToAtLeast(std::atomic<float>& slot, float value)
{
    float current = slot.load();
    while (value > current && !slot.compare_exchange_weak(current, value)) {
    }
}

} // namespace

struct VeskAudioMeterTap::State {
    // Shared with the control thread.
    TapParameterBlock parameters;
    std::atomic<bool> meteringEnabled {false};
    // Counts the music's resumptions after it stood still.
    std::atomic<uint32_t> resumptions {0};
    // Each measured buffer overwrites the RMS values, while the peaks only rise until they are
    // consumed or reset.
    std::atomic<float> leftRMS {0.0f};
    std::atomic<float> rightRMS {0.0f};
    std::atomic<float> leftPeak {0.0f};
    std::atomic<float> rightPeak {0.0f};

    // Render thread only.
    bool prepared = false;
    VeskAudioFormat format;
    uint32_t appliedGeneration = TapParameterBlock::kNoGeneration;
    uint32_t seenResumptions = 0;
    TapParameters snapshot;
    RenderChain chain;
};

VeskAudioMeterTap::VeskAudioMeterTap()
    : m_state(std::make_unique<State>())
{
}

VeskAudioMeterTap::~VeskAudioMeterTap() = default;

void VeskAudioMeterTap::prepare(const VeskAudioFormat& format, int maxFrames)
{
    State& s = *m_state;
    s.format = format;
    s.prepared = true;
    // The next buffer rebuilds everything for this format, even when the
    // parameters did not change.
    s.appliedGeneration = TapParameterBlock::kNoGeneration;
    s.chain.resetMemories();
    resetMeters();
}

void VeskAudioMeterTap::unprepare()
{
    m_state->chain.resetMemories();
    resetMeters();
}

void VeskAudioMeterTap::process(void* interleavedSamples, int frames)
{
    State& s = *m_state;
    // The samples stay untouched in these cases, and the meters drop to 0 instead of freezing at
    // the last level.
    if (interleavedSamples == nullptr || frames < 1 || !s.prepared || s.format.channels < 1) {
        resetMeters();
        return;
    }
    // Parameters written before a resumption are read after it (release and
    // acquire on the count).
    if (const uint32_t resumptions = s.resumptions.load(std::memory_order_acquire);
        resumptions != s.seenResumptions) {
        // The render thread only compares the count, so several resumptions between two buffers
        // act as one. The chain has to hear of it before the rebuild below, which is where
        // settings written during the pause take effect.
        s.seenResumptions = resumptions;
        s.chain.noteMusicStood();
    }
    uint32_t generation = 0;
    if (s.parameters.read(s.appliedGeneration, s.snapshot, generation)
        == TapParameterBlock::ReadResult::updated) {
        // When the read brings nothing new or was disturbed, the chain goes on with its previous
        // settings. appliedGeneration then stays as it was, so the next buffer tries again.
        s.chain.rebuild(s.snapshot, s.format.sampleRate);
        s.appliedGeneration = generation;
    }
    // Also with every group off: the chain notes that music is playing, and
    // then leaves it untouched.
    if (s.format.sampleFormat == VeskSampleFormat::Int16)
        s.chain.process(static_cast<int16_t*>(interleavedSamples), frames, s.format.channels);
    else
        s.chain.process(static_cast<float*>(interleavedSamples), frames, s.format.channels);
    if (s.meteringEnabled.load(std::memory_order_relaxed))
        publishMeters(interleavedSamples, frames);
}

void VeskAudioMeterTap::publishMeters(const void* samples, int frames)
{
    State& s = *m_state;
    const int channels = s.format.channels;
    // The offset picks the channel and the stride skips the others: channel 1 of 6 reads samples
    // 1, 7, 13 and so on.
    auto measure = [&](int channel) {
        if (s.format.sampleFormat == VeskSampleFormat::Int16)
            return measureLevels(static_cast<const int16_t*>(samples) + channel, frames, channels);
        return measureLevels(static_cast<const float*>(samples) + channel, frames, channels);
    };
    LevelMeasurement left;
    LevelMeasurement right;
    // Float buffers with two or more channels have both sides measured in one call. Int16 goes
    // channel by channel, and a mono buffer shows the same level on both sides.
    if (channels >= 2 && s.format.sampleFormat == VeskSampleFormat::Float32) {
        const StereoLevels pair = measureFrontPair(static_cast<const float*>(samples), frames, channels);
        left = pair.left;
        right = pair.right;
    } else {
        left = measure(0);
        right = channels >= 2 ? measure(1) : left;
    }
    s.leftRMS.store(meterValue(left.rms), std::memory_order_relaxed);
    s.rightRMS.store(meterValue(right.rms), std::memory_order_relaxed);
    // Raising instead of storing keeps a short peak alive when several buffers pass between two
    // looks at the meter.
    raiseToAtLeast(s.leftPeak, meterValue(left.peak));
    raiseToAtLeast(s.rightPeak, meterValue(right.peak));
}

void VeskAudioMeterTap::resetMeters()
{
    State& s = *m_state;
    s.leftRMS.store(0.0f, std::memory_order_relaxed);
    s.rightRMS.store(0.0f, std::memory_order_relaxed);
    s.leftPeak.store(0.0f);
    s.rightPeak.store(0.0f);
}

void VeskAudioMeterTap::configureDSP(const AudioDSPConfiguration& configuration)
{
    m_state->parameters.write(
        TapParameters::fromConfiguration(configuration), TapParameterGroup::all);
}

void VeskAudioMeterTap::configureEqualizer(
    bool enabled, float preampDB, const QList<float>& bandGainsDB)
{
    // The other groups keep their defaults in `c`, which does not disturb the current settings
    // because only the equalizer's slots are stored. The other methods for a single group work the
    // same way.
    AudioDSPConfiguration c;
    c.equalizerEnabled = enabled;
    c.equalizerPreampDB = preampDB;
    c.equalizerBandGainsDB = bandGainsDB;
    m_state->parameters.write(TapParameters::fromConfiguration(c), TapParameterGroup::equalizer);
}

void VeskAudioMeterTap::configureCrossfeed(bool enabled, float amount, float cutoffHz)
{
    AudioDSPConfiguration c;
    c.crossfeedEnabled = enabled;
    c.crossfeedAmount = amount;
    c.crossfeedCutoffHz = cutoffHz;
    m_state->parameters.write(TapParameters::fromConfiguration(c), TapParameterGroup::crossfeed);
}

void VeskAudioMeterTap::configureDither(bool enabled, qint64 targetBitDepth, float noiseShaping)
{
    AudioDSPConfiguration c;
    c.ditherEnabled = enabled;
    c.ditherTargetBitDepth = targetBitDepth;
    c.noiseShaping = noiseShaping;
    m_state->parameters.write(TapParameters::fromConfiguration(c), TapParameterGroup::dither);
}

void VeskAudioMeterTap::configureChannelMixer(bool enabled, const QList<qint64>& inputMap,
    const QList<float>& gainsDB, const QList<bool>& mutes, const QList<bool>& solos,
    const QList<bool>& polarityInverted)
{
    AudioDSPConfiguration c;
    c.channelMixerEnabled = enabled;
    c.channelInputMap = inputMap;
    c.channelGainsDB = gainsDB;
    c.channelMutes = mutes;
    c.channelSolos = solos;
    c.channelPolarityInverted = polarityInverted;
    m_state->parameters.write(TapParameters::fromConfiguration(c), TapParameterGroup::mixer);
}

void VeskAudioMeterTap::noteMusicResumes()
{
    // The release pairs with the acquire in process, so settings for the resumed music must be
    // written before this call. Written after it, they could arrive a buffer later and be treated
    // as a change during playback.
    m_state->resumptions.fetch_add(1, std::memory_order_release);
}

void VeskAudioMeterTap::setMeteringEnabled(bool enabled)
{
    // The switch comes before the zeroing. In the other order, a buffer starting between the two
    // would put fresh values on a meter that was just turned off.
    m_state->meteringEnabled.store(enabled, std::memory_order_relaxed);
    resetMeters();
}

float VeskAudioMeterTap::leftRMS() const { return m_state->leftRMS.load(std::memory_order_relaxed); }
float VeskAudioMeterTap::rightRMS() const { return m_state->rightRMS.load(std::memory_order_relaxed); }
float VeskAudioMeterTap::leftPeak() const { return m_state->leftPeak.load(); }
float VeskAudioMeterTap::rightPeak() const { return m_state->rightPeak.load(); }
float VeskAudioMeterTap::consumeLeftPeak() { return m_state->leftPeak.exchange(0.0f); }
float VeskAudioMeterTap::consumeRightPeak() { return m_state->rightPeak.exchange(0.0f); }

} // namespace vesk
