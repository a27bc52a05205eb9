/*
 * Checks the waveform envelopes that the service computes from audio files: a fixed number of
 * slices, each holding the largest magnitude among the frames that fall into it. Small WAV files
 * with known samples pin down the slice arithmetic and its limits, while compressed files are
 * compared with a reference envelope built here from ffmpeg's decoding. Further tests cover DSD,
 * segments of a larger file, and the cache, whose entries depend on the file's current state, the
 * number of slices and the segment. The cache test relies on the order of its calls, since each
 * one can change which entry is the oldest.
 */
#include "analysis/VeskWaveformService.h"

#include "support/DsdTone.h"
#include "support/FfmpegTool.h"
#include "support/TestSupport.h"
#include "support/WavFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr int kRate = 44'100;

// The slice rule applied to every frame of `interleaved`.
std::vector<float> referenceEnvelope(const std::vector<float>& interleaved, int channels, int points)
{
    // One frame holds a sample for each channel, so this counts frames, not samples.
    const std::int64_t frames = std::int64_t(interleaved.size()) / channels;
    // With more slices than frames, the slices that no frame reaches keep this 0.
    std::vector<float> out(std::size_t(points), 0.0f);
    for (std::int64_t g = 0; g < frames; ++g) {
        // Frame g goes to slice g * points / frames, rounded down, but the last frame goes to the
        // last slice. With 10 frames and 64 slices, frame 1 lands in slice 6, and frame 9 in slice
        // 63 instead of 57.
        const std::int64_t slice = g == frames - 1 ? points - 1 : std::min<std::int64_t>(points - 1, g * points / frames);
        // The channels share one slice, which keeps the largest magnitude of them all. std::max
        // returns its first argument when the second is NaN, so a NaN sample leaves the slice as
        // it was.
        for (int c = 0; c < channels; ++c)
            out[std::size_t(slice)] = std::max(out[std::size_t(slice)], std::abs(interleaved[std::size_t(g * channels + c)]));
    }
    return out;
}

// Lists the slices that received a nonzero peak. NaN compares unequal to 0, so a NaN that got into
// an envelope would be listed too.
std::vector<int> nonZeroSlices(const VeskWaveformEnvelope& envelope)
{
    std::vector<int> slices;
    for (std::size_t i = 0; i < envelope.samples.size(); ++i) {
        if (envelope.samples[i] != 0)
            slices.push_back(int(i));
    }
    return slices;
}

} // namespace

