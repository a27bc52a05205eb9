#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "platform/ffmpeg/FfmpegProbe.h"

#include "support/FfmpegTool.h"
#include "support/SampleComparison.h"
#include "support/SineSignal.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using vesk::ffmpeg::FfmpegAudioDecoder;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

struct EncodedCase {
    const char* name;
    const char* encoder;
    const char* extension;
    QStringList arguments;
    bool lossless;
};

std::vector<float> readAll(FfmpegAudioDecoder& decoder)
{
    std::vector<float> out;
    std::vector<float> chunk(4096 * size_t(decoder.outputChannels()));
    for (;;) {
        auto got = decoder.read(chunk.data(), 4096);
        if (!got.ok()) {
            ADD_FAILURE() << got.error().message.toStdString();
            break;
        }
        if (*got == 0)
            break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + *got * decoder.outputChannels());
    }
    return out;
}

QString itunSmpb(int delay, int64_t frames)
{
    const int64_t padding = (1152 - (frames + delay) % 1152) % 1152;
    return QStringLiteral(" 00000000 %1 %2 %3 00000000 00000000")
        .arg(delay, 8, 16, QLatin1Char('0')).arg(padding, 8, 16, QLatin1Char('0'))
        .arg(frames, 16, 16, QLatin1Char('0')).toUpper();
}

class FfmpegAudioDecoderTest : public ::testing::TestWithParam<EncodedCase> {};

// Decoded length equals the true length and the audio lines up with the
// original at sample 0: encoder delay and padding are trimmed.
TEST_P(FfmpegAudioDecoderTest, DecodesTrueLengthAlignedWithOriginal)
{
    const EncodedCase& c = GetParam();
    if (!vesk::test::ffmpegHasEncoder(QString::fromLatin1(c.encoder)))
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    const int frames = kRate * 2 + 1234;
    const auto original = vesk::test::makeSine(frames, kRate);
    const QString path = vesk::test::makeScratchFolder() + QStringLiteral("/a.") + QLatin1String(c.extension);
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(original, kRate, kChannels, path, c.arguments));

    auto decoder = FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(decoder.ok()) << decoder.error().message.toStdString();
    const auto decoded = readAll(**decoder);
    ASSERT_EQ(decoded.size() / kChannels, size_t(frames));
    // The length told before playing is the length played, here and in the
    // probe every duration comes from.
    EXPECT_EQ((*decoder)->source().lengthFrames, frames);
    const auto probed = vesk::ffmpeg::probeMedia(QUrl::fromLocalFile(path));
    ASSERT_TRUE(probed.ok());
    EXPECT_DOUBLE_EQ(probed->durationSeconds, double(frames) / kRate);
    if (c.lossless) {
        EXPECT_EQ(vesk::test::maxDifference(decoded.data(), original.data(), original.size()), 0.0f);
    } else {
        EXPECT_EQ(vesk::test::bestLag(original, decoded, kChannels, 64), 0);
    }
    // Back to the start (a segment's end set, an A-B loop from 0): the same
    // audio again, from the packets that prime the decoder on. (AAC's noise
    // substitution draws new noise after a seek: lossy audio differs a little.)
    ASSERT_TRUE((*decoder)->seek(0, true).ok());
    const auto again = readAll(**decoder);
    ASSERT_EQ(again.size(), decoded.size());
    EXPECT_LE(vesk::test::maxDifference(again.data(), decoded.data(), decoded.size()), c.lossless ? 0.0f : 0.25f);
    // From within, the audio still ends at the true end.
    const int64_t target = kRate + 321;
    ASSERT_TRUE((*decoder)->seek(target, true).ok());
    EXPECT_EQ(readAll(**decoder).size() / kChannels, size_t(frames - target));
}

