// Every output kind and depth from sources of different shapes, checked from
// outside with ffprobe and the ffmpeg tool's decoder.

#include "ConversionTestFiles.h"

#include "conversion/AudioBatchConverter.h"

#include "support/FfmpegTool.h"
#include "support/TestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

using namespace vesk;
using namespace vesk::test;
using Kind = AudioConversionFormat::Kind;

namespace {

// One row of the test table. The name serves as the file name in the scratch folder and, with its
// dots replaced, as the test's name suffix.
struct Source {
    const char* name;
    int rate;
    int channels;
    int bits;          // 0 for a lossy source
    QStringList codec; // ffmpeg arguments
    bool everyDepth;   // every depth of each kind, or 24 bits (AAC: 16)
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

// Compares sample by sample at equal indexes, so a shift in time counts as noise just as coding
// loss does. Only the shared length is measured; a missing tail has to be caught by a separate
// length check. The floor of 1e-20 avoids a division by zero for identical input, and an empty
// reference gives minus infinity, which fails any threshold.
double snrDb(const std::vector<float>& reference, const std::vector<float>& test)
{
    double signal = 0;
    double noise = 0;
    const size_t count = std::min(reference.size(), test.size());
    for (size_t i = 0; i < count; ++i) {
        signal += double(reference[i]) * reference[i];
        noise += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1e-20));
}

// What ffprobe should report for one output; bits of 0 means that no depth is checked.
struct Expected {
    QString codec;
    QString sampleFormat;
    int bits;
};

Expected expectedFor(Kind kind, int depth)
{
    // Depths round up to the next of three steps and stop at 32: 8 gives 16, 20 gives 24, 48 gives
    // 32.
    const int pcm = depth <= 16 ? 16 : depth <= 24 ? 24 : 32;
    // ALAC and FLAC outputs stop at 24 bits, so a request for 32 is expected to yield 24.
    const int lossless = std::min(pcm, 24);
    // FFmpeg has no 24-bit sample format and reports such audio as s32, so the format alone can't
    // tell 24 from 32 bits; the bits field does that.
    const QString pcmFormat = pcm == 16 ? QStringLiteral("s16") : QStringLiteral("s32");
    switch (kind) {
    case Kind::wav:
    case Kind::caf:
        return {QStringLiteral("pcm_s%1le").arg(pcm), pcmFormat, pcm};
    case Kind::aiff:
        return {QStringLiteral("pcm_s%1be").arg(pcm), pcmFormat, pcm};
    case Kind::alac:
        return {QStringLiteral("alac"), lossless == 16 ? QStringLiteral("s16p") : QStringLiteral("s32p"), lossless};
    case Kind::flac:
        return {QStringLiteral("flac"), lossless == 16 ? QStringLiteral("s16") : QStringLiteral("s32"), lossless};
    case Kind::aac:
        return {QStringLiteral("aac"), QStringLiteral("fltp"), 0};
    }
    return {};
}

// ffprobe writes the first field as a string and the second as a number. A missing or non-numeric
// string converts to 0, which selects the fallback.
int probedBits(const QJsonObject& stream)
{
    const int raw = stream.value(QStringLiteral("bits_per_raw_sample")).toString().toInt();
    return raw > 0 ? raw : stream.value(QStringLiteral("bits_per_sample")).toInt();
}

} // namespace

// What the tools see of one output; gathered on several threads, since
// each tool start costs far more than a conversion of these short files.
struct Outside {
    QJsonObject stream;
    QByteArray ints;
    // Filled for AAC outputs only, the ones judged by signal-to-noise ratio.
    std::vector<float> floats;
};

class AudioConversionMatrix : public ::testing::TestWithParam<Source> {};

