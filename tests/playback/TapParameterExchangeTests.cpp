#include "HighBandResidue.h"
#include "TapTestSupport.h"

#include "playback/VeskEqualizerPreset.h"
#include "playback/tap/TapParameterBlock.h"
#include "platform/media/VeskPlaybackRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

using namespace vesk;
using namespace vesk::test;
using vesk::tap::TapParameterBlock;
using vesk::tap::TapParameterGroup;
using vesk::tap::TapParameters;

namespace {

// Parameters whose every slot is derived from `k`, so a snapshot that mixes
// two writes is recognisable.
TapParameters stamped(uint32_t k)
{
    const float f = static_cast<float>(k);
    TapParameters p;
    p.equalizerEnabled = p.crossfeedEnabled = p.ditherEnabled = p.channelMixerEnabled = (k & 1) != 0;
    p.preampDB = p.crossfeedAmount = p.crossfeedCutoffHz = p.noiseShaping = f;
    p.bandGainsDB.fill(f);
    p.targetBitDepth = k;
    p.inputMap.fill(k);
    p.gainsDB.fill(f);
    p.mutes.fill((k & 1) != 0);
    p.solos.fill((k & 1) != 0);
    p.polarityInverted.fill((k & 1) != 0);
    return p;
}

bool isStamped(const TapParameters& p, uint32_t k)
{
    const TapParameters want = stamped(k);
    return p.equalizerEnabled == want.equalizerEnabled && p.preampDB == want.preampDB
        && p.bandGainsDB == want.bandGainsDB && p.crossfeedEnabled == want.crossfeedEnabled
        && p.crossfeedAmount == want.crossfeedAmount && p.crossfeedCutoffHz == want.crossfeedCutoffHz
        && p.ditherEnabled == want.ditherEnabled && p.targetBitDepth == want.targetBitDepth
        && p.noiseShaping == want.noiseShaping && p.channelMixerEnabled == want.channelMixerEnabled
        && p.inputMap == want.inputMap && p.gainsDB == want.gainsDB && p.mutes == want.mutes
        && p.solos == want.solos && p.polarityInverted == want.polarityInverted;
}

} // namespace

TEST(TapParameterExchange, SnapshotsNeverMixTwoWrites)
{
    TapParameterBlock block;
    std::atomic<bool> done {false};
    std::thread writer([&] {
        for (uint32_t k = 1; !done.load(); ++k) {
            block.write(stamped(k), TapParameterGroup::all);
            std::this_thread::yield();
        }
    });
    // The initial values are no write of the test's.
    uint32_t applied = TapParameterBlock::kInitialGeneration;
    int updates = 0;
    int torn = 0;
    for (long i = 0; i < 50'000'000 && updates < 2000; ++i) {
        TapParameters p;
        uint32_t generation = 0;
        if (block.read(applied, p, generation) != TapParameterBlock::ReadResult::updated)
            continue;
        EXPECT_EQ(generation % 2, 0u);
        applied = generation;
        ++updates;
        if (!isStamped(p, p.targetBitDepth))
            ++torn;
    }
    done = true;
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(updates, 10);
}

TEST(TapParameterExchange, GroupWritesTouchOnlyTheirSlots)
{
    TapParameterBlock block;
    uint32_t generation = 0;
    TapParameters p;
    EXPECT_EQ(block.read(TapParameterBlock::kInitialGeneration, p, generation),
        TapParameterBlock::ReadResult::unchanged);

    block.write(stamped(3), TapParameterGroup::all);
    block.write(stamped(8), TapParameterGroup::crossfeed);
    ASSERT_EQ(block.read(TapParameterBlock::kNoGeneration, p, generation),
        TapParameterBlock::ReadResult::updated);
    EXPECT_EQ(generation, TapParameterBlock::kInitialGeneration + 4);
    EXPECT_EQ(p.crossfeedAmount, 8.0f);
    EXPECT_EQ(p.crossfeedCutoffHz, 8.0f);
    EXPECT_FALSE(p.crossfeedEnabled);
    EXPECT_EQ(p.preampDB, 3.0f);
    EXPECT_EQ(p.noiseShaping, 3.0f);
    EXPECT_EQ(p.gainsDB[7], 3.0f);
    EXPECT_EQ(block.read(generation, p, generation), TapParameterBlock::ReadResult::unchanged);
}

