/*
 * Checks the audio processing chain in two ways. Some tests run whole buffers through a prepared
 * tap and compare them with values worked out by hand or with the untouched input. Others drive
 * the equalizer, crossfeed, dither and level meters directly, to show that the paths handling two
 * channels at once give what the single-channel paths give. The stages keep memory between
 * samples, so compared instances need the same settings and the same input in the same order.
 * Random input comes from fixed seeds, so a failure can be repeated.
 */
#include "TapTestSupport.h"

#include "playback/tap/CrossfeedStage.h"
#include "playback/tap/DitherStage.h"
#include "playback/tap/EqualizerStage.h"
#include "playback/tap/LevelMeasurement.h"
#include "playback/VeskEqualizerPreset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every stage switched on at settings that must leave the signal alone.
AudioDSPConfiguration identityChain()
{
    AudioDSPConfiguration c;
    // Equalizer gains, preamp, trims and routing stay at their defaults, so the tests on this
    // chain also hold those defaults to having no effect.
    c.channelMixerEnabled = true;
    c.equalizerEnabled = true;
    c.crossfeedEnabled = true;
    c.crossfeedAmount = 0.0f;
    return c;
}

// The equalizer on the "rock" preset with a -3 dB preamp, crossfeed at 0.6
// and 16-bit dither with noise shaping 0.5, each of the last two as asked.
AudioDSPConfiguration equalizedFrontPair(bool crossfeedOn, bool ditherOn)
{
    AudioDSPConfiguration c;
    c.equalizerEnabled = true;
    c.equalizerPreampDB = -3.0f;
    c.equalizerBandGainsDB = bandGainsDB(VeskEqualizerPreset::rock);
    c.crossfeedEnabled = crossfeedOn;
    c.crossfeedAmount = 0.6f;
    c.ditherEnabled = ditherOn;
    c.ditherTargetBitDepth = 16;
    c.noiseShaping = 0.5f;
    return c;
}

// Compares bytes and not values, so -0 differs from +0 and a NaN matches a NaN with the same bits,
// neither of which == would give. It stops at the first mismatch, as one wrong sample in a stage
// with memory tends to spoil the rest.
template<typename Sample>
void expectBitIdentical(const std::vector<Sample>& got, const std::vector<Sample>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::memcmp(&got[i], &want[i], sizeof(Sample)) != 0) {
            ADD_FAILURE() << "sample " << i << ": " << got[i] << " != " << want[i];
            return;
        }
    }
}

} // namespace

TEST(RenderChain, IdentityChainIsBitExactForEveryInputKind)
{
    // 16-bit: every value, including both extremes, on each side.
    {
        std::vector<int16_t> samples;
        // The counter is an int because an int16_t could never pass 32767 to end the loop. The
        // right side runs the other way: -1 - v turns -32768 into 32767 and 32767 into -32768, so
        // it never leaves the range.
        for (int v = -32768; v <= 32767; ++v) {
            samples.push_back(static_cast<int16_t>(v));
            samples.push_back(static_cast<int16_t>(-1 - v));
        }
        const std::vector<int16_t> original = samples;
        auto tap = preparedTap(identityChain(), 44100, 2, VeskSampleFormat::Int16);
        runThrough(*tap, samples, 2);
        expectBitIdentical(samples, original);
    }
    std::mt19937 random(7);
    // 24-bit values carried in float, full scale included.
    for (int channels : {2, 6, 8}) {
        // Steps of 2^-23 from -2^23 to 2^23 - 1 fit the 24 significant bits of a float, so each
        // value is exact before it enters the chain.
        std::uniform_int_distribution<int32_t> steps(-(1 << 23), (1 << 23) - 1);
        std::vector<float> samples = {-1.0f, 0x7FFFFFp-23f};
        samples.resize(static_cast<size_t>(channels) * 20000);
        // Starts at 2 to keep the two full-scale values, which resize() leaves at the front.
        for (size_t i = 2; i < samples.size(); ++i)
            samples[i] = static_cast<float>(steps(random)) * 0x1p-23f;
        const std::vector<float> original = samples;
        auto tap = preparedTap(identityChain(), 48000, channels);
        runThrough(*tap, samples, channels);
        expectBitIdentical(samples, original);
    }
    // Arbitrary float within full scale, tiny and signed-zero values included.
    {
        std::uniform_real_distribution<float> any(-1.0f, 1.0f);
        // 1e-40 and -3e-39 lie below the smallest normal float, about 1.18e-38, so arithmetic that
        // flushes such values to zero would fail here. The -0 would be lost by adding +0 to it.
        std::vector<float> samples = {1.0f, -1.0f, -0.0f, 1e-40f, -3e-39f, 1e-30f};
        samples.resize(2 * 30000);
        for (size_t i = 6; i < samples.size(); ++i)
            samples[i] = any(random);
        const std::vector<float> original = samples;
        auto tap = preparedTap(identityChain(), 96000, 2);
        runThrough(*tap, samples, 2);
        expectBitIdentical(samples, original);
    }
}