// One row per source, so that the rows, each a few seconds of conversions
// and tool runs, can run side by side.
TEST_P(AudioConversionMatrix, everyKindAndDepthKeepsTheSourceShapeAndSamples)
{
    const QString folder = makeScratchFolder(QStringLiteral("matrix"));
    const Source& source = GetParam();
    const QString path = folder + QLatin1Char('/') + QLatin1String(source.name);
    ASSERT_TRUE(makeToneFile(path, source.rate, source.channels, 1.3, source.codec)) << source.name;
    // Both decodes run while the conversions go on. They may capture path by reference because the
    // futures are destroyed before it, and a future from std::async waits for its task, even when
    // an ASSERT leaves the test early.
    auto sourceInts = std::async(std::launch::async, [&] { return decodeToS32(path); });
    auto sourceFloats = std::async(std::launch::async, [&] { return ffmpegFloats(path); });
    // The true length: what the tool decodes of an MP4 may keep a padded
    // last block, which the player's decoder trims.
    const qsizetype sourceSamples = qsizetype(std::lround(1.3 * source.rate)) * source.channels;

    struct Case {
        Kind kind;
        int depth;
        QString out;
    };
    std::vector<Case> cases;
    for (Kind kind : AudioConversionFormat::kAllKinds) {
        // Only the row with everyDepth tries several depths. The PCM kinds get 8, 20 and 48, none
        // of which is a stored depth, so the rounding is tested too; ALAC and FLAC get 32 to test
        // their limit.
        std::vector<int> depths{24};
        if (kind == Kind::aac)
            depths = {16};
        else if (source.everyDepth)
            depths = kind == Kind::alac || kind == Kind::flac ? std::vector<int>{16, 24, 32} : std::vector<int>{8, 20, 48};
        for (int depth : depths) {
            // The kind has to be in the name: ALAC and AAC share the m4a extension, and with
            // overwriting off a second file at the same path would be refused.
            const QString out = folder + QStringLiteral("/out-%1-%2-%3.%4").arg(QLatin1String(source.name))
                .arg(AudioConversionFormat::rawValue(kind)).arg(depth).arg(AudioConversionFormat::fileExtension(kind));
            AudioConversionOptions options{{kind}, depth, 256, false};
            VeskStatus converted = AudioBatchConverter::convertFile(path, out, options);
            ASSERT_TRUE(converted.ok()) << out.toStdString() << ": " << converted.error().message.toStdString();
            cases.push_back({kind, depth, out});
        }
    }
    std::vector<std::future<Outside>> looks;
    for (const Case& c : cases) {
        // Path and flag are captured by value, so a task doesn't depend on the vector of cases.
        looks.push_back(std::async(std::launch::async, [out = c.out, aac = c.kind == Kind::aac] {
            return Outside{probeStream(out), decodeToS32(out), aac ? ffmpegFloats(out) : std::vector<float>{}};
        }));
    }
    const QByteArray referenceInts = sourceInts.get();
    const std::vector<float> referenceFloats = sourceFloats.get();
    ASSERT_FALSE(referenceInts.isEmpty());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Outside seen = looks[i].get();
        SCOPED_TRACE(std::string(source.name) + " -> " + AudioConversionFormat::rawValue(c.kind).toStdString()
            + " " + std::to_string(c.depth));
        const Expected expected = expectedFor(c.kind, c.depth);
        EXPECT_EQ(seen.stream.value(QStringLiteral("codec_name")).toString(), expected.codec);
        EXPECT_EQ(seen.stream.value(QStringLiteral("sample_fmt")).toString(), expected.sampleFormat);
        if (expected.bits > 0) {
            EXPECT_EQ(probedBits(seen.stream), expected.bits);
        }
        EXPECT_EQ(seen.stream.value(QStringLiteral("sample_rate")).toString().toInt(), source.rate);
        EXPECT_EQ(seen.stream.value(QStringLiteral("channels")).toInt(), source.channels);
        if (c.kind == Kind::aac) {
            // The edit list states the length; the tool's decoder keeps the last block whole.
            EXPECT_EQ(qsizetype(seen.stream.value(QStringLiteral("duration_ts")).toInteger()) * source.channels,
                sourceSamples);
            // 20 dB allows the error at most a hundredth of the signal's energy.
            EXPECT_GE(snrDb(referenceFloats, seen.floats), 20.0);
            continue;
        }
        // Each decoded sample takes four bytes, whatever the depth of the file.
        EXPECT_EQ(seen.ints.size() / 4, sourceSamples) << "length in samples";
        // Exact equality is required only from a lossless source into an output at least as deep.
        // Widening 16 bits to 24 loses nothing, so both files decode to the same 32-bit values; a
        // lossy source has bits of 0 and is checked for length only.
        if (source.bits > 0 && expected.bits >= source.bits) {
            EXPECT_TRUE(seen.ints == referenceInts) << "lossless output differs from the source";
        }
    }
    EXPECT_TRUE(stagingLeftovers(folder).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sources, AudioConversionMatrix,
    ::testing::Values(
        Source{"flac16.flac", 44'100, 2, 16,
            {QStringLiteral("-c:a"), QStringLiteral("flac"), QStringLiteral("-sample_fmt"), QStringLiteral("s16")}, true},
        Source{"wav24.wav", 96'000, 2, 24, {QStringLiteral("-c:a"), QStringLiteral("pcm_s24le")}, false},
        Source{"six.wav", 48'000, 6, 16, {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}, false},
        Source{"lame.mp3", 44'100, 2, 0,
            {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k")}, false},
        Source{"aac.m4a", 44'100, 2, 0,
            {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("192k")}, false}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so lame.mp3 becomes
        // lame_mp3.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });
