#include "playback/tap/EqualizerStage.h"
#include "playback/tap/PairCascade.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace vesk;
using namespace vesk::tap;

TEST(PairCascade, MatchesThePlainCascadeOnEveryInstructionSetAndBufferSize)
{
    // The wavefront fills and drains within every buffer, including buffers
    // shorter than the cascade is deep; its memories carry over between them.
    using Set = PairCascade::InstructionSet;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::uniform_real_distribution<float> gain(-18.0f, 18.0f);
    const int bufferSizes[] = {1, 5, 64, 513, 2, 31, 1000};
    for (Set set : {Set::plain, Set::fused, Set::wide}) {
        if (set > PairCascade::bestInstructionSet())
            continue;
        for (int bands : {1, 2, 3, 4, 5, 7, 16, 30, 31}) {
            std::array<float, kEqualizerBandCount> gains {};
            std::vector<BiquadCoefficients> coefficients;
            for (int b = 0; b < bands; ++b) {
                gains[b] = gain(random);
                coefficients.push_back(
                    peakingCoefficients(kEqualizerBandCentresHz[b], gains[b], 96000));
            }
            EqualizerStage reference;
            reference.configure(-3.0f, gains, 96000);
            PairCascade cascade;
            cascade.setInstructionSet(set);
            cascade.configure(std::pow(10.0, -3.0 / 20.0), coefficients.data(), bands);
            for (int frames : bufferSizes) {
                std::vector<float> buffer(static_cast<size_t>(frames) * 3);
                for (float& x : buffer)
                    x = sample(random);
                std::vector<float> expected = buffer;
                for (int f = 0; f < frames; ++f)
                    for (int c = 0; c < 2; ++c)
                        expected[f * 3 + c] = reference.process(c, expected[f * 3 + c]);
                cascade.process(buffer.data(), frames, 3);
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
    EXPECT_NE(PairCascade::bestInstructionSet(), PairCascade::InstructionSet::plain);
#else
    GTEST_SKIP() << "wider instruction sets are built for x86-64 only";
#endif
}
