/*
 * Renders generated files through the mastering sample-rate converter, decodes the results and
 * judges them by measurement. Tones give alias and passband levels, an impulse shows the filter's
 * phase, and noise is compared exactly with a direct run of the resampler. Other tests cover rates
 * and lengths, cut segments, channel limits and the handling of files: permissions, replacement,
 * refusal to overwrite the source, and cancelling. A render works through a hidden staging file
 * beside its destination, so several tests also check that none is left behind.
 */
#include "ToneLevel.h"

#include "platform/soxr/SoxrResampler.h"
#include "studio/VeskMasteringSRC.h"
#include "studio/VeskMasteringSRCError.h"
#include "support/FfmpegTool.h"
#include "support/SineSignal.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"
#include "support/ToneFile.h"
#include "support/WavFiles.h"
#include "support/media/DecodedAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include <sys/stat.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Channel 0: a tone above the 44.1 kHz output's Nyquist frequency, whose
// alias would land at 44.1 kHz − 30 kHz; channel 1: a tone inside the band.
constexpr double kStopbandTone = 30'000;
// Well under the output's Nyquist frequency of 22,050 Hz, so the filter should leave its level
// alone.
constexpr double kPassbandTone = 15'000;

QString writeTwoToneWav(const QString& folder, int sampleRate, double seconds)
{
    const int frames = int(sampleRate * seconds);
    std::vector<float> samples(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        samples[size_t(i) * 2] = float(0.5 * std::sin(2 * M_PI * kStopbandTone * i / sampleRate));
        samples[size_t(i) * 2 + 1] = float(0.5 * std::sin(2 * M_PI * kPassbandTone * i / sampleRate));
    }
    const QString path = folder + "/tones.wav";
    // Float samples avoid the rounding noise of 16-bit ones, which could disturb limits as low as
    // -160 dB.
    EXPECT_TRUE(encodeWithFfmpeg(samples, sampleRate, 2, path, {"-c:a", "pcm_f32le"}));
    return path;
}

VeskSRCConfiguration configurationFor(VeskSRCProfile profile, VeskSRCPhase phase, double rate)
{
    // The last two values are the same for all renders here; the tests vary profile, phase and
    // rate.
    return VeskSRCConfiguration::make(profile, phase, rate, 95, 120);
}

} // namespace