INSTANTIATE_TEST_SUITE_P(Formats, FfmpegAudioDecoderTest,
    ::testing::Values(
        EncodedCase{"flac", "flac", "flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}, true},
        EncodedCase{"alac", "alac", "m4a", {QStringLiteral("-c:a"), QStringLiteral("alac")}, true},
        EncodedCase{"mp3", "libmp3lame", "mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
            QStringLiteral("-b:a"), QStringLiteral("192k")}, false},
        // The edit list states the length in the movie's time scale: at the
        // audio rate it is exact; at FFmpeg's default 1/1000 s it is rounded
        // and the end comes from the media's own time scale.
        EncodedCase{"aac", "aac", "m4a", {QStringLiteral("-c:a"), QStringLiteral("aac"),
            QStringLiteral("-b:a"), QStringLiteral("192k"), QStringLiteral("-movie_timescale"),
            QStringLiteral("44100")}, false},
        EncodedCase{"aac_editlist", "aac", "m4a", {QStringLiteral("-c:a"), QStringLiteral("aac"),
            QStringLiteral("-b:a"), QStringLiteral("192k")}, false},
        // No edit list: the "iTunSMPB" comment alone states delay and length.
        EncodedCase{"aac_itunsmpb", "aac", "m4a", {QStringLiteral("-c:a"), QStringLiteral("aac"),
            QStringLiteral("-b:a"), QStringLiteral("192k"), QStringLiteral("-use_editlist"), QStringLiteral("0"),
            QStringLiteral("-movflags"), QStringLiteral("use_metadata_tags"), QStringLiteral("-metadata"),
            QStringLiteral("iTunSMPB=") + itunSmpb(1024, kRate * 2 + 1234)}, false},
        // Edit list at FFmpeg's default 1/1000 s time scale, plus the comment's
        // exact count.
        EncodedCase{"aac_editlist_itunsmpb", "aac", "m4a", {QStringLiteral("-c:a"), QStringLiteral("aac"),
            QStringLiteral("-b:a"), QStringLiteral("192k"), QStringLiteral("-movflags"),
            QStringLiteral("use_metadata_tags"), QStringLiteral("-metadata"),
            QStringLiteral("iTunSMPB=") + itunSmpb(1024, kRate * 2 + 1234)}, false},
        EncodedCase{"mp3_itunsmpb", "libmp3lame", "mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
            QStringLiteral("-b:a"), QStringLiteral("192k"), QStringLiteral("-write_xing"), QStringLiteral("0"),
            QStringLiteral("-metadata"), QStringLiteral("iTunSMPB=") + itunSmpb(1105, kRate * 2 + 1234)}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The LAME tag sits at an offset that depends on the MPEG version and the
// channel mode: each layout states the played length before playing.
TEST(FfmpegAudioDecoderMp3Test, LengthOfEveryFrameLayoutIsTheLengthPlayed)
{
    if (!vesk::test::ffmpegHasEncoder(QStringLiteral("libmp3lame")))
        GTEST_SKIP() << "no libmp3lame encoder";
    struct Layout { int rate; int channels; int frames; };
    const Layout layouts[] = {{44100, 2, 441000}, {44100, 1, 44100 + 5}, {22050, 2, 22050 * 2 + 17},
        {22050, 1, 22050 + 999}, {11025, 1, 11025 * 3}};
    const QString folder = vesk::test::makeScratchFolder();
    for (const Layout& layout : layouts) {
        const QString path = folder + QStringLiteral("/%1-%2.mp3").arg(layout.rate).arg(layout.channels);
        ASSERT_TRUE(vesk::test::encodeWithFfmpeg(vesk::test::makeSine(layout.frames, layout.rate, layout.channels),
            layout.rate, layout.channels, path, {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}));
        auto decoder = FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
        ASSERT_TRUE(decoder.ok()) << decoder.error().message.toStdString();
        const size_t played = readAll(**decoder).size() / size_t(layout.channels);
        EXPECT_EQ((*decoder)->source().lengthFrames, int64_t(played)) << path.toStdString();
        // FFmpeg's muxer states the padding of MPEG-2 files (below 32 kHz) a
        // little short: those play what their tag states, not what went in.
        if (layout.rate >= 32000) {
            EXPECT_EQ(played, size_t(layout.frames)) << path.toStdString();
        }
    }
}

// Packets whose payload is garbage: the decoder skips them, so their audio
// cannot be reached. An exact seek into it fails rather than starting later
// and reporting the target; the audio on either side is still reached exactly.
TEST(FfmpegAudioDecoderDamagedTest, ExactSeekIntoUndecodableAudioFailsAndAroundItLands)
{
    if (!vesk::test::ffmpegHasEncoder(QStringLiteral("aac")))
        GTEST_SKIP() << "no aac encoder";
    constexpr int kPacketFrames = 1024;
    const QString path = vesk::test::makeScratchFolder() + QStringLiteral("/damaged.aac");
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(vesk::test::makeSine(kRate * 3, kRate), kRate, kChannels, path,
        {QStringLiteral("-c:a"), QStringLiteral("aac")}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    std::vector<int> packetStarts; // ADTS: a 7-byte header holding the frame's length in bytes
    for (int at = 0; at + 7 <= bytes.size();) {
        packetStarts.push_back(at);
        at += (uint8_t(bytes[at + 3]) & 3) << 11 | uint8_t(bytes[at + 4]) << 3 | uint8_t(bytes[at + 5]) >> 5;
    }
    ASSERT_GT(packetStarts.size(), 60u);
    for (int packet : {0, 1, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51}) {
        for (int i = packetStarts[packet] + 7; i < packetStarts[packet + 1]; ++i)
            bytes[i] = char(0x55 * i + 3);
    }
    ASSERT_TRUE(file.seek(0) && file.write(bytes) == bytes.size());
    file.close();

    auto decoder = FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(decoder.ok()) << decoder.error().message.toStdString();
    std::vector<float> opened(1000 * kChannels);
    ASSERT_EQ(*(*decoder)->read(opened.data(), 1000), 1000);

    // The first packets cannot be decoded: the audio starts after them, and
    // a seek to its start lands there.
    ASSERT_TRUE((*decoder)->seek(0, true).ok());
    EXPECT_EQ((*decoder)->position(), 0);
    std::vector<float> again(opened.size());
    ASSERT_EQ(*(*decoder)->read(again.data(), 1000), 1000);
    EXPECT_LT(vesk::test::rmsDifference(again.data(), opened.data(), opened.size()), 0.05f);

    const vesk::VeskStatus into = (*decoder)->seek(44 * kPacketFrames + 100, true);
    ASSERT_FALSE(into.ok());
    EXPECT_EQ(into.error().message, QStringLiteral("“damaged.aac” cannot be moved exactly to that position."));
    std::vector<float> chunk(1000 * kChannels);
    EXPECT_EQ(*(*decoder)->read(chunk.data(), 1000), 0);

    for (int64_t target : {int64_t(20 * kPacketFrames + 5), int64_t(60 * kPacketFrames + 333)}) {
        ASSERT_TRUE((*decoder)->seek(target, true).ok()) << target;
        EXPECT_EQ((*decoder)->position(), target);
    }
}

// FLAC in its own container and in Ogg, whose timestamps after a container
// seek FFmpeg gets wrong by up to a page.
class FfmpegAudioDecoderFlacTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        original = vesk::test::makeSine(kFrames, kRate);
        path = vesk::test::makeScratchFolder() + QStringLiteral("/seek.") + QLatin1String(GetParam());
        ASSERT_TRUE(vesk::test::encodeWithFfmpeg(original, kRate, kChannels, path,
            {QStringLiteral("-c:a"), QStringLiteral("flac")}));
        auto opened = FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
        ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
        decoder = std::move(*opened);
    }

    static constexpr int kFrames = kRate * 5 + 77;
    std::vector<float> original;
    QString path;
    std::unique_ptr<FfmpegAudioDecoder> decoder;
};

TEST_P(FfmpegAudioDecoderFlacTest, ExactSeekStartsAtThatSampleInBothDirections)
{
    for (int64_t target : {int64_t(3 * kRate + 4321), int64_t(17), int64_t(kRate + 1), int64_t(kFrames - 5)}) {
        ASSERT_TRUE(decoder->seek(target, true).ok());
        EXPECT_EQ(decoder->position(), target);
        const auto rest = readAll(*decoder);
        ASSERT_EQ(rest.size(), original.size() - size_t(target) * kChannels) << target;
        EXPECT_EQ(vesk::test::maxDifference(rest.data(), original.data() + target * kChannels, rest.size()), 0.0f);
    }
}

// A tolerant seek lands on its target as an exact one does, forwards and
// back: what precedes the target (for a CUE track, the track before) is
// never read.
TEST_P(FfmpegAudioDecoderFlacTest, TolerantSeekLandsOnItsTarget)
{
    for (int64_t target : {int64_t(2 * kRate + 999), int64_t(kRate / 50), int64_t(4 * kRate + 1)}) {
        ASSERT_TRUE(decoder->seek(target, false).ok()) << target;
        EXPECT_EQ(decoder->position(), target);
        std::vector<float> chunk(1000 * kChannels);
        ASSERT_EQ(*decoder->read(chunk.data(), 1000), 1000);
        EXPECT_EQ(vesk::test::maxDifference(chunk.data(), original.data() + target * kChannels, chunk.size()), 0.0f)
            << target;
    }
}

TEST_P(FfmpegAudioDecoderFlacTest, EndFrameStopsAtThatSampleAlsoAfterSeek)
{
    const int64_t end = 3 * kRate + 17;
    decoder->setEndFrame(end);
    EXPECT_EQ(readAll(*decoder).size(), size_t(end) * kChannels);
    ASSERT_TRUE(decoder->seek(end - 100, true).ok());
    const auto tail = readAll(*decoder);
    ASSERT_EQ(tail.size(), size_t(100) * kChannels);
    EXPECT_EQ(vesk::test::maxDifference(tail.data(), original.data() + (end - 100) * kChannels, tail.size()), 0.0f);

    // Moved later once reading stopped there: it reads on from the old end.
    decoder->setEndFrame(end + 5000);
    const auto more = readAll(*decoder);
    ASSERT_EQ(more.size(), size_t(5000) * kChannels);
    EXPECT_EQ(vesk::test::maxDifference(more.data(), original.data() + end * kChannels, more.size()), 0.0f);

    // Moved before what was read already, then later again: reading goes on
    // after the last frame read, with none of them again.
    ASSERT_TRUE(decoder->seek(kRate, true).ok());
    decoder->setEndFrame(-1);
    std::vector<float> ahead(size_t(kRate / 2) * kChannels);
    ASSERT_EQ(*decoder->read(ahead.data(), kRate / 2), kRate / 2);
    decoder->setEndFrame(kRate + kRate / 4);
    const int64_t stopped = kRate + kRate / 2 + int64_t(readAll(*decoder).size() / kChannels);
    decoder->setEndFrame(-1);
    std::vector<float> after(size_t(1000) * kChannels);
    ASSERT_EQ(*decoder->read(after.data(), 1000), 1000);
    EXPECT_EQ(decoder->position(), stopped + 1000);
    EXPECT_EQ(vesk::test::maxDifference(after.data(), original.data() + stopped * kChannels, after.size()), 0.0f);
}

TEST_P(FfmpegAudioDecoderFlacTest, ResamplesToTheOutputRateAndChannels)
{
    ASSERT_TRUE(decoder->setOutputFormat(48000, 1).ok());
    const auto decoded = readAll(*decoder);
    const double expected = double(kFrames) * 48000 / kRate;
    EXPECT_NEAR(double(decoded.size()), expected, 64);
}

INSTANTIATE_TEST_SUITE_P(Containers, FfmpegAudioDecoderFlacTest, ::testing::Values("flac", "oga"),
    [](const auto& info) { return std::string(info.param); });

} // namespace

