#pragma once

#include "platform/media/VeskAudioTap.h"
#include "playback/AudioDSPConfiguration.h"

#include <QList>

#include <memory>

namespace vesk {

// The processing tap of one player item: runs the DSP chain (channel mixer,
// equalizer, crossfeed, dither) on every buffer and measures the RMS and
// peak of the first two channels for the level meters.
//
// Threads: the configure methods, noteMusicResumes, the metering switch and
// the meter getters belong to the control (main) thread;
// prepare/process/unprepare run on the real-time thread and never allocate,
// lock or block. Parameters reach the render thread through a
// sequence-counted exchange; a change takes effect at the next buffer (at
// the latest a few buffers later while a writer keeps interfering). The
// filter, crossfeed and noise-shaping memories run on across changes, so a
// setting moved while the music plays is not heard as a click; prepare and
// unprepare clear them, and so does switching a stage on. While music plays, the mixer's settings and switch, the crossfeed's
// amount, low-pass and switch, the preamp and the equalizer's switch move
// from old to new over a few milliseconds, a new preset over a few tens
// (see RenderChain::rebuild). Every argument is clamped into its range;
// none is rejected.
class VeskAudioMeterTap final : public VeskAudioTap {
public:
    VeskAudioMeterTap();
    ~VeskAudioMeterTap() override;

    void prepare(const VeskAudioFormat& format, int maxFrames) override;
    void process(void* interleavedSamples, int frames) override;
    void unprepare() override;

    // All four groups in one write.
    void configureDSP(const AudioDSPConfiguration& configuration);
    void configureEqualizer(bool enabled, float preampDB, const QList<float>& bandGainsDB);
    void configureCrossfeed(bool enabled, float amount, float cutoffHz);
    void configureDither(bool enabled, qint64 targetBitDepth, float noiseShaping);
    void configureChannelMixer(bool enabled, const QList<qint64>& inputMap,
        const QList<float>& gainsDB, const QList<bool>& mutes, const QList<bool>& solos,
        const QList<bool>& polarityInverted);

    // The music is about to go on after it stood still (a pause). Settings
    // written while it stood apply at once from the next buffer on, rather
    // than moving there from the old ones as if the music had gone on (a
    // new preset would otherwise be heard only tens of milliseconds late).
    void noteMusicResumes();

    // Switches measuring on or off and zeroes the four meter values. A
    // buffer being rendered at that moment may still store one last value.
    void setMeteringEnabled(bool enabled);

    // The last rendered buffer's RMS per side, 0 ... 1.
    float leftRMS() const;
    float rightRMS() const;
    // The highest peak since the last consume, 0 ... 1.
    float leftPeak() const;
    float rightPeak() const;
    // Returns the highest peak since the previous consume and resets it, in
    // one step, so no peak is lost or counted twice.
    float consumeLeftPeak();
    float consumeRightPeak();

private:
    struct State;
    void publishMeters(const void* samples, int frames);
    void resetMeters();

    std::unique_ptr<State> m_state;
};

} // namespace vesk
