#include "PlayerEngineTestSupport.h"

#include "core/VeskCueSheet.h"
#include "platform/ffmpeg/FfmpegAudioDecoder.h"

#include "support/LoopbackHttpServer.h"
#include "support/RealtimeAlsaOutput.h"
#include "support/SampleComparison.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = kEngineTestChannels;
constexpr int kFileFrames = kRate * 5 / 2;
// The image's four tracks start at these CUE frames (1/75 s, 588 frames at
// 44.1 kHz) and it ends at the last.
constexpr qint64 kCueIndexes[] = {0, 47, 131, 200};
constexpr qint64 kCueImageEnd = 260;
constexpr int kFramesPerCueFrame = kRate / VeskCueIndex::kFramesPerSecond;
// Heard for this long before a track is started again or moved in.
constexpr double kPlayedBeforeSeconds = 0.3;

enum class Source { Flac, Mp3, CueImage, FlacStreamWithRanges };

// How the track comes to be heard from `seconds` into it: played from
// there, played from there after another track of the image, played from
// there again while it plays (Next under Repeat One), or moved there while
// it plays.
enum class Start { Fresh, AfterAnotherTrack, Again, Seek };

struct StartCase {
    const char* name;
    Source source;
    Start start;
    double seconds; // within the track (a CUE track: from its index)
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

// Reproducible white noise, every value a multiple of 1/32768 (16-bit FLAC
// keeps it exactly): no run of it looks like another, so a run heard tells
// the frame it comes from.
std::vector<float> makeNoise(int frames)
{
    std::vector<float> samples(size_t(frames) * kChannels);
    uint32_t state = 81;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = float(int(state >> 20) - 2048) / 8192.0f;
    }
    return samples;
}

size_t framesOf(const std::vector<float>& interleaved) { return interleaved.size() / kChannels; }

// Whether `frames` frames of `a` from `aFrame` are those of `b` from `bFrame`.
bool sameFrames(const std::vector<float>& a, size_t aFrame, const std::vector<float>& b, size_t bFrame,
    size_t frames, float tolerance)
{
    if ((aFrame + frames) * kChannels > a.size() || (bFrame + frames) * kChannels > b.size())
        return false;
    return maxDifference(a.data() + aFrame * kChannels, b.data() + bFrame * kChannels, frames * kChannels)
        <= tolerance;
}

// How many frames from the start of `heard` go on from frame `from` of `source`.
size_t matchingRun(const std::vector<float>& heard, const std::vector<float>& source, size_t from, float tolerance)
{
    size_t frames = 0;
    while (sameFrames(heard, frames, source, from + frames, 1, tolerance))
        ++frames;
    return frames;
}

// The frame of `source` that 64 frames of `heard` from `at` come from, if any.
std::optional<size_t> sourceFrameOf(const std::vector<float>& heard, size_t at, const std::vector<float>& source,
    float tolerance)
{
    for (size_t frame = 0; frame + 64 <= framesOf(source); ++frame) {
        if (sameFrames(heard, at, source, frame, 64, tolerance))
            return frame;
    }
    return std::nullopt;
}

std::vector<float> decodeWhole(const QString& path)
{
    auto opened = ffmpeg::FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
    if (!opened.ok())
        return {};
    std::vector<float> samples;
    std::vector<float> chunk(4096 * kChannels);
    for (;;) {
        const VeskResult<int> read = (*opened)->read(chunk.data(), 4096);
        if (!read.ok() || *read == 0)
            break;
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + qsizetype(*read) * kChannels);
    }
    return samples;
}

// Serves `body` over http, answering a request for a range with that range,
// as a podcast host does.
std::unique_ptr<LoopbackHttpServer> serveWithRanges(const QByteArray& body)
{
    return std::make_unique<LoopbackHttpServer>([body](LoopbackHttpServer::Connection& connection) {
        const QByteArray range = connection.request().header("Range");
        qsizetype from = 0;
        if (range.startsWith("bytes="))
            from = std::clamp<qsizetype>(range.mid(6, range.indexOf('-') - 6).toLongLong(), 0, body.size());
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "audio/flac"}, {"Accept-Ranges", "bytes"},
            {"Content-Length", QByteArray::number(body.size() - from)}};
        if (!range.isEmpty()) {
            headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-'
                    + QByteArray::number(body.size() - 1) + '/' + QByteArray::number(body.size())});
        }
        if (connection.send(LoopbackHttpServer::head(range.isEmpty() ? 200 : 206, headers)))
            connection.send(QByteArrayView(body).sliced(from));
    });
}

Track cueTrack(const QString& image, int index)
{
    const qint64 end = index + 1 < qsizetype(std::size(kCueIndexes)) ? kCueIndexes[index + 1] : kCueImageEnd;
    return test::cueImageTrack(image, index + 1, kCueIndexes[index], end);
}

class PlayerEngineRealtimeStart : public ::testing::TestWithParam<StartCase> {};