namespace {

struct ExactSeekCase {
    const char* name;
    const char* encoder;
    const char* extension;
    QStringList arguments;
    int sampleRate; // of the encoded file
};

class FfmpegAudioDecoderExactSeekTest : public ::testing::TestWithParam<ExactSeekCase> {};

// Reproducible pink noise: unlike a steady tone, no shift of it looks like
// itself, and it makes Vorbis switch block sizes often.
std::vector<float> makeNoise(int frames)
{
    std::vector<float> samples(size_t(frames) * kChannels);
    uint32_t state = 55;
    double filter[kChannels][7] = {};
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < kChannels; ++c) {
            state = state * 1664525u + 1013904223u;
            const double white = double(int(state >> 8) - (1 << 23)) / double(1 << 23);
            double* b = filter[c];
            b[0] = 0.99886 * b[0] + white * 0.0555179;
            b[1] = 0.99332 * b[1] + white * 0.0750759;
            b[2] = 0.96900 * b[2] + white * 0.1538520;
            b[3] = 0.86650 * b[3] + white * 0.3104856;
            b[4] = 0.55000 * b[4] + white * 0.5329522;
            b[5] = -0.7616 * b[5] - white * 0.0168980;
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
            b[6] = white * 0.115926;
            samples[size_t(i) * kChannels + size_t(c)] = float(std::lround(std::clamp(pink * 0.11, -1.0, 1.0) * 32768.0) / 32768.0);
        }
    }
    return samples;
}