TEST(VeskWaveformServiceTest, SliceBoundariesAndChunkSizes)
{
    EXPECT_EQ(VeskWaveformService::bucketStartFrame(0, 10, 64), 0);
    EXPECT_EQ(VeskWaveformService::bucketStartFrame(64, 10, 64), 10);
    // A slice starts at slice * frames / points rounded up: 7 * 10 / 64 is about 1.09, so slice 7
    // starts at frame 2. Rounding down would give frame 1, which belongs to slice 6.
    EXPECT_EQ(VeskWaveformService::bucketStartFrame(7, 10, 64), 2);
    // The product here is near 2 to the power 76 and does not fit 64 bits, so the expected value
    // is worked out in 128 bits. Adding 16383 before dividing by 16384 rounds up.
    EXPECT_EQ(VeskWaveformService::bucketStartFrame(16383, std::numeric_limits<std::int64_t>::max() / 2, 16384),
        std::int64_t((static_cast<unsigned __int128>(16383) * (std::numeric_limits<std::int64_t>::max() / 2) + 16383) / 16384));
    // A chunk is the frame count divided by the slice count, kept between 1024 and 65536. The
    // quotients here are 48, 4882 and 244140, so the first is raised and the last cut down.
    EXPECT_EQ(VeskWaveformService::chunkFrames(100'000, 2048), 1024);
    EXPECT_EQ(VeskWaveformService::chunkFrames(10'000'000, 2048), 4882);
    EXPECT_EQ(VeskWaveformService::chunkFrames(500'000'000, 2048), 65536);
}

TEST(VeskWaveformServiceTest, ShortFilesFillTheirSlices)
{
    const QString folder = makeScratchFolder(QStringLiteral("wave-short"));
    // No sample is zero, so each of the ten frames shows up in nonZeroSlices, and sixteenths are
    // exact in a float.
    std::vector<float> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(float(i + 1) / 16);
    ASSERT_TRUE(writeFloatWav(folder + QStringLiteral("/ten.wav"), 1, kRate, ten));
    ASSERT_TRUE(writeFloatWav(folder + QStringLiteral("/one.wav"), 1, kRate, {0.25f}));
    ASSERT_TRUE(writeFloatWav(folder + QStringLiteral("/none.wav"), 1, kRate, {}));
    ASSERT_TRUE(writeFloatWav(folder + QStringLiteral("/nan.wav"), 1, kRate,
        {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f}));
    ASSERT_TRUE(writeInt16Wav(folder + QStringLiteral("/s16.wav"), 1, kRate, {-32768, 16384}));
    VeskWaveformService service;

    // Ten slices are asked for, but 64 is the least the service gives.
    const auto ten64 = service.envelope(folder + QStringLiteral("/ten.wav"), 10);
    ASSERT_TRUE(ten64.ok()) << ten64.error().message.toStdString();
    EXPECT_EQ(nonZeroSlices(*ten64), (std::vector<int>{0, 6, 12, 19, 25, 32, 38, 44, 51, 63}));
    EXPECT_FLOAT_EQ(ten64->samples[63], 10.0f / 16);
    EXPECT_DOUBLE_EQ(ten64->duration, 10.0 / kRate);

    // The request is cut down to 16384 slices. The single frame is also the last one, so it lands
    // in the final slice and not in slice 0.
    const auto one = service.envelope(folder + QStringLiteral("/one.wav"), 100'000);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->samples.size(), 16384u);
    EXPECT_EQ(nonZeroSlices(*one), std::vector<int>{16383});

    // The media layer refuses a file without decodable audio when opening it.
    const auto none = service.envelope(folder + QStringLiteral("/none.wav"), 2048);
    ASSERT_FALSE(none.ok());
    EXPECT_FALSE(none.error().message.isEmpty());
    EXPECT_FALSE(service.isCached(folder + QStringLiteral("/none.wav"), 2048));

    const auto nan = service.envelope(folder + QStringLiteral("/nan.wav"), 64);
    ASSERT_TRUE(nan.ok());
    // The NaN frame would fall into slice 1 * 64 / 3 = 21. That slice is absent here, so the NaN
    // was ignored without disturbing its neighbours.
    EXPECT_EQ(nonZeroSlices(*nan), (std::vector<int>{0, 63}));
    EXPECT_EQ(nan->samples[0], 0.5f);

    // A header that claims hours of audio over two frames: the envelope is
    // that of the two frames that are there.
    QFile claimed(folder + QStringLiteral("/claimed.wav"));
    ASSERT_TRUE(writeFloatWav(claimed.fileName(), 1, kRate, {0.5f, 0.25f}));
    ASSERT_TRUE(claimed.open(QIODevice::ReadWrite));
    claimed.seek(40);
    // Little-endian 0x7FFFFFF0 bytes, at 4 bytes a mono frame, claim 536870908 frames, about 3.4
    // hours at 44100 Hz.
    claimed.write(QByteArray("\xF0\xFF\xFF\x7F", 4));
    claimed.close();
    const auto huge = service.envelope(claimed.fileName(), 64);
    ASSERT_TRUE(huge.ok());
    EXPECT_EQ(nonZeroSlices(*huge), (std::vector<int>{0, 63}));
    // The duration follows the frames actually decoded, not the length in the header.
    EXPECT_DOUBLE_EQ(huge->duration, 2.0 / kRate);

    const auto s16 = service.envelope(folder + QStringLiteral("/s16.wav"), 64);
    ASSERT_TRUE(s16.ok());
    // 16-bit samples are scaled by 1/32768, so -32768 gives exactly 1.0. Its magnitude has no
    // 16-bit counterpart and must be taken after the conversion.
    EXPECT_EQ(s16->samples[0], 1.0f);
    EXPECT_EQ(s16->samples[63], 0.5f);
}

// An envelope equals the slice rule applied to ffmpeg's own decoding. A VBR
// MP3 without a Xing header and raw AAC state no length (FFmpeg's estimate
// from the bit rate is off by a tenth here); their frames are counted first,
// so the slices cover exactly the decoded audio.
TEST(VeskWaveformServiceTest, EnvelopesMatchFfmpegsDecoding)
{
    const QString folder = makeScratchFolder(QStringLiteral("wave-ffmpeg"));
    const QString flac = folder + QStringLiteral("/t.flac");
    const QString mp3 = folder + QStringLiteral("/t.mp3");
    const QString aac = folder + QStringLiteral("/t.aac");
    // The first channel grows louder with time, so slices that are shifted or stretched against
    // the audio get different peaks.
    const QString source = QStringLiteral("aevalsrc=sin(2*PI*440*t)*t/3|0.3*sin(2*PI*97*t):d=3:s=44100");
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source, flac}));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
        QStringLiteral("-write_xing"), QStringLiteral("0"), QStringLiteral("-q:a"), QStringLiteral("0"), mp3}));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
        QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("adts"), aac}));
    VeskWaveformService service;
    for (const QString& path : {flac, mp3, aac}) {
        SCOPED_TRACE(path.toStdString());
        const std::vector<float> decoded = ffmpegFloats(path);
        ASSERT_FALSE(decoded.empty());
        const auto envelope = service.envelope(path, 2048);
        ASSERT_TRUE(envelope.ok()) << envelope.error().message.toStdString();
        // Two interleaved channels make the frame count half the number of floats.
        EXPECT_DOUBLE_EQ(envelope->duration * kRate, double(decoded.size() / 2));
        // The floats are compared exactly, so the service must decode to the same samples as
        // ffmpeg and place each frame by the same rule.
        EXPECT_EQ(envelope->samples, referenceEnvelope(decoded, 2, 2048));
    }
}

