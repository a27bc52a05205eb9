/*
 * Compares the equalizer cascade with a simple reference that runs the same biquad sections one
 * after another, for the instruction sets the processor offers and for several band counts. One
 * cascade and one set of reference states live through the whole run of buffer sizes, so an error
 * in what is carried between buffers shows up in a later buffer. A second test checks that the
 * choice of instruction set does not fall back to plain where AVX2 and FMA are present.
 */
#include "playback/tap/PairCascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace vesk;
using namespace vesk::tap;

TEST(PairCascade, MatchesThePlainCascadeOnEveryInstructionSetAndBufferSize)
{
    // The wavefront fills and drains within every buffer, including buffers
    // shorter than the cascade is deep; its memories carry over between them.
    using Set = PairCascade::InstructionSet;
    // The fixed seed makes a failure repeatable; skipping a set changes the numbers the later ones
    // would draw.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::uniform_real_distribution<float> gain(-18.0f, 18.0f);
    const int bufferSizes[] = {1, 5, 64, 513, 2, 31, 1000};
    for (Set set : {Set::plain, Set::fused, Set::wide}) {
        // Relies on the enumerators being ordered from plain to wide. Running a set above the best
        // one could stop the test with an illegal instruction.
        if (set > PairCascade::bestInstructionSet())
            continue;
        // The largest count reads band centres up to index 30, so that table needs at least 31
        // entries.
        for (int bands : {1, 2, 3, 4, 5, 7, 16, 30, 31}) {
            std::vector<BiquadCoefficients> coefficients;
            for (int b = 0; b < bands; ++b)
                coefficients.push_back(peakingCoefficients(kEqualizerBandCentresHz[b], gain(random), 96000));
            // The reference: the same sections one after another, sample by
            // sample, each channel with its own memories.
            std::vector<BiquadState> referenceStates(2 * bands);
            const double preamp = std::pow(10.0, -3.0 / 20.0);
            // States are interleaved by channel: band 3 of channel 1 is at index 2 * 3 + 1 = 7.
            // The value stays double through the bands and is narrowed to float once, at the end.
            auto reference = [&](int channel, float x) {
                double v = x * preamp;
                for (int b = 0; b < bands; ++b)
                    v = processBiquad(coefficients[b], referenceStates[2 * b + channel], v);
                return static_cast<float>(v);
            };
            PairCascade cascade;
            cascade.setInstructionSet(set);
            cascade.configure(preamp, coefficients.data(), bands);
            for (int frames : bufferSizes) {
                // Three interleaved channels, of which only the first two are filtered. The third
                // keeps its random input in expected, so the comparison also shows whether the
                // cascade left it alone.
                std::vector<float> buffer(static_cast<size_t>(frames) * 3);
                for (float& x : buffer)
                    x = sample(random);
                std::vector<float> expected = buffer;
                for (int f = 0; f < frames; ++f)
                    for (int c = 0; c < 2; ++c)
                        expected[f * 3 + c] = reference(c, expected[f * 3 + c]);
                cascade.process(buffer.data(), frames, 3);
                // A small tolerance, not equality, because fused multiply-adds round once where
                // separate operations round twice.
                for (size_t i = 0; i < buffer.size(); ++i)
                    ASSERT_NEAR(buffer[i], expected[i], 2e-6)
                        << "set " << static_cast<int>(set) << ", " << bands << " bands, buffer of "
                        << frames << ", sample " << i;
            }
        }
    }
}

TEST(PairCascade, RunsWiderThanPlainOnAProcessorWithAVX2)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "the processor has no AVX2 with FMA";
    // Either fused or wide passes; the test does not tell them apart.
    EXPECT_NE(PairCascade::bestInstructionSet(), PairCascade::InstructionSet::plain);
#else
    GTEST_SKIP() << "wider instruction sets are built for x86-64 only";
#endif
}