// In an undamaged 30 s file of every format the player opens, an exact seek
// lands on the very frame: what is read from there is what decoding from the
// start reads there. FFmpeg's Ogg times can be wrong: it guesses those of
// the first page it reads after a seek (wholly on the last page), and gets a
// Vorbis packet's length wrong now and then.
TEST_P(FfmpegAudioDecoderExactSeekTest, LandsOnTheFrameDecodingFromTheStartReaches)
{
    const ExactSeekCase& c = GetParam();
    if (!vesk::test::ffmpegHasEncoder(QString::fromLatin1(c.encoder)))
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    const int frames = 30 * c.sampleRate;
    const QString path = vesk::test::makeScratchFolder() + QStringLiteral("/seek.") + QLatin1String(c.extension);
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(makeNoise(frames), c.sampleRate, kChannels, path, c.arguments));
    auto reference = FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(reference.ok()) << reference.error().message.toStdString();
    const std::vector<float> whole = readAll(**reference);
    // (Raw AAC states no encoder delay or padding: it decodes a little longer.)
    ASSERT_GE(whole.size(), size_t(frames) * kChannels);

    constexpr int kCompared = 2048;
    // The first and the last seconds, where FFmpeg's Vorbis times go wrong.
    std::vector<int64_t> targets{1'234'567, 333'333, 17};
    for (int64_t target = 1499; target < 2 * c.sampleRate; target += 1499)
        targets.push_back(target);
    for (int64_t target = frames - c.sampleRate; target + kCompared <= frames; target += 1499)
        targets.push_back(target);
    auto opened = FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(opened.ok());
    FfmpegAudioDecoder& decoder = **opened;
    std::vector<float> landed(size_t(kCompared) * kChannels);
    for (const int64_t target : targets) {
        SCOPED_TRACE(target);
        const vesk::VeskStatus seeked = decoder.seek(target, true);
        EXPECT_TRUE(seeked.ok()) << seeked.error().message.toStdString();
        if (!seeked.ok())
            continue;
        EXPECT_EQ(decoder.position(), target);
        ASSERT_EQ(*decoder.read(landed.data(), kCompared), kCompared);
        // Audio from elsewhere differs by about 0.25; a lossy decoder restarted
        // near the start may differ a little.
        EXPECT_LT(vesk::test::rmsDifference(landed.data(), whole.data() + target * kChannels, landed.size()), 0.01f);
    }
}