TEST(RenderChain, WithEveryGroupOffTheBufferIsUntouched)
{
    std::vector<float> samples = {1.5f, kNaN, -kInf, -2.0f, 0.25f, kInf};
    const std::vector<float> original = samples;
    auto tap = preparedTap(AudioDSPConfiguration {});
    runThrough(*tap, samples, 2);
    expectBitIdentical(samples, original);

    // Any group on: clipped to full scale, non-finite made silent.
    AudioDSPConfiguration mixerOnly;
    mixerOnly.channelMixerEnabled = true;
    auto active = preparedTap(mixerOnly);
    // Runs on the same samples, which the first pass has to leave as they were. Infinities become
    // 0 and not full scale: -inf gives 0, while -2 gives -1.
    runThrough(*active, samples, 2);
    EXPECT_EQ(samples, (std::vector<float> {1.0f, 0.0f, 0.0f, -1.0f, 0.25f, 0.0f}));
}

TEST(RenderChain, NonFiniteInputDoesNotSilenceTheStagesThatFollow)
{
    // A decoder glitch (NaN, +inf, -inf) must cost exactly the bad samples:
    // the output must equal that of the same input with zeros in their place.
    const AudioDSPConfiguration config = equalizedFrontPair(true, true);
    {
        std::vector<float> glitched = sineFrames(440, 44100, 44100, 2, 0.3);
        std::vector<float> zeroed = glitched;
        // Indexes count interleaved samples: 1000 is frame 500 on the left, 5001 is frame 2500 on
        // the right and 20000 is frame 10000 on the left, so both sides are hit.
        const std::pair<size_t, float> bad[] = {{1000, kNaN}, {5001, kInf}, {20000, -kInf}};
        for (auto [index, value] : bad) {
            glitched[index] = value;
            zeroed[index] = 0.0f;
        }
        // Two taps with equal settings have to produce the same dither noise, otherwise a
        // comparison bit for bit could not hold.
        auto a = preparedTap(config);
        auto b = preparedTap(config);
        runThrough(*a, glitched, 2);
        runThrough(*b, zeroed, 2);
        expectBitIdentical(glitched, zeroed);
        // Two silent outputs would also be identical, so this makes sure the tone is still there.
        // It measures from frame 30000 on, long after the last bad sample at frame 10000.
        EXPECT_GT(amplitudeAt(glitched, 2, 0, 30000, 14100, 440, 44100), 0.05);
    }
}