// Through an output that takes frames in real time, a track heard from a
// position starts on that very frame: a CUE track started at its index,
// afresh, after another of the image (Previous) or again while it plays
// (Next under Repeat One), or moved to its start, begins with its own first
// frame and nothing of the track before it in the image; a seek in a file
// or in a stream served with ranges lands on the frame asked for, forwards
// and back. What follows is the track to its last frame.
TEST_P(PlayerEngineRealtimeStart, IsHeardFromTheFrameAskedFor)
{
    const StartCase& c = GetParam();
    if (c.source == Source::Mp3 && !ffmpegHasEncoder(QStringLiteral("libmp3lame")))
        GTEST_SKIP() << "no libmp3lame encoder";
    EngineHarness h;
    RealtimeAlsaOutput output(kRate);
    const bool image = c.source == Source::CueImage;
    const int frames = image ? int(kCueImageEnd) * kFramesPerCueFrame : kFileFrames;
    const std::vector<float> noise = makeNoise(frames);
    const bool mp3 = c.source == Source::Mp3;
    const QString path = h.folder + (mp3 ? QStringLiteral("/noise.mp3") : QStringLiteral("/noise.flac"));
    const QStringList codec = mp3
        ? QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("256k")}
        : QStringList{QStringLiteral("-c:a"), QStringLiteral("flac")};
    ASSERT_TRUE(encodeWithFfmpeg(noise, kRate, kChannels, path, codec));
    // A lossy file is compared with what decoding it from its start gives.
    const std::vector<float> source = mp3 ? decodeWhole(path) : noise;
    ASSERT_GE(framesOf(source), size_t(frames));
    constexpr float tolerance = 1e-6f;

    std::unique_ptr<LoopbackHttpServer> server;
    if (c.source == Source::FlacStreamWithRanges) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        server = serveWithRanges(file.readAll());
        ASSERT_TRUE(server->isListening());
    }

    // The track heard: the image's second, or the whole file.
    const Track track = image ? cueTrack(path, 1)
        : server ? Track::fromURL(server->url(QStringLiteral("/noise.flac")), std::nullopt, true)
                 : trackFor(path);
    const double trackStart = track.segmentStart.value_or(0);
    const size_t endFrame = image ? size_t(kCueIndexes[2] * kFramesPerCueFrame) : size_t(frames);
    const size_t targetFrame = size_t(std::llround((trackStart + c.seconds) * kRate));

    h.engine->setVolume(1.0f);
    // What is heard first, before the track starts again or moves.
    std::optional<size_t> firstFrom;
    switch (c.start) {
    case Start::Fresh:
        h.engine->play(track, true, trackStart + c.seconds, 1.0f);
        break;
    case Start::AfterAnotherTrack: {
        const Track next = cueTrack(path, 2);
        h.engine->play(next, true, *next.segmentStart, 1.0f);
        firstFrom = size_t(kCueIndexes[2] * kFramesPerCueFrame);
        ASSERT_TRUE(waitUntil([&] {
            return h.engine->player().currentTime() >= *next.segmentStart + kPlayedBeforeSeconds;
        }, kEngineTimeout));
        h.engine->play(track, true, trackStart + c.seconds, 1.0f);
        break;
    }
    case Start::Again:
    case Start::Seek:
        h.engine->play(track, true, trackStart, 1.0f);
        firstFrom = size_t(std::llround(trackStart * kRate));
        ASSERT_TRUE(waitUntil([&] {
            return h.engine->player().currentTime() >= trackStart + kPlayedBeforeSeconds;
        }, kEngineTimeout));
        if (c.start == Start::Again)
            h.engine->play(track, true, trackStart + c.seconds, 1.0f);
        else
            h.engine->seek(trackStart + c.seconds);
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));
    EXPECT_TRUE(h.failures.isEmpty()) << h.failures.join(u'\n').toStdString();
    h.engine.reset();
    const std::vector<float> heard = nonSilentFrames(output.heard());

    // What was heard before the track started again or moved.
    const size_t before = firstFrom ? matchingRun(heard, source, *firstFrom, tolerance) : 0;
    if (firstFrom) {
        ASSERT_GE(before, size_t(kPlayedBeforeSeconds * kRate / 2)) << "what played first is not the music";
    }
    const std::optional<size_t> landed = sourceFrameOf(heard, before, source, tolerance);
    ASSERT_TRUE(landed.has_value()) << "what was heard from the start is not the music";
    EXPECT_EQ(int64_t(*landed) - int64_t(targetFrame), 0)
        << "started at frame " << *landed << ", " << int64_t(targetFrame) - int64_t(*landed)
        << " frames before the frame asked for";
    // From there, the track to its last frame and nothing more.
    EXPECT_EQ(framesOf(heard) - before, endFrame - targetFrame);
    EXPECT_TRUE(sameFrames(heard, before, source, targetFrame, endFrame - targetFrame, tolerance))
        << "the track did not play on from the frame asked for to its end";
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerEngineRealtimeStart,
    ::testing::Values(StartCase{"CueTrackAtItsIndex", Source::CueImage, Start::Fresh, 0.0},
        StartCase{"CueTrackAfterTheNextOne", Source::CueImage, Start::AfterAnotherTrack, 0.0},
        StartCase{"CueTrackAgainWhileItPlays", Source::CueImage, Start::Again, 0.0},
        StartCase{"CueTrackSeekToItsStart", Source::CueImage, Start::Seek, 0.0},
        StartCase{"CueTrackSeekWithin", Source::CueImage, Start::Seek, 0.55},
        StartCase{"CueTrackResumedWithin", Source::CueImage, Start::Fresh, 0.25},
        StartCase{"FlacSeekForward", Source::Flac, Start::Seek, 1.3},
        StartCase{"FlacSeekBackNearTheStart", Source::Flac, Start::Seek, 0.02},
        StartCase{"Mp3SeekForward", Source::Mp3, Start::Seek, 1.3},
        StartCase{"StreamWithRangesSeekForward", Source::FlacStreamWithRanges, Start::Seek, 1.3},
        StartCase{"StreamWithRangesSeekBack", Source::FlacStreamWithRanges, Start::Seek, 0.1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