QStringList encodedAs(const char* codec, const QStringList& more = {})
{
    return QStringList{QStringLiteral("-c:a"), QString::fromLatin1(codec)} + more;
}

INSTANTIATE_TEST_SUITE_P(Formats, FfmpegAudioDecoderExactSeekTest,
    ::testing::Values(ExactSeekCase{"flac", "flac", "flac", encodedAs("flac"), kRate},
        ExactSeekCase{"ogg_flac", "flac", "oga", encodedAs("flac"), kRate},
        ExactSeekCase{"alac", "alac", "m4a", encodedAs("alac"), kRate},
        ExactSeekCase{"wav", "pcm_s16le", "wav", encodedAs("pcm_s16le"), kRate},
        ExactSeekCase{"aiff", "pcm_s16be", "aiff", encodedAs("pcm_s16be"), kRate},
        ExactSeekCase{"mp3", "libmp3lame", "mp3", encodedAs("libmp3lame", {"-b:a", "256k"}), kRate},
        // Without noise substitution, whose noise is drawn afresh after a seek.
        ExactSeekCase{"aac", "aac", "m4a", encodedAs("aac", {"-b:a", "256k", "-aac_pns", "0"}), kRate},
        ExactSeekCase{"aac_adts", "aac", "aac", encodedAs("aac", {"-b:a", "256k", "-aac_pns", "0"}), kRate},
        ExactSeekCase{"vorbis", "libvorbis", "ogg", encodedAs("libvorbis"), kRate},
        ExactSeekCase{"opus", "libopus", "opus", encodedAs("libopus", {"-b:a", "192k"}), 48000}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
