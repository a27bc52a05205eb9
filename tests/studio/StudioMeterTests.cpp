/*
 * Checks the level measurement behind the studio meters at two depths. Fixed blocks with
 * hand-worked results, and random noise checked against a numpy script, cover the measuring
 * function itself. The last test feeds samples to an output stage and reads the levels back
 * through the exchange both share. Its calls depend on their order: a level appears once 1,024
 * frames are in, so each check rests on what was fed before it.
 */
#include "playback/tap/StageLevelMeasurement.h"
#include "studio/VeskSignalMeterExchange.h"
#include "studio/VeskStudioOutputStage.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace vesk;
using namespace vesk::test;

TEST(StudioMeterTest, StageLevelsOfFixedBlocks)
{
    struct Case {
        std::vector<float> block;
        float rms, peak, truePeak;
        bool clipping;
    };
    // In the first block the samples reach 0.9, but the cubic through them reaches (9 × 0.9 + 9 ×
    // 0.9) / 16 = 1.0125 halfway between the middle two, so it counts as clipping. In the fourth,
    // NaN and infinity count as 0 and ±40 is held to ±16, which gives sqrt(512 / 4).
    const Case cases[] = {
        {{0.0f, 0.9f, 0.9f, 0.0f}, float(std::sqrt(0.405)), 0.9f, 1.0125f, true},
        {std::vector<float>(64, 0.5f), 0.5f, 0.5f, 0.5f, false},
        {{0.2f, -0.7f, 0.1f}, float(std::sqrt((0.04 + 0.49 + 0.01) / 3)), 0.7f, 0.7f, false}, // < 4 frames
        {{NAN, INFINITY, 40.0f, -40.0f}, float(std::sqrt(2 * 256.0 / 4)), 16.0f, 16.0f, true},
        {{}, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const tap::StageLevel level = tap::measureStageLevel(c.block.data(), int(c.block.size()), 1);
        EXPECT_NEAR(level.rms, c.rms, 1e-6);
        EXPECT_FLOAT_EQ(level.peak, c.peak);
        EXPECT_NEAR(level.truePeak, c.truePeak, 1e-6);
        EXPECT_EQ(level.clipping, c.clipping);
    }
}

TEST(StudioMeterTest, StageLevelsMatchAnIndependentComputation)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> block(2 * 1024);
    for (float& sample : block)
        sample = noise(random);
    QStringList values;
    // Takes the left channel alone, as the stride of 2 does below; nine significant digits carry a
    // float through text without loss.
    for (size_t i = 0; i < block.size(); i += 2)
        values << QString::number(double(block[i]), 'g', 9);
    const char* script = R"(import sys, numpy as np
x = np.clip(np.array([float(v) for v in open(sys.argv[1]).read().split()], dtype=np.float32), -16, 16)
rms = np.sqrt(np.mean(x.astype(np.float64) ** 2))
tp = np.max(np.abs(x))
for u in (0.25, 0.5, 0.75):
    y0, y1, y2, y3 = x[:-3], x[1:-2], x[2:-1], x[3:]
    p = 0.5 * (2*y1 + (y2-y0)*u + (2*y0 - 5*y1 + 4*y2 - y3)*u*u + (-y0 + 3*y1 - 3*y2 + y3)*u*u*u)
    tp = max(tp, np.max(np.abs(p)))
print(rms, np.max(np.abs(x)), tp))";
    const QString input = makeScratchFolder("meter") + "/block.txt";
    writeWholeFile(input, values.join(' ').toUtf8());
    const auto output = runPython(QString::fromLatin1(script), {input});
    ASSERT_TRUE(output);
    const QStringList numbers = QString::fromUtf8(*output).simplified().split(' ');
    ASSERT_EQ(numbers.size(), 3);
    const tap::StageLevel left = tap::measureStageLevel(block.data(), 1024, 2);
    EXPECT_NEAR(left.rms, numbers[0].toDouble(), 1e-6);
    EXPECT_NEAR(left.peak, numbers[1].toDouble(), 1e-6);
    // The interpolated peak goes through a cubic with its own rounding, so it gets a wider
    // tolerance.
    EXPECT_NEAR(left.truePeak, numbers[2].toDouble(), 1e-5);
}

TEST(StudioMeterTest, TheOutputStageMeasuresWholeBlocksAndHidesLevelsOnceZeroed)
{
    auto meters = std::make_shared<VeskSignalMeterExchange>();
    VeskStudioOutputStage stage(meters);
    stage.prepare(VeskAudioFormat{44100, 1, VeskSampleFormat::Float32}, 4096);
    std::vector<float> half(512, 0.5f);

    stage.process(half.data(), 512); // disabled: nothing measured
    meters->setEnabled(true);
    // Had the disabled call been counted, this one would complete a block of 1,024 and the next
    // check would fail.
    stage.process(half.data(), 512);
    EXPECT_EQ(meters->read(false).inputLeft, tap::StageLevel{}); // half a block only
    stage.process(half.data(), 512);
    VeskSignalMeterValues values = meters->read(false);
    EXPECT_FLOAT_EQ(values.inputLeft.peak, 0.5f);
    EXPECT_EQ(values.inputRight, values.inputLeft); // mono reads the same on both sides
    EXPECT_EQ(values.outputLeft, values.inputLeft);
    EXPECT_EQ(values.postLeft, values.inputLeft); // no effect loaded: the input shows

    // With an effect loaded its own silence shows, not the input.
    stage.setHasPostEffectsStage(true);
    std::vector<float> silence(1024, 0.0f);
    stage.process(silence.data(), 1024);
    values = meters->read(true);
    EXPECT_EQ(values.postLeft, tap::StageLevel{});
    EXPECT_EQ(values.inputLeft.peak, 0.0f);

    stage.process(half.data(), 512);
    stage.process(half.data(), 512);
    // A full block has just been fed, so the levels read as zero because of this call and not for
    // want of samples.
    meters->zero();
    EXPECT_EQ(meters->read(true), VeskSignalMeterValues{});
}