TEST(RenderChain, StagesRecoverFromNonFiniteMemory)
{
    // Fed a non-finite value directly, each stage clears its memory and then
    // behaves exactly like a fresh one.
    std::vector<float> input(2000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.4f * std::sin(0.05f * static_cast<float>(i));
    std::array<float, kEqualizerBandCount> gains {};
    // Boosting each band by 6 dB gives the filters something to remember; flat bands could hide
    // memory that was not cleared.
    gains.fill(6.0f);

    tap::EqualizerStage used;
    tap::EqualizerStage fresh;
    used.configure(0.0f, gains, 44100);
    fresh.configure(0.0f, gains, 44100);
    for (int i = 0; i < 1000; ++i)
        used.process(3, input[i]);
    // The infinity takes the place of input 1000 after a thousand samples of history. From 1001 on
    // both stages get the same input, so they agree only if the history is gone as well as the
    // infinity.
    EXPECT_EQ(used.process(3, kInf), 0.0f);
    for (size_t i = 1001; i < input.size(); ++i)
        ASSERT_EQ(used.process(3, input[i]), fresh.process(3, input[i])) << i;

    tap::CrossfeedStage crossfeed;
    tap::CrossfeedStage freshCrossfeed;
    crossfeed.configure(1.0f, 700.0f, 44100);
    freshCrossfeed.configure(1.0f, 700.0f, 44100);
    // Only the left side is bad, yet both outputs are compared afterwards, since crossfeed carries
    // each side into the other.
    float l = kNaN;
    float r = 0.0f;
    crossfeed.process(l, r);
    for (size_t i = 1; i < input.size(); ++i) {
        // process() overwrites its arguments, so each stage needs its own copy of the pair.
        float l1 = input[i], r1 = -input[i], l2 = input[i], r2 = -input[i];
        crossfeed.process(l1, r1);
        freshCrossfeed.process(l2, r2);
        ASSERT_EQ(l1, l2) << i;
        ASSERT_EQ(r1, r2) << i;
    }

    tap::DitherStage dither;
    dither.configure(16, 0.9f);
    dither.process(0, kInf);
    // Dither is held to a bound and not to a fresh stage: 40 steps of 2^-15, about 0.0012. A NaN
    // left in the error memory would fail too, because no comparison with NaN is true.
    for (size_t i = 1; i < input.size(); ++i)
        ASSERT_LE(std::fabs(dither.process(0, input[i]) - input[i]), 0x1p-15f * 40) << i;
}

TEST(RenderChain, MixerMutesSolosInvertsTrimsAndRoutesEachOfEightChannels)
{
    const int channels = 8;
    auto input = [] {
        std::vector<float> frame(8);
        // Levels from 1/16 to 8/16 all differ, so a sample on the wrong output shows. They are
        // exact in both formats, and the loudest one raised by 6 dB is about 0.998, just short of
        // clipping.
        for (int c = 0; c < 8; ++c)
            frame[c] = static_cast<float>(c + 1) / 16.0f;
        return frame;
    }();
    enum class Edit { mute, solo, invert, trimUp, trimDown, route };
    // One edit on one channel at a time, with the other outputs expected unchanged except under
    // solo, so an edit that leaks into a neighbour is caught.
    for (Edit edit : {Edit::mute, Edit::solo, Edit::invert, Edit::trimUp, Edit::trimDown, Edit::route}) {
        for (int k = 0; k < channels; ++k) {
            AudioDSPConfiguration config;
            config.channelMixerEnabled = true;
            std::vector<float> want = input;
            switch (edit) {
            case Edit::mute:
                config.channelMutes[k] = true;
                want[k] = 0.0f;
                break;
            case Edit::solo:
                config.channelSolos[k] = true;
                for (int c = 0; c < channels; ++c)
                    if (c != k)
                        want[c] = 0.0f;
                break;
            case Edit::invert:
                config.channelPolarityInverted[k] = true;
                want[k] = -input[k];
                break;
            case Edit::trimUp:
                config.channelGainsDB[k] = 6.0f;
                // The factor is 10^(6/20); the one for -24 dB below is 10^(-24/20).
                want[k] = input[k] * 1.9952623f;
                break;
            case Edit::trimDown:
                config.channelGainsDB[k] = -24.0f;
                want[k] = input[k] * 0.063095734f;
                break;
            case Edit::route:
                // Output k takes the mirrored input: output 0 gets input 7, which is 0.5, and the
                // other outputs keep their own.
                config.channelInputMap[k] = 7 - k;
                want[k] = input[7 - k];
                break;
            }
            for (VeskSampleFormat format : {VeskSampleFormat::Float32, VeskSampleFormat::Int16}) {
                SCOPED_TRACE(::testing::Message() << "edit " << static_cast<int>(edit)
                                                  << " channel " << k << " format "
                                                  << static_cast<int>(format));
                auto tap = preparedTap(config, 44100, channels, format);
                if (format == VeskSampleFormat::Float32) {
                    std::vector<float> frame = input;
                    tap->process(frame.data(), 1);
                    for (int c = 0; c < channels; ++c)
                        EXPECT_NEAR(frame[c], want[c], 1e-6f) << "output " << c;
                } else {
                    std::vector<int16_t> frame(channels);
                    for (int c = 0; c < channels; ++c)
                        frame[c] = static_cast<int16_t>(input[c] * 32768.0f);
                    tap->process(frame.data(), 1);
                    // Half a step is the most that rounding to the nearest integer can cost: input
                    // 2048 at -24 dB is 129.22 and may come out as 129.
                    for (int c = 0; c < channels; ++c)
                        EXPECT_NEAR(frame[c], want[c] * 32768.0f, 0.5f) << "output " << c;
                }
            }
        }
    }
}

TEST(RenderChain, MixerEdgeCases)
{
    // Mute wins over solo: only output 2 sounds.
    AudioDSPConfiguration config;
    config.channelMixerEnabled = true;
    config.channelSolos[2] = true;
    config.channelSolos[3] = true;
    config.channelMutes[3] = true;
    std::vector<float> frame(8, 0.5f);
    preparedTap(config, 44100, 8)->process(frame.data(), 1);
    EXPECT_EQ(frame, (std::vector<float> {0, 0, 0.5f, 0, 0, 0, 0, 0}));

    // Six channels: an output taking input 6 or 7 is silent.
    AudioDSPConfiguration six;
    six.channelMixerEnabled = true;
    // Entry k names the input for output k. Outputs 0 and 1 ask for inputs that six channels do
    // not have, output 2 takes input 0 and so gets 0.1, and the last two entries have no output to
    // apply to.
    six.channelInputMap = {6, 7, 0, 1, 2, 3, 4, 5};
    std::vector<float> sixFrame = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    preparedTap(six, 44100, 6)->process(sixFrame.data(), 1);
    EXPECT_EQ(sixFrame, (std::vector<float> {0, 0, 0.1f, 0.2f, 0.3f, 0.4f}));

    // Ten channels: 8 and 9 bypass the mixer but pass the equalizer; two
    // hundred channels: 128 and up pass untouched.
    AudioDSPConfiguration muteAll;
    muteAll.channelMixerEnabled = true;
    muteAll.channelMutes = QList<bool>(8, true);
    muteAll.equalizerEnabled = true;
    muteAll.equalizerPreampDB = -6.0f;
    for (int channels : {10, 200}) {
        std::vector<float> wide(channels, 0.5f);
        preparedTap(muteAll, 44100, channels)->process(wide.data(), 1);
        for (int c = 0; c < channels; ++c) {
            // The preamp of -6 dB marks which channels went through the equalizer: 0.5 becomes
            // about 0.2506 on channels 8 to 127 and stays 0.5 from 128 on. Channels 0 to 7 are
            // muted by the mixer.
            const float want = c < 8 ? 0.0f : c < 128 ? 0.5f * 0.50118723f : 0.5f;
            EXPECT_NEAR(wide[c], want, 1e-6f) << channels << " channels, channel " << c;
        }
    }
}

TEST(RenderChain, MixerTrimsOfWholeBuffersMatchTheTrimOfEachSample)
{
    // A mix with every output from its own input is applied to the whole
    // buffer a vector at a time: each sample must be exactly its trimmed
    // value (a product beyond float's range silent, a muted output +0),
    // whatever the channel count, including the samples after the last
    // whole vector.
    const float trimsDB[8] = {-1.0f, 6.0f, -24.0f, 12.0f, -3.5f, 0.0f, 2.0f, -7.0f};
    for (int channels : {1, 2, 3, 4, 8}) {
        AudioDSPConfiguration config;
        config.channelMixerEnabled = true;
        for (int c = 0; c < 8; ++c)
            config.channelGainsDB[c] = trimsDB[c];
        config.channelPolarityInverted[0] = true;
        // With one channel the mute is left out, or there would be no sound to check.
        if (channels > 1)
            config.channelMutes[channels - 1] = true;
        std::mt19937 random(static_cast<unsigned>(channels));
        std::uniform_real_distribution<float> sample(-0.9f, 0.9f);
        // 37 frames is odd, so some channel counts leave samples over after groups of four: 37
        // samples leave one and 74 leave two.
        std::vector<float> samples(static_cast<size_t>(channels) * 37);
        for (float& x : samples)
            x = sample(random);
        // Near the top of float's range: finite, but not after +6 dB.
        samples[1] = 3e38f;
        samples[3] = -3e38f;
        const std::vector<float> input = samples;
        auto tap = preparedTap(config, 44100, channels);
        runThrough(*tap, samples, channels);
        for (size_t i = 0; i < samples.size(); ++i) {
            const int c = static_cast<int>(i % channels);
            const bool muted = channels > 1 && c == channels - 1;
            // Computed in double and rounded to float once; a gain off by its last bit would
            // already fail the byte comparison.
            float gain = static_cast<float>(std::pow(10.0, trimsDB[c] / 20.0));
            if (c == 0)
                gain = -gain;
            const float product = input[i] * gain;
            const float want = muted || !std::isfinite(product) ? 0.0f : std::clamp(product, -1.0f, 1.0f);
            // Comparing bytes also catches a mute done by multiplying with 0, which would turn
            // negative samples into -0.
            ASSERT_EQ(std::memcmp(&samples[i], &want, sizeof want), 0)
                << channels << " channels, sample " << i << ": " << samples[i] << " != " << want;
        }
    }
}

TEST(RenderChain, FrontPairMetersMatchTheMeterOfEachChannel)
{
    // Two frames a step, odd counts and wider frames included: the same
    // sums in the same order as measuring each channel on its own.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int stride : {2, 3, 6}) {
        // 1, 7 and 513 leave a single frame over when frames are taken two at a time, and 1 has no
        // full pair at all.
        for (int frames : {1, 2, 7, 512, 513}) {
            std::vector<float> samples(static_cast<size_t>(stride) * frames);
            for (float& x : samples)
                x = sample(random);
            const tap::StereoLevels pair = tap::measureFrontPair(samples.data(), frames, stride);
            const tap::LevelMeasurement left = tap::measureLevels(samples.data(), frames, stride);
            // The right channel starts one sample in and uses the same stride, so strides of 3 and
            // 6 step over channels that must not enter the sums.
            const tap::LevelMeasurement right = tap::measureLevels(samples.data() + 1, frames, stride);
            SCOPED_TRACE(::testing::Message() << "stride " << stride << ", " << frames << " frames");
            // Exact equality is meant: floating-point sums depend on the order of addition, so a
            // loop that adds in another order fails here.
            EXPECT_EQ(pair.left.rms, left.rms);
            EXPECT_EQ(pair.left.peak, left.peak);
            EXPECT_EQ(pair.right.rms, right.rms);
            EXPECT_EQ(pair.right.peak, right.peak);
        }
    }
}