TEST(VeskMasteringSRCTest, EachProfileKeepsAliasesDownAndThePassbandFlat)
{
    struct Case {
        VeskSRCProfile profile;
        double maximumAliasDb;
        double maximumPassbandDeviationDb; // < 0: not checked
    };
    // Alias limits are relative to the source tone, not to full scale: the tone is at -6.02 dB, so
    // -105 allows an alias up to -111.02 dB.
    const Case cases[] = {
        {VeskSRCProfile::draft, -105, -1},
        {VeskSRCProfile::good, -110, -1},
        {VeskSRCProfile::high, -130, 0.01},
        {VeskSRCProfile::veryHigh, -160, 0.01},
        {VeskSRCProfile::mastering, -160, 0.01},
    };
    const QString folder = makeScratchFolder("src-profiles");
    const QString source = writeTwoToneWav(folder, 96'000, 2.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.profile).toStdString());
        const QString destination = folder + "/" + rawValue(c.profile) + ".caf";
        VeskMasteringSRC converter;
        VeskStatus rendered = converter.render(source, destination,
            configurationFor(c.profile, VeskSRCPhase::linear, 44'100));
        ASSERT_TRUE(rendered) << rendered.error().message.toStdString();
        const DecodedAudio output = decodeWithFormat(destination);
        ASSERT_EQ(output.sampleRate, 44'100);
        ASSERT_EQ(output.samples.size(), size_t(88'200) * 2);
        // The window runs from frame 11,000 to 76,536 of 88,200, which keeps the filter's start
        // and stop at the ends of the file out of the measurement.
        const size_t frames = 65'536;
        const size_t first = 11'000;
        const double reference = 20 * std::log10(0.5);
        // The 30 kHz tone folds to 14,100 Hz. Channel 0 holds no other tone, so what is found
        // there is the alias.
        const double alias = toneLevelDb(output.samples, 2, 0, 44'100, 44'100 - kStopbandTone, first, frames);
        EXPECT_LE(alias - reference, c.maximumAliasDb);
        if (c.maximumPassbandDeviationDb > 0) {
            const double passband = toneLevelDb(output.samples, 2, 1, 44'100, kPassbandTone, first, frames);
            EXPECT_LE(std::fabs(passband - reference), c.maximumPassbandDeviationDb);
        }
    }
}

TEST(VeskMasteringSRCTest, MinimumPhasePutsNothingBeforeAnImpulsesPeak)
{
    const QString folder = makeScratchFolder("src-phase");
    std::vector<float> impulse(48'000, 0.0f);
    // The impulse sits in the middle of one second of silence, so ringing has room to show on both
    // sides.
    impulse[24'000] = 1.0f;
    const QString source = folder + "/impulse.wav";
    ASSERT_TRUE(encodeWithFfmpeg(impulse, 48'000, 1, source, {"-c:a", "pcm_f32le"}));

    const auto preRinging = [&](VeskSRCPhase phase) {
        const QString destination = folder + "/" + rawValue(phase) + ".caf";
        VeskMasteringSRC converter;
        // An ASSERT returns without a value, so it cannot be used in a lambda that returns a
        // double.
        EXPECT_TRUE(converter.render(source, destination,
            configurationFor(VeskSRCProfile::veryHigh, phase, 44'100)));
        const std::vector<float> out = decodeWithFormat(destination).samples;
        size_t peak = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (std::fabs(out[i]) > std::fabs(out[peak]))
                peak = i;
        }
        // The largest sample more than 0.15 ms before the peak, relative to it:
        // a minimum-phase filter rises only in the last few samples.
        double before = 0;
        // Adding 6 to i, rather than taking it from peak, keeps the unsigned values from wrapping
        // when the peak is near the start. The last sample tested is peak - 7, which is 7 / 44,100
        // = 0.159 ms ahead of it.
        for (size_t i = 0; i + 6 < peak; ++i)
            before = std::max(before, double(std::fabs(out[i])));
        return 20 * std::log10(std::max(before, 1e-30) / std::fabs(out[peak]));
    };
    // The linear filter rings on both sides and serves as the control: if it stayed below -60 dB
    // too, the minimum-phase result would prove little.
    EXPECT_GT(preRinging(VeskSRCPhase::linear), -60);
    EXPECT_LT(preRinging(VeskSRCPhase::minimum), -120);
}

TEST(VeskMasteringSRCTest, TargetRateAndLengthFollowTheClampedConfiguration)
{
    const QString folder = makeScratchFolder("src-rates");
    const QString source = folder + "/sine.flac";
    ASSERT_TRUE(encodeWithFfmpeg(makeSine(4'410, 44'100), 44'100, 2, source, {"-c:a", "flac"}));
    struct Case {
        double target;
        int expectedRate;
        size_t expectedFrames;
    };
    // Zero, negative and NaN targets keep the source's rate, and 1,000,000 is held to 768,000. For
    // 22,050.5 the file states the whole rate 22,050, while its length comes from 2,205.05
    // rounded.
    const Case cases[] = {
        {0, 44'100, 4'410},
        {-48'000, 44'100, 4'410},
        {std::nan(""), 44'100, 4'410},
        {48'000, 48'000, 4'800},
        {22'050.5, 22'050, 2'205}, // round(4410 × 22050.5 / 44100) = 2205
        {1'000'000, 768'000, 76'800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const QString destination = folder + "/out.caf";
        VeskMasteringSRC converter;
        ASSERT_TRUE(converter.render(source, destination,
            configurationFor(VeskSRCProfile::high, VeskSRCPhase::linear, c.target)));
        const DecodedAudio output = decodeWithFormat(destination);
        EXPECT_EQ(output.sampleRate, c.expectedRate);
        EXPECT_EQ(output.samples.size(), c.expectedFrames * 2);
    }
}

// A CUE track renders as its own stretch of the image: of three 10 s
// tones, the middle one alone, at the target rate, for its exact length.
TEST(VeskMasteringSRCTest, ASegmentRendersAloneForItsOwnLength)
{
    const QString folder = makeScratchFolder("src-segment");
    const QString image = makeSteppedToneFile(folder, "image.flac", {440, 880, 1760}, 10);
    ASSERT_FALSE(image.isEmpty());
    // A segment without an end runs to the end of the image. The third case starts halfway through
    // a tone: 5 s × 48,000 = 240,000 frames.
    const struct {
        VeskAudioSegment segment;
        double tone;
        size_t frames; // at 48 kHz
    } cases[] = {
        {{10, 20.0}, 880, 480'000},
        {{20, std::nullopt}, 1760, 480'000},
        {{5, 10.0}, 440, 240'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tone);
        const QString destination = folder + "/out.caf";
        VeskMasteringSRC converter;
        ASSERT_TRUE(converter.render(image, destination,
            configurationFor(VeskSRCProfile::high, VeskSRCPhase::linear, 48'000), c.segment));
        const DecodedAudio output = decodeWithFormat(destination);
        ASSERT_EQ(output.sampleRate, 48'000);
        ASSERT_EQ(output.samples.size(), c.frames * 2);
        // Its own tone at half scale from just after its start to just
        // before its end, and none of its neighbours'.
        for (const size_t first : {size_t(4'800), c.frames - 4'800 - 8'192}) {
            // The second window starts at frames - 12,992, so it ends 4,800 frames, or 0.1 s,
            // before the end. A stretch cut well early or late would bring a neighbour's tone into
            // one of the two windows.
            SCOPED_TRACE(first);
            EXPECT_NEAR(toneLevelDb(output.samples, 2, 0, 48'000, c.tone, first, 8'192), -6.02, 0.5);
            for (const double other : {440.0, 880.0, 1760.0}) {
                if (other != c.tone) {
                    EXPECT_LT(toneLevelDb(output.samples, 2, 0, 48'000, other, first, 8'192), -80);
                }
            }
        }
    }
}

// A render the user saves gets the permissions any new file gets from the
// umask, not the owner-only ones of private files.
TEST(VeskMasteringSRCTest, TheRenderedFileFollowsTheUmask)
{
    const QString folder = makeScratchFolder("src-mode");
    const QString source = folder + "/sine.flac";
    ASSERT_TRUE(encodeWithFfmpeg(makeSine(4'410, 44'100), 44'100, 2, source, {"-c:a", "flac"}));
    // The mask clears bits from 0666: without 022 that leaves 0644, and without 027 it leaves
    // 0640.
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}}) {
        SCOPED_TRACE(mask);
        // The mask prints in decimal, 18 and 23, so each pass creates a new file and does not meet
        // the mode of an earlier one.
        const QString destination = folder + QStringLiteral("/out-%1.caf").arg(mask);
        VeskMasteringSRC converter;
        // The umask belongs to the whole process, so it is put back straight after the render,
        // before an assertion can leave the test.
        const mode_t previous = ::umask(mask);
        const VeskStatus rendered
            = converter.render(source, destination, configurationFor(VeskSRCProfile::draft, VeskSRCPhase::linear, 0));
        ::umask(previous);
        ASSERT_TRUE(rendered.ok());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(destination).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode);
    }
}

TEST(VeskMasteringSRCTest, OutputBufferStaysWithinItsFrameAndByteLimits)
{
    struct Case {
        double in, out;
        int channels;
        int64_t frames;
    };
    // At 8 channels both limits meet: 524,288 frames × 8 × 4 bytes is exactly 16 MiB. At 128
    // channels a frame takes 512 bytes, so 16 MiB holds 32,768 of them.
    const Case cases[] = {
        {44'100, 48'000, 2, 39'762},
        {192'000, 8'000, 2, 8'192},
        {8'000, 768'000, 2, 524'288},
        {8'000, 768'000, 128, 32'768}, // 16 MiB, not 256 MiB
        {8'000, 768'000, 8, 524'288},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeskMasteringSRC::outputBufferFrames(c.in, c.out, c.channels), c.frames) << c.channels;
}

TEST(VeskMasteringSRCTest, RefusesToReplaceItsSourceUnderAnyOfItsNames)
{
    const QString folder = makeScratchFolder("src-same");
    QDir(folder).mkpath("real");
    const QString source = folder + "/real/song.flac";
    ASSERT_TRUE(encodeWithFfmpeg(makeSine(4'410, 44'100), 44'100, 2, source, {"-c:a", "flac"}));
    ASSERT_TRUE(QFile::link(folder + "/real", folder + "/linked"));
    ASSERT_TRUE(QFile::link(source, folder + "/real/alias.flac"));
    // A hard link is a second name of equal standing, so resolving paths does not expose it; the
    // identity of the file has to be compared. Both names lie in the scratch folder because a hard
    // link cannot cross file systems.
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(folder + "/hard.flac").constData()), 0);
    const QByteArray before = readWholeFile(source);

    const QString destinations[] = {
        folder + "/real/./song.flac",
        folder + "/real/../real/song.flac",
        folder + "/linked/song.flac",
        folder + "/real/alias.flac",
        folder + "/hard.flac",
    };
    for (const QString& destination : destinations) {
        SCOPED_TRACE(destination.toStdString());
        VeskMasteringSRC converter;
        VeskStatus rendered = converter.render(source, destination,
            configurationFor(VeskSRCProfile::high, VeskSRCPhase::linear, 48'000));
        ASSERT_FALSE(rendered);
        EXPECT_TRUE(isMasteringSRCError(rendered.error(), VeskMasteringSRCError::sourceEqualsDestination));
        EXPECT_EQ(rendered.error().message, "The converted file cannot replace its source in place.");
    }
    // A refusal must leave the source byte for byte as it was, with no staging file beside it.
    EXPECT_EQ(readWholeFile(source), before);
    EXPECT_TRUE(hiddenStagingNames(folder + "/real").isEmpty());
    // This destination does not exist, so the comparison must cope with a missing file and answer
    // false.
    EXPECT_FALSE(VeskMasteringSRC::sourceEqualsDestination(source, folder + "/real/other.caf"));
}

TEST(VeskMasteringSRCTest, TooManyChannelsAreRefusedAndManyAreConverted)
{
    const QString folder = makeScratchFolder("src-channels");
    writeSilentWav(folder + "/c129.wav", 129, 8'000, 800);
    writeSilentWav(folder + "/c64.wav", 64, 8'000, 800);
    // One converter serves both renders, so the refusal must not hinder the render that follows
    // it.
    VeskMasteringSRC converter;
    VeskStatus refused = converter.render(folder + "/c129.wav", folder + "/c129.caf",
        configurationFor(VeskSRCProfile::mastering, VeskSRCPhase::intermediate, 768'000));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The requested sample-rate conversion format is unavailable.");
    EXPECT_FALSE(QFile::exists(folder + "/c129.caf"));

    ASSERT_TRUE(converter.render(folder + "/c64.wav", folder + "/c64.caf",
        configurationFor(VeskSRCProfile::mastering, VeskSRCPhase::intermediate, 768'000)));
    const DecodedAudio output = decodeWithFormat(folder + "/c64.caf");
    EXPECT_EQ(output.channels, 64);
    // 800 frames × 768,000 / 8,000 = 76,800 frames for each of the 64 channels.
    EXPECT_EQ(output.samples.size(), size_t(76'800) * 64);
    EXPECT_TRUE(hiddenStagingNames(folder).isEmpty());
}

TEST(VeskMasteringSRCTest, CancellingALongRenderLeavesTheDestinationAndNoStagingFile)
{
    const QString folder = makeScratchFolder("src-cancel");
    const QString source = folder + "/long.flac";
    // Two minutes of audio at 96 kHz are meant to keep the render busy until the stop is
    // requested.
    ASSERT_EQ(runFfmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "anoisesrc=r=96000:d=120:c=pink", "-ac", "2", "-c:a", "flac", source}),
        0);
    const QString destination = folder + "/out/long-SRC.caf";
    QDir(folder).mkpath("out");
    writeWholeFile(destination, "previous");

    std::stop_source stop;
    // The worker writes this and the test reads it after the join, so no lock is needed.
    VeskStatus rendered;
    std::thread worker([&] {
        VeskMasteringSRC converter;
        rendered = converter.render(source, destination,
            configurationFor(VeskSRCProfile::mastering, VeskSRCPhase::linear, 44'100), stop.get_token());
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A staging file shows that the render is under way, and the 100 ms after it let the work get
    // further. The deadline keeps a render that makes no such file from holding the test here.
    while (hiddenStagingNames(folder + "/out").isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
    worker.join();
    ASSERT_FALSE(rendered);
    EXPECT_TRUE(rendered.error().isCancelled());
    EXPECT_EQ(readWholeFile(destination), QByteArray("previous"));
    EXPECT_TRUE(hiddenStagingNames(folder + "/out").isEmpty());
}

TEST(VeskMasteringSRCTest, ChunkedRenderEqualsOneWholeConversionSampleForSample)
{
    // Several decoder chunks and a partial last one: the render must give
    // exactly what one converter given the whole input at once gives,
    // cut or padded to round(frames × ratio).
    const QString folder = makeScratchFolder("src-exact");
    const int frames = 5 * VeskMasteringSRC::kInputChunkFrames + 1'234;
    std::vector<float> input(size_t(frames) * 2);
    uint32_t noise = 12'345;
    for (float& sample : input) {
        // Unsigned wrap-around and a fixed start give the same noise on each run. The top 24 bits,
        // less 2^23 and divided by 2^24, lie in [-0.5, 0.5) and fit a float exactly, so the WAV
        // holds the very values given to the reference.
        noise = noise * 1'664'525u + 1'013'904'223u;
        sample = float(int32_t(noise >> 8) - (1 << 23)) / float(1 << 24);
    }
    const QString source = folder + "/noise.wav";
    ASSERT_TRUE(encodeWithFfmpeg(input, 44'100, 2, source, {"-c:a", "pcm_f32le"}));
    const QString destination = folder + "/noise.caf";
    VeskMasteringSRC converter;
    ASSERT_TRUE(converter.render(source, destination,
        configurationFor(VeskSRCProfile::mastering, VeskSRCPhase::linear, 48'000)));

    // These settings must match what the mastering profile uses in the render, or the samples
    // would differ.
    auto resampler = soxr::SoxrResampler::open(44'100, 48'000, 2, soxr::SoxrPrecision::bits32Steep,
        soxr::SoxrPhase::linear);
    ASSERT_TRUE(resampler);
    const size_t expectedFrames = size_t(std::llround(double(frames) * 48'000 / 44'100));
    // Leaves room beyond the expected length, as the resampler may give more frames than are kept.
    std::vector<float> expected((expectedFrames + 65'536) * 2, 0.0f);
    size_t consumed = 0;
    size_t produced = 0;
    while (consumed < size_t(frames)) {
        // A call may take part of the input and fill part of the output, so both positions move by
        // what it reports.
        auto step = (*resampler)->process(input.data() + consumed * 2, size_t(frames) - consumed,
            expected.data() + produced * 2, expected.size() / 2 - produced);
        ASSERT_TRUE(step);
        // A step that neither takes nor gives frames would keep this loop running for ever.
        ASSERT_GT(step->framesConsumed + step->framesProduced, 0u);
        consumed += step->framesConsumed;
        produced += step->framesProduced;
    }
    // The input is used up, but the filter still holds its tail; an empty drain means nothing is
    // left.
    while (produced < expectedFrames) {
        auto tail = (*resampler)->drain(expected.data() + produced * 2, expected.size() / 2 - produced);
        ASSERT_TRUE(tail);
        if (*tail == 0)
            break;
        produced += *tail;
    }
    expected.resize(expectedFrames * 2);
    if (produced < expectedFrames)
        std::fill(expected.begin() + std::ptrdiff_t(produced * 2), expected.end(), 0.0f);

    const DecodedAudio output = decodeWithFormat(destination);
    ASSERT_EQ(output.samples.size(), expected.size());
    // Equality without a tolerance: the borders between chunks must not change a single sample.
    EXPECT_TRUE(output.samples == expected);
}

TEST(VeskMasteringSRCTest, ReplacesAnExistingDestinationInAFolderItCreates)
{
    const QString folder = makeScratchFolder("src-commit");
    const QString source = folder + "/a.flac";
    ASSERT_TRUE(encodeWithFfmpeg(makeSine(44'100, 44'100), 44'100, 2, source, {"-c:a", "flac"}));
    const QString destination = folder + "/new/deeper/a-SRC.caf";
    VeskMasteringSRC converter;
    // The first run creates the folders and the file; the second finds the file there and has to
    // replace it.
    for (int run = 0; run < 2; ++run)
        ASSERT_TRUE(converter.render(source, destination,
            configurationFor(VeskSRCProfile::veryHigh, VeskSRCPhase::linear, 48'000)));
    const DecodedAudio output = decodeWithFormat(destination);
    EXPECT_EQ(output.sampleRate, 48'000);
    // One second stays one second: 44,100 frames become 48,000, so the window from 4,000 to 36,768
    // lies clear of both ends.
    ASSERT_EQ(output.samples.size(), size_t(48'000) * 2);
    // The 440 Hz tone survives: its level is that of the source's sine.
    EXPECT_NEAR(toneLevelDb(output.samples, 2, 0, 48'000, 440, 4'000, 32'768), 20 * std::log10(0.5), 0.01);
    EXPECT_TRUE(hiddenStagingNames(folder + "/new/deeper").isEmpty());
}
