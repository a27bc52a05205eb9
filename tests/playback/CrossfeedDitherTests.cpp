#include "TapTestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

AudioDSPConfiguration crossfeedWith(float amount, float cutoffHz)
{
    AudioDSPConfiguration c;
    c.crossfeedEnabled = true;
    c.crossfeedAmount = amount;
    c.crossfeedCutoffHz = cutoffHz;
    return c;
}

AudioDSPConfiguration ditherWith(qint64 depth, float shaping)
{
    AudioDSPConfiguration c;
    c.ditherEnabled = true;
    c.ditherTargetBitDepth = depth;
    c.noiseShaping = shaping;
    return c;
}

struct NoiseStats {
    double mean = 0;
    double rms = 0;
    double maxMagnitude = 0;
    double lowToHighRatio = 0; // ~1 for white noise
};

// The error the dither added to one channel, in steps of the target depth.
std::vector<double> addedNoise(const std::vector<float>& out, const std::vector<float>& in,
    int channels, int channel, double step)
{
    std::vector<double> e;
    for (size_t i = channel; i < out.size(); i += channels)
        e.push_back((static_cast<double>(out[i]) - in[i]) / step);
    return e;
}

NoiseStats statsOf(const std::vector<double>& e)
{
    NoiseStats s;
    double sum = 0, squares = 0;
    for (double v : e) {
        sum += v;
        squares += v * v;
        s.maxMagnitude = std::max(s.maxMagnitude, std::fabs(v));
    }
    s.mean = sum / e.size();
    s.rms = std::sqrt(squares / e.size());
    // Low band: power of sums of 8 neighbours (per sample); high band: power
    // of first differences (per sample). Both equal the variance for white noise.
    double low = 0, high = 0;
    size_t blocks = 0;
    for (size_t i = 0; i + 8 <= e.size(); i += 8, ++blocks) {
        double block = 0;
        for (size_t j = i; j < i + 8; ++j)
            block += e[j];
        low += block * block / 8.0;
    }
    for (size_t i = 1; i < e.size(); ++i)
        high += (e[i] - e[i - 1]) * (e[i] - e[i - 1]) / 2.0;
    s.lowToHighRatio = (low / blocks) / (high / (e.size() - 1));
    return s;
}

} // namespace

TEST(Crossfeed, FeedsTheLowPassedAmountToTheOtherEar)
{
    const double rate = 44100;
    for (float amount : {0.25f, 1.0f}) {
        for (float cutoff : {120.0f, 700.0f, 2200.0f}) {
            const double h = amount / 2.0;
            const int settle = static_cast<int>(0.2 * rate);
            const int measure = static_cast<int>(1.0 * rate);
            for (double ratio : {0.125, 1.0}) {
                const double f = cutoff * ratio;
                std::vector<float> samples = sineFrames(f, rate, settle + measure, 2, 0.5, {0});
                runThrough(*preparedTap(crossfeedWith(amount, cutoff), rate), samples, 2);
                const double own = amplitudeAt(samples, 2, 0, settle, measure, f, rate) / 0.5;
                const double other = amplitudeAt(samples, 2, 1, settle, measure, f, rate) / 0.5;
                SCOPED_TRACE(::testing::Message() << "amount " << amount << " cutoff " << cutoff
                                                  << " at " << f << " Hz");
                EXPECT_NEAR(own, 1.0 - h, 1e-4);
                // One-pole low-pass: 3 dB down at the cutoff.
                const double expectedDB = toDB(h / std::sqrt(1.0 + ratio * ratio));
                EXPECT_NEAR(toDB(other), expectedDB, 0.1);
            }
        }
    }
}

TEST(Crossfeed, IsOffAtTinyAmountsAndForMono)
{
    for (auto [amount, changes] : {std::pair {0.0001f, false}, std::pair {0.00011f, true}}) {
        std::vector<float> samples = sineFrames(300, 44100, 4410, 2, 0.5, {0});
        const std::vector<float> original = samples;
        runThrough(*preparedTap(crossfeedWith(amount, 700)), samples, 2);
        EXPECT_EQ(samples != original, changes) << amount;
    }
    std::vector<float> mono = sineFrames(300, 44100, 4410, 1, 0.5, {0});
    const std::vector<float> original = mono;
    runThrough(*preparedTap(crossfeedWith(1.0f, 700), 44100, 1), mono, 1);
    EXPECT_EQ(mono, original);
}

TEST(Dither, AddsTriangularNoiseOfOneStepAtTheTargetDepth)
{
    // TPDF dither of +-1 step plus rounding adds noise of RMS step/2 whatever
    // the signal, never more than 1.5 steps, with the output on the grid of
    // the target depth. A loud signal checks the arithmetic keeps 24 bits.
    for (auto [depth, step] : {std::pair {16, 0x1p-15}, std::pair {24, 0x1p-23}}) {
        for (double amplitude : {0.9, 0.001}) {
            std::vector<float> samples = sineFrames(997, 48000, 96000, 2, amplitude);
            const std::vector<float> original = samples;
            runThrough(*preparedTap(ditherWith(depth, 0.0f), 48000), samples, 2);
            SCOPED_TRACE(::testing::Message() << depth << " bits, amplitude " << amplitude);
            for (float y : samples)
                ASSERT_EQ(std::fmod(static_cast<double>(y) / step, 1.0), 0.0) << y;
            const NoiseStats left = statsOf(addedNoise(samples, original, 2, 0, step));
            EXPECT_NEAR(left.mean, 0.0, 0.01);
            EXPECT_NEAR(left.rms, 0.5, 0.015);
            EXPECT_LE(left.maxMagnitude, 1.5);
            EXPECT_NEAR(left.lowToHighRatio, 1.0, 0.1);
            // Each channel has its own generator.
            EXPECT_NE(addedNoise(samples, original, 2, 0, step),
                addedNoise(samples, original, 2, 1, step));
        }
    }
}

TEST(Dither, NoiseShapingMovesTheNoiseUpInFrequency)
{
    for (qint64 depth : {16, 24}) {
        const double step = depth == 16 ? 0x1p-15 : 0x1p-23;
        std::vector<float> samples = sineFrames(440, 44100, 88200, 2, 0.01);
        const std::vector<float> original = samples;
        runThrough(*preparedTap(ditherWith(depth, 0.95f)), samples, 2);
        const NoiseStats shaped = statsOf(addedNoise(samples, original, 2, 0, step));
        // First-order error feedback: noise transfer 1 - 0.95 z^-1, a
        // high-pass (white noise gives a ratio near 1).
        EXPECT_LT(shaped.lowToHighRatio, 0.2) << depth;
        EXPECT_GT(shaped.rms, 0.5) << depth;
    }
}