TEST(RenderChain, PairCrossfeedMatchesTheStage)
{
    // The crossfeed as the equalizer's loop runs it, both sides in one
    // vector, on state taken out of the stage and put back.
    tap::CrossfeedStage stage;
    tap::CrossfeedStage source;
    stage.configure(0.7f, 500.0f, 44100);
    source.configure(0.7f, 500.0f, 44100);
    std::mt19937 random(13);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    // The plain stage runs on through all 4000 frames while the other hands its state out and back
    // for each thousand. State lost on the way would show at the start of buffer 1.
    for (int buffer = 0; buffer < 4; ++buffer) {
        tap::CrossfeedStage::FrontPair pair = source.takeFrontPair();
        for (int i = 0; i < 1000; ++i) {
            float l = sample(random), r = sample(random);
            // Must come before stage.process(), which replaces l and r with the wanted output.
            const tap::DoublePair out = pair.process(tap::DoublePair {l, r});
            stage.process(l, r);
            ASSERT_EQ(static_cast<float>(out[0]), l) << "buffer " << buffer << ", sample " << i;
            ASSERT_EQ(static_cast<float>(out[1]), r) << "buffer " << buffer << ", sample " << i;
        }
        source.restoreFrontPair(pair);
    }
}

TEST(RenderChain, PairDitherMatchesTwoSingleChannelDithers)
{
    for (auto [depth, shaping] : {std::pair {16, 0.0f}, std::pair {16, 0.95f}, std::pair {24, 0.5f}}) {
        tap::DitherStage source;
        tap::DitherStage single;
        source.configure(depth, shaping);
        single.configure(depth, shaping);
        tap::DitherStage::FrontPair pair = source.takeFrontPair();
        // Seeded anew for each setting, so all three see the same input.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> sample(-1.2f, 1.2f);
        for (int i = 0; i < 20000; ++i) {
            float l = sample(random), r = i % 7 == 0 ? 0.5f : sample(random);
            // A huge but finite sample in the middle of the run: both paths must treat it alike
            // and still agree on the samples after it.
            if (i == 500)
                l = 3e38f;
            // The wanted values are taken first because pair.process() overwrites l and r.
            const float wantL = single.process(0, l);
            const float wantR = single.process(1, r);
            pair.process(l, r);
            ASSERT_EQ(l, wantL) << depth << " bits, sample " << i;
            ASSERT_EQ(r, wantR) << depth << " bits, sample " << i;
        }
    }
}