TEST(VeskWaveformServiceTest, DsdFilesAreReadAtPlaybackQuality)
{
    const QString folder = makeScratchFolder(QStringLiteral("wave-dsd"));
    DsdTone tone;
    tone.frequencies = {1000, 2000};
    // A quarter of a second at 2822400 bits per second for each channel.
    tone.bitsPerChannel = 2'822'400 / 4;
    ASSERT_TRUE(writeDff(folder + QStringLiteral("/t.dff"), tone));
    VeskWaveformService service;
    const auto envelope = service.envelope(folder + QStringLiteral("/t.dff"), 64);
    ASSERT_TRUE(envelope.ok()) << envelope.error().message.toStdString();
    // One PCM frame for every 16 DSD bits: 2822400 / 16.
    EXPECT_EQ(envelope->sampleRate, 176'400);
    EXPECT_NEAR(envelope->duration, 0.25, 1e-4);
    // Slice 32 lies in the middle, away from the start and end of the decoded audio. It spans
    // about 3.9 ms, several periods of the tone, so it contains a full peak.
    EXPECT_NEAR(envelope->samples[32], 0.5, 0.02);
}

// A CUE track's envelope is its own stretch of the image: three 10 s
// stretches at three levels, each segment seeing only its own level from its
// first slice to its last.
TEST(VeskWaveformServiceTest, ASegmentIsAnalysedAloneAndCachedApart)
{
    const QString folder = makeScratchFolder(QStringLiteral("wave-segment"));
    const QString path = folder + QStringLiteral("/image.wav");
    constexpr int kImageRate = 8'000;
    std::vector<float> image;
    for (const float level : {0.2f, 0.5f, 0.8f})
        image.insert(image.end(), std::size_t(10 * kImageRate), level);
    ASSERT_TRUE(writeFloatWav(path, 1, kImageRate, image));
    VeskWaveformService service;

    // An end beyond the image is cut at 30 s, so 25 to 40 gives 5 s. A start beyond it is no
    // error: the result succeeds with no samples and a duration of 0.
    const struct {
        VeskAudioSegment segment;
        double duration;
        float level; // every slice; unused without frames
    } cases[] = {
        {{0, 10.0}, 10, 0.2f},
        {{10, 20.0}, 10, 0.5f},
        {{20, std::nullopt}, 10, 0.8f},
        {{10.5, 20.0}, 9.5, 0.5f},
        {{25, 40.0}, 5, 0.8f},
        {{35, std::nullopt}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment.startSeconds);
        const auto envelope = service.envelope(path, 2048, c.segment);
        ASSERT_TRUE(envelope.ok()) << envelope.error().message.toStdString();
        EXPECT_DOUBLE_EQ(envelope->duration, c.duration);
        if (c.duration == 0) {
            EXPECT_TRUE(envelope->samples.empty());
            continue;
        }
        ASSERT_EQ(envelope->samples.size(), 2048u);
        // Equality over all slices catches a louder neighbour: a single 0.8 frame taken in at 20 s
        // would raise the last slice of the middle stretch.
        EXPECT_EQ(envelope->samples, std::vector<float>(2048, c.level));
    }

    // The whole file is another entry, with the whole file's envelope.
    EXPECT_FALSE(service.isCached(path, 2048));
    const auto whole = service.envelope(path, 2048);
    ASSERT_TRUE(whole.ok());
    EXPECT_DOUBLE_EQ(whole->duration, 30);
    EXPECT_EQ(whole->samples.front(), 0.2f);
    EXPECT_EQ(whole->samples.back(), 0.8f);
    EXPECT_TRUE(service.isCached(path, 2048, VeskAudioSegment{10, 20.0}));
    const auto again = service.envelope(path, 2048, VeskAudioSegment{10, 20.0});
    ASSERT_TRUE(again.ok());
    EXPECT_DOUBLE_EQ(again->duration, 10);

    // DSD has no index: its segment is reached by decoding up to it.
    DsdTone tone;
    tone.frequencies = {1000};
    tone.bitsPerChannel = 2'822'400 / 4;
    ASSERT_TRUE(writeDsf(folder + QStringLiteral("/t.dsf"), tone));
    // The segment ends before the tone's 0.25 s do, so its duration comes from the requested
    // bounds and not from the end of the file.
    const auto dsd = service.envelope(folder + QStringLiteral("/t.dsf"), 64, VeskAudioSegment{0.1, 0.2});
    ASSERT_TRUE(dsd.ok()) << dsd.error().message.toStdString();
    EXPECT_NEAR(dsd->duration, 0.1, 1e-4);
    EXPECT_NEAR(dsd->samples[32], 0.5, 0.02);
}

TEST(VeskWaveformServiceTest, CacheFollowsTheFileAndKeeps24Entries)
{
    const QString folder = makeScratchFolder(QStringLiteral("wave-cache"));
    const QString path = folder + QStringLiteral("/a.wav");
    ASSERT_TRUE(writeFloatWav(path, 1, kRate, {0.5f, 0.25f}));
    VeskWaveformService service;
    ASSERT_TRUE(service.envelope(path, 2048).ok());
    ASSERT_TRUE(service.envelope(path, 4096).ok());
    EXPECT_EQ(service.cachedEntryCount(), 2);

    // The rewritten file has three frames instead of two, so its size changes along with its
    // content.
    ASSERT_TRUE(writeFloatWav(path, 1, kRate, {0.75f, 0.25f, 0.125f}));
    const auto changed = service.envelope(path, 2048);
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(changed->samples[0], 0.75f);
    EXPECT_EQ(service.cachedEntryCount(), 2); // the old version at 2048 is gone

    // A cached envelope is served even to a caller that is already cancelled.
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_TRUE(service.envelope(path, 2048, cancelled.get_token()).ok());
    // No entry exists for 1000 slices, so this call would have to compute one and gives up
    // instead. The cancelled attempt must leave nothing in the cache.
    const auto uncached = service.envelope(path, 1000, cancelled.get_token());
    ASSERT_FALSE(uncached.ok());
    EXPECT_TRUE(uncached.error().isCancelled());
    EXPECT_FALSE(service.isCached(path, 1000));

    // 23 new slice counts, all above the minimum of 64 and so each an entry of its own, join the
    // entries for 2048 and 4096. That makes 25, one over the limit.
    for (int points = 100; points < 123; ++points)
        ASSERT_TRUE(service.envelope(path, points).ok());
    EXPECT_EQ(service.cachedEntryCount(), 24);
    EXPECT_TRUE(service.isCached(path, 2048));
    ASSERT_TRUE(service.envelope(path, 2048).ok()); // a hit: now the most recent
    EXPECT_FALSE(service.isCached(path, 4096));     // the stale, least recent entry went first
    // After the hit above, 100 is the oldest entry, so adding 200 pushes it out and leaves 2048 in
    // place.
    ASSERT_TRUE(service.envelope(path, 200).ok());
    EXPECT_TRUE(service.isCached(path, 2048));
    EXPECT_FALSE(service.isCached(path, 100));
}

TEST(VeskWaveformServiceTest, OnlyRegularAudioFilesAreAnalysed)
{
    const QString folder = makeScratchFolder(QStringLiteral("wave-kinds"));
    ASSERT_TRUE(writeFloatWav(folder + QStringLiteral("/a.wav"), 1, kRate, {0.5f}));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/a.wav"), folder + QStringLiteral("/link.wav")));
    // The target is not created, so this link leads nowhere.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/gone.wav"), folder + QStringLiteral("/broken.wav")));
    ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/dir.wav")));
    QFile text(folder + QStringLiteral("/text.flac"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio at all");
    text.close();
    VeskWaveformService service;

    const auto linked = service.envelope(folder + QStringLiteral("/link.wav"), 64);
    ASSERT_TRUE(linked.ok());
    EXPECT_EQ(linked->samples[63], 0.5f);
    // A directory and a broken link give the same error as a path with nothing there.
    for (const char* name : {"dir.wav", "missing.wav", "broken.wav"}) {
        const auto refused = service.envelope(folder + QLatin1Char('/') + QLatin1String(name), 64);
        ASSERT_FALSE(refused.ok()) << name;
        EXPECT_TRUE(refused.error().isFile(VeskFileErrorCode::fileNoSuchFile)) << name;
    }
    // This one is a regular file, so it gets past the check on the kind of file and fails because
    // it holds no audio.
    EXPECT_FALSE(service.envelope(folder + QStringLiteral("/text.flac"), 64).ok());
    // The single entry is that of link.wav; none of the failures was cached.
    EXPECT_EQ(service.cachedEntryCount(), 1);
}