TEST(TapParameterExchange, ChangesWhileAudioRunsNeverTearABuffer)
{
    // Mixer trim g and preamp -g/2 in one write: every buffer that has
    // settled (a new setting ramps in over a few milliseconds) must carry
    // the same net gain in every sample, one of the four written; a mix of
    // two writes would settle elsewhere. The writer pauses now and then so
    // that ramps can finish.
    const float trims[] = {-12.0f, -6.0f, 0.0f, 6.0f};
    std::set<int> allowed;
    for (float g : trims)
        allowed.insert(static_cast<int>(std::lround(0.25 * std::pow(10.0, g / 40.0) * 1e6)));
    auto tap = preparedTap(AudioDSPConfiguration {}, 48000, 8);
    std::atomic<bool> done {false};
    std::thread writer([&] {
        for (int k = 0; !done.load(); ++k) {
            const float g = trims[k % 4];
            AudioDSPConfiguration c;
            c.channelMixerEnabled = true;
            c.channelGainsDB = QList<float>(8, g);
            c.equalizerEnabled = true;
            c.equalizerPreampDB = -g / 2.0f;
            tap->configureDSP(c);
            if (k % 5 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            else
                std::this_thread::yield();
        }
    });
    std::set<int> seen;
    int settled = 0;
    int wrong = 0;
    std::vector<float> buffer(8 * 64);
    for (int i = 0; i < 4'000'000 && (i < 40000 || settled < 2000 || seen.size() < 4); ++i) {
        std::fill(buffer.begin(), buffer.end(), 0.25f);
        tap->process(buffer.data(), 64);
        if ((buffer[0] == 0.25f && i == 0)
            || std::any_of(buffer.begin(), buffer.end(), [&](float v) { return v != buffer[0]; }))
            continue; // nothing applied yet, or a ramp
        ++settled;
        const int key = static_cast<int>(std::lround(buffer[0] * 1e6));
        if (allowed.count(key) == 0 && ++wrong < 5)
            ADD_FAILURE() << "buffer " << i << " settled at " << buffer[0];
        seen.insert(key);
    }
    done = true;
    writer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(settled, 100);
    EXPECT_EQ(seen.size(), 4u);
}

TEST(TapMeters, PublishRMSAndHeldPeaksOfTheFrontPair)
{
    auto tap = preparedTap(AudioDSPConfiguration {});
    std::vector<float> loud = sineFrames(1000, 44100, 4410, 2, 0.5, {0});
    tap->process(loud.data(), 441);
    EXPECT_EQ(tap->leftRMS(), 0.0f) << "metering is off";
    EXPECT_EQ(tap->consumeLeftPeak(), 0.0f);

    tap->setMeteringEnabled(true);
    tap->process(loud.data(), 4410);
    EXPECT_NEAR(tap->leftRMS(), 0.5 / std::sqrt(2.0), 1e-4);
    EXPECT_EQ(tap->rightRMS(), 0.0f);
    EXPECT_NEAR(tap->leftPeak(), 0.5f, 1e-4);

    // The peak is the highest since the last consume; the RMS only the last buffer's.
    std::vector<float> quiet = sineFrames(1000, 44100, 441, 2, 0.1);
    tap->process(quiet.data(), 441);
    EXPECT_NEAR(tap->leftRMS(), 0.1 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(tap->consumeLeftPeak(), 0.5f, 1e-4);
    EXPECT_NEAR(tap->consumeRightPeak(), 0.1f, 1e-4);
    EXPECT_EQ(tap->consumeLeftPeak(), 0.0f);

    // Over full scale and invalid: clamped; NaN ignored by the peak.
    std::vector<float> hot = {1.7f, std::numeric_limits<float>::quiet_NaN(), -0.2f, 0.1f};
    tap->process(hot.data(), 2);
    EXPECT_EQ(tap->consumeLeftPeak(), 1.0f);
    EXPECT_EQ(tap->rightRMS(), 0.0f) << "non-finite RMS reads 0";

    tap->setMeteringEnabled(true);
    EXPECT_EQ(tap->leftRMS(), 0.0f);
    EXPECT_EQ(tap->leftPeak(), 0.0f);
}

TEST(TapMeters, MonoCopiesLeftAndSixteenBitIsScaled)
{
    auto mono = preparedTap(AudioDSPConfiguration {}, 44100, 1);
    mono->setMeteringEnabled(true);
    std::vector<float> samples = sineFrames(500, 44100, 882, 1, 0.25, {0});
    mono->process(samples.data(), 882);
    EXPECT_GT(mono->leftRMS(), 0.17f);
    EXPECT_EQ(mono->rightRMS(), mono->leftRMS());
    EXPECT_EQ(mono->consumeRightPeak(), mono->consumeLeftPeak());

    auto pcm = preparedTap(AudioDSPConfiguration {}, 44100, 2, VeskSampleFormat::Int16);
    pcm->setMeteringEnabled(true);
    std::vector<int16_t> frames = {16384, -32768, -16384, 0};
    pcm->process(frames.data(), 2);
    EXPECT_EQ(pcm->leftRMS(), 0.5f);
    EXPECT_EQ(pcm->consumeRightPeak(), 1.0f);

    // No buffer or a re-prepare resets the meters.
    pcm->process(nullptr, 10);
    EXPECT_EQ(pcm->leftRMS(), 0.0f);
}

TEST(TapLifecycle, PrepareSwitchingOnAndRateFallbackRestartFromSilenceNewParametersDoNot)
{
    AudioDSPConfiguration config;
    config.equalizerEnabled = true;
    config.equalizerBandGainsDB = QList<float>(31, 4.0f);
    config.crossfeedEnabled = true;
    config.crossfeedAmount = 0.7f;
    const std::vector<float> first = sineFrames(60, 48000, 2048, 2, 0.4);
    const std::vector<float> second = sineFrames(90, 48000, 2048, 2, 0.3);
    auto freshOutput = [&](double rate) {
        std::vector<float> out = second;
        preparedTap(config, rate)->process(out.data(), 2048);
        return out;
    };

    // A new write (even of the same values) keeps the filter memories: the
    // next buffer comes out as if nothing had been written.
    auto tap = preparedTap(config, 48000);
    auto unwritten = preparedTap(config, 48000);
    std::vector<float> warmUp = first;
    tap->process(warmUp.data(), 2048);
    warmUp = first;
    unwritten->process(warmUp.data(), 2048);
    tap->configureDSP(config);
    std::vector<float> out = second;
    tap->process(out.data(), 2048);
    std::vector<float> expected = second;
    unwritten->process(expected.data(), 2048);
    EXPECT_EQ(out, expected);
    EXPECT_NE(out, freshOutput(48000));

    // A prepare clears them: the next buffer comes out as from a fresh tap.
    warmUp = first;
    tap->process(warmUp.data(), 2048);
    tap->prepare(VeskAudioFormat {48000, 2, VeskSampleFormat::Float32}, 2048);
    out = second;
    tap->process(out.data(), 2048);
    EXPECT_EQ(out, freshOutput(48000));

    // So does switching a stage on: its memories are from before it was off.
    // (The equalizer and the crossfeed move in from there, over the first
    // milliseconds; once it has, the crossfeed alone comes out exactly as
    // from a fresh tap.)
    AudioDSPConfiguration crossfeedOnly = config;
    crossfeedOnly.equalizerEnabled = false;
    auto crossfeedTap = preparedTap(crossfeedOnly, 48000);
    warmUp = first;
    crossfeedTap->process(warmUp.data(), 2048);
    AudioDSPConfiguration off = crossfeedOnly;
    off.crossfeedEnabled = false;
    crossfeedTap->configureDSP(off);
    warmUp = first;
    crossfeedTap->process(warmUp.data(), 2048);
    crossfeedTap->configureDSP(crossfeedOnly);
    out = second;
    crossfeedTap->process(out.data(), 2048);
    std::vector<float> fresh = second;
    preparedTap(crossfeedOnly, 48000)->process(fresh.data(), 2048);
    const long movedIn = 2 * 480; // 10 ms of stereo at 48 kHz
    EXPECT_TRUE(std::equal(out.begin() + movedIn, out.end(), fresh.begin() + movedIn));

    // A missing or implausible rate counts as 48 kHz.
    for (double rate : {0.0, std::numeric_limits<double>::quiet_NaN(), 7999.0})
        EXPECT_EQ(freshOutput(rate), freshOutput(48000)) << rate;
    EXPECT_NE(freshOutput(44100), freshOutput(48000));
}

// A fader drag writes the equalizer many times a second while the music
// plays. Each write goes on from the equalizer's, the crossfeed's and the
// noise shaper's memories, so a 100 Hz tone whose band is raised while it
// plays stays clean above 2 kHz: in small steps at every buffer or in
// larger ones a few buffers apart. (With the memories cut at each write,
// every step starts with a click near -20 dBFS; with the band's memories
// kept as they are for its new coefficients, the larger steps still click
// near -80 dBFS.)
TEST(TapLifecycle, ParameterWritesWhilePlayingAddNoClicks)
{
    constexpr double kRate = 48000;
    constexpr int kFrames = 72000;
    for (const int buffersPerStep : {1, 8}) {
        SCOPED_TRACE(buffersPerStep);
        AudioDSPConfiguration config;
        config.equalizerEnabled = true;
        config.crossfeedEnabled = true;
        config.ditherEnabled = true;
        config.noiseShaping = 0.5f;
        auto tap = preparedTap(config, kRate);
        std::vector<float> tone = sineFrames(100, kRate, kFrames, 2, std::pow(10.0, -18.0 / 20.0));
        const int buffers = kFrames / kBufferFrames;
        for (int b = 0; b < buffers; ++b) {
            const int step = b / buffersPerStep;
            config.equalizerBandGainsDB[7] = 12.0f * static_cast<float>(step * buffersPerStep) / static_cast<float>(buffers);
            tap->configureDSP(config);
            tap->process(tone.data() + static_cast<size_t>(b) * kBufferFrames * 2, kBufferFrames);
        }
        // From 0.25 s on, once the tone's own onset has left the measuring filter.
        EXPECT_LT(highBandResidueDB(tone, 2, kRate, 2000, 12000, buffers * kBufferFrames), -100.0);
    }
}

// A switch flipped while the music plays (a mute, a solo, a polarity, a swap
// of channels, the mixer, the equalizer or the crossfeed itself, a new
// preset, the crossfeed's low-pass moved, the player's volume) moves the
// signal from the old setting to the new one over a few milliseconds instead
// of from one sample to the next: a tone stays clean above 2 kHz, on every
// channel. (Stepped, each of these leaves between -20 and -50 dBFS there.)
// The low-pass and the volume are measured on a 1 kHz tone above 4 kHz,
// where a small move shows: stepped, the low-pass leaves up to -60 dBFS
// there, a 1 % volume step -70 to -90. A row's `midway` setting arrives
// half a buffer after its `after`, while that one still moves, and goes on
// from that move's course (a move started afresh from where the setting had
// come leaves -78 to -96 dBFS there). The signal takes the player's path:
// the item's run through its tap, then the volume, as the output hears it.
TEST(TapLifecycle, SwitchesAndPresetChangesWhilePlayingAddNoClicks)
{
    constexpr int kFrames = 28800;
    constexpr int kSwitchBuffer = 30;
    AudioDSPConfiguration mixer;
    mixer.channelMixerEnabled = true;
    AudioDSPConfiguration rearranged = mixer;
    rearranged.channelInputMap = {1, 0, 2, 3, 4, 5, 6, 7};
    rearranged.channelGainsDB = {-6, 0, 0, 0, 0, 0, 0, 0};
    rearranged.channelPolarityInverted = {false, true, false, false, false, false, false, false};
    auto with = [](AudioDSPConfiguration c, auto edit) {
        edit(c);
        return c;
    };
    AudioDSPConfiguration flat;
    flat.equalizerEnabled = true;
    AudioDSPConfiguration bassBooster = flat;
    bassBooster.equalizerPreampDB = preampDB(VeskEqualizerPreset::bassBooster);
    bassBooster.equalizerBandGainsDB = bandGainsDB(VeskEqualizerPreset::bassBooster);
    AudioDSPConfiguration rock = flat;
    rock.equalizerPreampDB = preampDB(VeskEqualizerPreset::rock);
    rock.equalizerBandGainsDB = bandGainsDB(VeskEqualizerPreset::rock);
    rock.crossfeedEnabled = true;
    rock.ditherEnabled = true;
    AudioDSPConfiguration bassBoosterRiding = bassBooster;
    bassBoosterRiding.crossfeedEnabled = true;
    bassBoosterRiding.ditherEnabled = true;
    const AudioDSPConfiguration muted = with(mixer, [](auto& c) { c.channelMutes[0] = true; });
    AudioDSPConfiguration crossfeed;
    crossfeed.crossfeedEnabled = true;
    crossfeed.crossfeedAmount = 0.6f;
    const auto lowPass = [&](float amount, float cutoffHz, AudioDSPConfiguration c = {}) {
        c.crossfeedEnabled = true;
        c.crossfeedAmount = amount;
        c.crossfeedCutoffHz = cutoffHz;
        return c;
    };
    const struct {
        const char* name;
        AudioDSPConfiguration before;
        AudioDSPConfiguration after;
        double toneHz = 100;
        double cornerHz = 2000;
        std::optional<AudioDSPConfiguration> midway = std::nullopt;
        // The player's volume before the switch, then its moves: the first
        // at the switch, each next `volumeMoveFrames` after the one before.
        float volume = 1.0f;
        std::vector<float> volumeMoves = {};
        int volumeMoveFrames = 0;
    } cases[] = {
        {"mute", mixer, muted},
        {"unmute", muted, mixer},
        {"solo", mixer, with(mixer, [](auto& c) { c.channelSolos[1] = true; })},
        {"polarity", mixer, with(mixer, [](auto& c) { c.channelPolarityInverted[0] = true; })},
        {"swap", mixer, with(mixer, [](auto& c) { c.channelInputMap = {1, 0, 2, 3, 4, 5, 6, 7}; })},
        {"trim", mixer, with(mixer, [](auto& c) { c.channelGainsDB[0] = -12.0f; })},
        {"identity", rearranged, mixer},
        {"mixer off", rearranged, AudioDSPConfiguration {}},
        {"mixer on", with(rearranged, [](auto& c) { c.channelMixerEnabled = false; }), rearranged},
        {"preset", bassBooster, flat},
        {"preset back", flat, bassBooster},
        {"preset with crossfeed and dither", bassBoosterRiding, rock},
        {"preamp", flat, with(flat, [](auto& c) { c.equalizerPreampDB = -9.0f; })},
        {"equalizer off", bassBooster, AudioDSPConfiguration {}},
        {"equalizer on", with(bassBooster, [](auto& c) { c.equalizerEnabled = false; }), bassBooster},
        {"equalizer off, preamp alone", with(flat, [](auto& c) { c.equalizerPreampDB = -6.0f; }), AudioDSPConfiguration {}},
        {"crossfeed on", AudioDSPConfiguration {}, crossfeed},
        {"crossfeed off", crossfeed, AudioDSPConfiguration {}},
        {"crossfeed on with the equalizer and dither", bassBooster, with(bassBoosterRiding, [](auto& c) { c.ditherEnabled = false; })},
        {"crossfeed off with the equalizer and dither", bassBoosterRiding, with(bassBooster, [](auto& c) { c.ditherEnabled = true; })},
        {"crossfeed amount", crossfeed, with(crossfeed, [](auto& c) { c.crossfeedAmount = 1.0f; })},
        {"low-pass up a little", lowPass(0.6f, 700), lowPass(0.6f, 760), 1000, 4000},
        {"low-pass down a little", lowPass(0.6f, 700), lowPass(0.6f, 640), 1000, 4000},
        {"low-pass up all the way", lowPass(1.0f, 120), lowPass(1.0f, 2200), 1000, 4000},
        {"low-pass down all the way", lowPass(1.0f, 2200), lowPass(1.0f, 120), 1000, 4000},
        {"low-pass and amount up", lowPass(0.2f, 300), lowPass(1.0f, 2200), 1000, 4000},
        {"low-pass down, amount up", lowPass(0.2f, 2200), lowPass(0.9f, 150), 1000, 4000},
        {"low-pass while the amount moves", lowPass(0.2f, 700), lowPass(1.0f, 700), 1000, 4000, lowPass(1.0f, 1800)},
        {"low-pass and amount back while both move", lowPass(1.0f, 120), lowPass(0.3f, 2200), 1000, 4000,
            lowPass(0.8f, 400)},
        {"low-pass as the crossfeed switches off", lowPass(1.0f, 120), with(lowPass(1.0f, 2200), [](auto& c) {
            c.crossfeedEnabled = false; }), 1000, 4000},
        // A slider dragged while the music plays: each move arrives while
        // the one before still runs.
        {"trim moved again while it moves", mixer, with(mixer, [](auto& c) { c.channelGainsDB[0] = -12.0f; }), 1000,
            4000, with(mixer, [](auto& c) { c.channelGainsDB[0] = -3.0f; })},
        {"preamp moved again while it moves", flat, with(flat, [](auto& c) { c.equalizerPreampDB = -9.0f; }), 1000,
            4000, with(flat, [](auto& c) { c.equalizerPreampDB = 3.0f; })},
        {"amount moved again while it moves", crossfeed, with(crossfeed, [](auto& c) { c.crossfeedAmount = 1.0f; }),
            1000, 4000, with(crossfeed, [](auto& c) { c.crossfeedAmount = 0.1f; })},
        {"low-pass with the equalizer and dither", lowPass(0.8f, 2200, bassBoosterRiding),
            lowPass(0.8f, 150, bassBoosterRiding), 1000, 4000},
        // The player's volume: a step of the slider, of the keys, all the
        // way; a key held (each step while the one before still moves); the
        // slider dragged down and back, a 1 % step every few milliseconds;
        // the same under the equalizer and crossfeed.
        {"volume 1 % down", {}, {}, 1000, 4000, std::nullopt, 0.5f, {0.49f}},
        {"volume 1 % up", {}, {}, 1000, 4000, std::nullopt, 0.5f, {0.51f}},
        {"volume a key step up", {}, {}, 1000, 4000, std::nullopt, 0.5f, {0.55f}},
        {"volume from silence to full", {}, {}, 1000, 4000, std::nullopt, 0.0f, {1.0f}},
        {"volume from full to silence", {}, {}, 1000, 4000, std::nullopt, 1.0f, {0.0f}},
        {"volume key held", {}, {}, 1000, 4000, std::nullopt, 0.8f, {0.75f, 0.7f, 0.65f, 0.6f, 0.55f, 0.5f},
            kBufferFrames / 2},
        {"volume dragged", {}, {}, 1000, 4000, std::nullopt, 0.6f,
            {0.59f, 0.58f, 0.56f, 0.53f, 0.5f, 0.48f, 0.47f, 0.47f, 0.49f, 0.52f, 0.56f, 0.6f, 0.62f},
            kBufferFrames / 4},
        {"volume dragged under the equalizer and crossfeed", bassBoosterRiding, bassBoosterRiding, 1000, 4000,
            std::nullopt, 0.6f, {0.58f, 0.55f, 0.51f, 0.48f, 0.5f, 0.54f}, kBufferFrames / 4},
    };
    const double amplitude = std::pow(10.0, -18.0 / 20.0);
    // Both common rates: a ramp's length and a filter's coefficients follow
    // the rate, so a change can be clean at one and click at the other.
    for (const auto& test : cases) {
        for (const auto& [rate, channels] : {std::pair {44100.0, 2}, std::pair {48000.0, 1}, std::pair {48000.0, 2},
                 std::pair {48000.0, 6}}) {
            SCOPED_TRACE(::testing::Message() << test.name << ", " << channels << " channels at " << rate << " Hz");
            // A different phase on each channel, so that a swap is a change.
            std::vector<float> original(static_cast<size_t>(kFrames) * channels);
            for (int f = 0; f < kFrames; ++f)
                for (int c = 0; c < channels; ++c)
                    original[static_cast<size_t>(f) * channels + c] = static_cast<float>(
                        amplitude * std::sin(2.0 * std::numbers::pi * test.toneHz * f / rate + 0.7 * c));
            auto run = std::make_shared<VeskRenderStream>(std::make_shared<VeskItemRenderState>(), 1,
                static_cast<int>(rate), channels, static_cast<size_t>(kFrames), 0.0);
            run->samples.write(original.data(), original.size());
            run->finished.store(true);
            auto tap = std::make_shared<VeskAudioMeterTap>();
            tap->configureDSP(test.before);
            VeskPlaybackRenderer renderer;
            renderer.setVolume(test.volume);
            renderer.configure(static_cast<int>(rate), channels, kBufferFrames);
            VeskPlaybackRenderer::replaceTap(*run->item, tap);
            renderer.replaceCurrent(run);

            // What changes, and at which frame.
            const int switchFrame = kSwitchBuffer * kBufferFrames;
            std::vector<std::pair<int, std::function<void()>>> changes {
                {switchFrame, [&] { tap->configureDSP(test.after); }}};
            if (test.midway)
                changes.emplace_back(switchFrame + kBufferFrames / 2, [&] { tap->configureDSP(*test.midway); });
            for (size_t i = 0; i < test.volumeMoves.size(); ++i)
                changes.emplace_back(switchFrame + static_cast<int>(i) * test.volumeMoveFrames,
                    [&, i] { renderer.setVolume(test.volumeMoves[i]); });
            std::stable_sort(changes.begin(), changes.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
            // Whole buffers, cut where a change arrives.
            const int buffers = kFrames / kBufferFrames;
            std::vector<float> tone(original.size());
            auto change = changes.begin();
            for (int frame = 0; frame < buffers * kBufferFrames;) {
                for (; change != changes.end() && change->first == frame; ++change)
                    change->second();
                int end = (frame / kBufferFrames + 1) * kBufferFrames;
                if (change != changes.end())
                    end = std::min(end, change->first);
                ASSERT_EQ(renderer.render(tone.data() + static_cast<size_t>(frame) * channels, end - frame),
                    end - frame);
                frame = end;
            }
            EXPECT_LT(highBandResidueDB(tone, channels, rate, test.cornerHz, 12000, buffers * kBufferFrames), -100.0);
            if (test.after == AudioDSPConfiguration {} && test.volumeMoves.empty()) {
                // Once the mix has reached the identity, the stage stops:
                // with every group off, the audio is untouched.
                const size_t from = static_cast<size_t>(kSwitchBuffer + 2) * kBufferFrames * channels;
                const size_t to = static_cast<size_t>(buffers) * kBufferFrames * channels;
                EXPECT_TRUE(std::equal(tone.begin() + from, tone.begin() + to, original.begin() + from));
            }
        }
    }
}

// A preset chosen while the music stands still (paused) has nothing to move
// from that anyone heard: it is heard from the first buffer after the music
// goes on. While the music plays, a new preset first settles unheard, so its
// first buffer still sounds the old curve.
TEST(TapLifecycle, APresetChosenWhileTheMusicStoodIsHeardFromTheFirstBuffer)
{
    constexpr double kRate = 48000;
    constexpr double kToneHz = 32 * kRate / kBufferFrames; // 3 kHz, whole cycles in a buffer
    constexpr double kAmplitude = 0.25;
    constexpr int kBuffersBefore = 40;
    AudioDSPConfiguration before;
    before.equalizerEnabled = true;
    before.equalizerPreampDB = preampDB(VeskEqualizerPreset::trebleReducer);
    before.equalizerBandGainsDB = bandGainsDB(VeskEqualizerPreset::trebleReducer);
    AudioDSPConfiguration chosen = before;
    chosen.equalizerPreampDB = preampDB(VeskEqualizerPreset::trebleBooster);
    chosen.equalizerBandGainsDB = bandGainsDB(VeskEqualizerPreset::trebleBooster);
    const auto bufferDB = [&](const std::vector<float>& tone, int buffer) {
        return toDB(amplitudeAt(tone, 2, 0, buffer * kBufferFrames, kBufferFrames, kToneHz, kRate) / kAmplitude);
    };
    const auto settledDB = [&](const AudioDSPConfiguration& c) {
        std::vector<float> tone = sineFrames(kToneHz, kRate, kBuffersBefore * kBufferFrames, 2, kAmplitude);
        runThrough(*preparedTap(c, kRate), tone, 2);
        return bufferDB(tone, kBuffersBefore - 1);
    };
    const double oldDB = settledDB(before);
    const double newDB = settledDB(chosen);
    ASSERT_GT(newDB - oldDB, 4.0);
    for (const bool stood : {true, false}) {
        SCOPED_TRACE(stood ? "stood still" : "played on");
        auto tap = preparedTap(before, kRate);
        std::vector<float> tone = sineFrames(kToneHz, kRate, (kBuffersBefore + 1) * kBufferFrames, 2, kAmplitude);
        for (int b = 0; b < kBuffersBefore; ++b)
            tap->process(tone.data() + static_cast<size_t>(b) * kBufferFrames * 2, kBufferFrames);
        tap->configureDSP(chosen);
        if (stood)
            tap->noteMusicResumes();
        tap->process(tone.data() + static_cast<size_t>(kBuffersBefore) * kBufferFrames * 2, kBufferFrames);
        EXPECT_NEAR(bufferDB(tone, kBuffersBefore), stood ? newDB : oldDB, 0.3);
    }
}