TEST(RenderChain, StagesRidingWithTheEqualizerMatchTheStagesOneByOne)
{
    // With the equalizer on, crossfeed and dither of the front pair run
    // inside its loop; each combination must give what the stages give one
    // sample at a time. The equalizer's arithmetic may differ in the last
    // bits, which can move a dithered sample by a step now and then.
    const std::array<float, kEqualizerBandCount> gains = [] {
        std::array<float, kEqualizerBandCount> g {};
        const QList<float> rock = bandGainsDB(VeskEqualizerPreset::rock);
        for (int b = 0; b < kEqualizerBandCount; ++b)
            g[b] = rock[b];
        return g;
    }();
    std::vector<float> input = sineFrames(440, 44100, 20000, 2, 0.3);
    // The added tone advances with each interleaved sample, so left and right differ; with equal
    // sides, crossfeed that swapped them would go unnoticed. The peak stays within 0.5.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] += 0.2f * std::sin(0.37f * static_cast<float>(i));
    for (auto [crossfeedOn, ditherOn] : {std::pair {true, false}, std::pair {false, true}, std::pair {true, true}}) {
        SCOPED_TRACE(::testing::Message() << "crossfeed " << crossfeedOn << ", dither " << ditherOn);
        std::vector<float> samples = input;
        runThrough(*preparedTap(equalizedFrontPair(crossfeedOn, ditherOn)), samples, 2);

        tap::EqualizerStage equalizer;
        tap::CrossfeedStage crossfeed;
        tap::DitherStage dither;
        equalizer.configure(-3.0f, gains, 44100);
        // The tap's configuration sets no crossfeed frequency, so 700 Hz here has to agree with
        // its default.
        crossfeed.configure(0.6f, 700.0f, 44100);
        dither.configure(16, 0.5f);
        // Three 16-bit steps, about 0.00009, when dither is on, since a tiny difference before
        // rounding can move the result by a whole step and noise shaping carries that error on.
        // Without dither only rounding in the arithmetic is left.
        const float tolerance = ditherOn ? 3 * 0x1p-15f : 1e-6f;
        for (size_t f = 0; f < input.size() / 2; ++f) {
            float left = equalizer.process(0, input[2 * f]);
            float right = equalizer.process(1, input[2 * f + 1]);
            // The order has to be that of the chain: equalizer, crossfeed, dither, and the clamp
            // last. Dither after crossfeed matters, as mixing the sides later would undo the
            // rounding to 16 bits.
            if (crossfeedOn)
                crossfeed.process(left, right);
            if (ditherOn) {
                left = dither.process(0, left);
                right = dither.process(1, right);
            }
            ASSERT_NEAR(samples[2 * f], std::clamp(left, -1.0f, 1.0f), tolerance) << "frame " << f;
            ASSERT_NEAR(samples[2 * f + 1], std::clamp(right, -1.0f, 1.0f), tolerance) << "frame " << f;
        }
    }
}
