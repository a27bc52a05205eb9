/*
 * Runs real files through convertToCaf and inspects the CAF it writes. The sources are made on the
 * spot by the DSD writers, ffmpeg, sox or mpcenc. Each result is then measured from outside by
 * ffprobe and, for successful conversions of DSD and the other formats, also decoded to samples.
 * The failure and cancellation tests compare the folder's listing with the source's name alone, so
 * they depend on the source being the only file there before the conversion starts.
 */
#include "platform/ffmpeg/FfmpegPcmConverter.h"

#include "support/DsdTone.h"
#include "support/FfmpegTool.h"
#include "support/SineSignal.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"
#include "support/media/DecodedAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using vesk::ffmpeg::FfmpegPcmConverter;
using namespace vesk::test;

struct Probe {
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    // Stays at -1 when no duration line is found, which cannot pass for the half second of the DSD
    // cases.
    double duration = -1;
};

// Asks ffprobe about the first audio stream and reads the answer back from a temporary file beside
// the probed one. If that file cannot be opened, the defaults come back, and the callers' codec
// check fails on the empty name.
Probe probe(const QString& path)
{
    const QString out = path + QStringLiteral(".probe");
    runTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
        QStringLiteral("a:0"), QStringLiteral("-show_entries"),
        QStringLiteral("stream=codec_name,sample_rate,channels:format=duration"), QStringLiteral("-of"),
        QStringLiteral("default=nw=1"), path}, out);
    QFile file(out);
    Probe result;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        // Takes everything after the first equals sign: "sample_rate=44100" gives "44100".
        const QString value = text.section(QLatin1Char('='), 1);
        if (text.startsWith(QLatin1String("codec_name=")))
            result.codec = value;
        else if (text.startsWith(QLatin1String("sample_rate=")))
            result.sampleRate = value.toInt();
        else if (text.startsWith(QLatin1String("channels=")))
            result.channels = value.toInt();
        else if (text.startsWith(QLatin1String("duration=")))
            result.duration = value.toDouble();
    }
    QFile::remove(out);
    return result;
}

// Lists hidden and system files as well, so a leftover staging file shows up even if its name
// starts with a dot.
QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Level in dB of one channel over the middle half of the signal.
double channelLevelDb(const std::vector<float>& samples, int channels, int channel)
{
    // Samples are interleaved, so sample i of a channel sits at i * channels + channel. With 6
    // channels, frame 2 of channel 1 is at index 13.
    const size_t frames = samples.size() / size_t(channels);
    double sum = 0;
    size_t count = 0;
    // The first and last quarters are left out, so a filter settling at either end does not affect
    // the level.
    for (size_t i = frames / 4; i < frames * 3 / 4; ++i, ++count)
        sum += double(samples[i * size_t(channels) + size_t(channel)]) * samples[i * size_t(channels) + size_t(channel)];
    // This is the mean square in dB: a half-scale sine has 0.125, about -9 dB. The tiny addend
    // keeps the logarithm finite, so silence gives -300 dB, and the lower bound of 1 on the count
    // avoids dividing by zero when there are no samples.
    return 10 * std::log10(sum / double(std::max<size_t>(count, 1)) + 1e-30);
}

// The output rate is a sixteenth of the DSD rate: 2,822,400 / 16 = 176,400 and 3,072,000 / 16 =
// 192,000. Both containers are tried with the same tones, in stereo and with six channels.
TEST(FfmpegPcmConverterTest, DsdBecomesFlatFloatPcmAtTheFamilysRate)
{
    struct Case {
        const char* name;
        bool dff;
        int dsdRate;
        long long bits;
        int channels;
        int expectedRate;
    };
    // The bit counts are whole multiples of 32768, as DsdTone asks for unpadded DSF. They last
    // about half a second: 1,409,024 bits at 2,822,400 per second are 0.499 s.
    const Case cases[] = {
        {"stereo-44k.dsf", false, 2'822'400, 32768LL * 43, 2, 176'400},
        {"surround-48k.dsf", false, 3'072'000, 32768LL * 47, 6, 192'000},
        {"stereo-44k.dff", true, 2'822'400, 32768LL * 43, 2, 176'400},
        {"surround-48k.dff", true, 3'072'000, 32768LL * 47, 6, 192'000},
    };
    const QString folder = makeScratchFolder(QStringLiteral("dsd"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DsdTone tone;
        tone.dsdRate = c.dsdRate;
        tone.bitsPerChannel = c.bits;
        // Even channels carry a low tone and odd ones a high tone, so each pair can show whether
        // the conversion weakens high frequencies.
        for (int channel = 0; channel < c.channels; ++channel)
            tone.frequencies.push_back(channel % 2 == 0 ? 1000.0 : 15000.0);
        const QString source = folder + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(c.dff ? writeDff(source, tone) : writeDsf(source, tone));
        const QString target = source + QStringLiteral(".caf");

        // The empty last argument is a stop token without a source, so this conversion cannot be
        // cancelled.
        auto converted = FfmpegPcmConverter::convertToCaf(source, target, {});
        ASSERT_TRUE(converted.ok()) << converted.error().message.toStdString();
        EXPECT_EQ(converted->sampleRate, c.expectedRate);

        const Probe result = probe(target);
        EXPECT_EQ(result.codec, QStringLiteral("pcm_f32le"));
        EXPECT_EQ(result.sampleRate, c.expectedRate);
        EXPECT_EQ(result.channels, c.channels);
        EXPECT_NEAR(result.duration, double(c.bits) / c.dsdRate, 0.001);
        // In Qt's permission flags 0x0077 covers read, write and execute for group and others. The
        // owner's bits lie above it and are not tested.
        EXPECT_EQ(QFileInfo(target).permissions() & 0x0077, 0) << "only the owner may read the converted file";

        // The player's own decoder reads it, and both tones keep their level.
        const std::vector<float> samples = decodeAll(target);
        ASSERT_FALSE(samples.empty());
        // Steps through the pairs of low and high channels: 0 and 1, then 2 and 3, then 4 and 5
        // for surround.
        for (int channel = 0; channel + 1 < c.channels; channel += 2) {
            const double low = channelLevelDb(samples, c.channels, channel);
            const double high = channelLevelDb(samples, c.channels, channel + 1);
            // A half-scale sine measures about -9 dB, so this bound leaves some 3 dB of room while
            // still catching a silent or badly attenuated channel.
            EXPECT_GT(low, -12.0) << "channel " << channel;
            EXPECT_NEAR(high, low, 1.0) << "channel " << channel + 1;
        }
    }
}

// Unlike DSD, these sources must come out at their own sample rate and channel count. Each lasts
// 1.5 seconds, whichever tool makes it.
TEST(FfmpegPcmConverterTest, OtherFormatsKeepRateChannelsAndLength)
{
    struct Case {
        const char* name;
        QStringList codec; // ffmpeg arguments; empty: made by sox (and mpcenc)
        int rate;
        int channels;
    };
    const Case cases[] = {
        {"a.wv", {QStringLiteral("-c:a"), QStringLiteral("wavpack")}, 44'100, 2},
        {"a.wma", {QStringLiteral("-c:a"), QStringLiteral("wmav2")}, 44'100, 2},
        {"a.mka", {QStringLiteral("-c:a"), QStringLiteral("flac")}, 96'000, 2},
        {"a.ac3", {QStringLiteral("-c:a"), QStringLiteral("ac3")}, 48'000, 6},
        {"a.w64", {}, 44'100, 2},
        {"a.mpc", {}, 44'100, 2},
    };
    const QString folder = makeScratchFolder(QStringLiteral("formats"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = folder + QLatin1Char('/') + QLatin1String(c.name);
        if (c.codec.isEmpty()) {
            const bool musepack = source.endsWith(QLatin1String(".mpc"));
            // Musepack needs two steps: sox writes a.mpc.wav, which mpcenc then encodes to a.mpc.
            // For W64, sox writes the source directly.
            const QString made = musepack ? source + QStringLiteral(".wav") : source;
            ASSERT_EQ(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(c.rate),
                QStringLiteral("-c"), QString::number(c.channels), QStringLiteral("-b"), QStringLiteral("16"), made,
                QStringLiteral("synth"), QStringLiteral("1.5"), QStringLiteral("sine"), QStringLiteral("440")}), 0);
            if (musepack) {
                ASSERT_EQ(runTool(QStringLiteral("mpcenc"), {QStringLiteral("--silent"), made, source}), 0);
            }
        } else {
            ASSERT_TRUE(encodeWithFfmpeg(makeSine(c.rate * 3 / 2, c.rate, c.channels), c.rate, c.channels, source, c.codec));
        }
        const QString target = source + QStringLiteral(".caf");
        auto converted = FfmpegPcmConverter::convertToCaf(source, target, {});
        ASSERT_TRUE(converted.ok()) << converted.error().message.toStdString();

        // The reference length is what the ffmpeg tool decodes (a container's
        // stated duration may include the codec's preroll).
        const QString reference = source + QStringLiteral(".reference.caf");
        ASSERT_EQ(runFfmpeg({QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), source,
            QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"), reference}), 0);
        const Probe expected = probe(reference);
        const Probe result = probe(target);
        EXPECT_EQ(result.codec, QStringLiteral("pcm_f32le"));
        EXPECT_EQ(result.sampleRate, c.rate);
        EXPECT_EQ(result.channels, c.channels);
        EXPECT_NEAR(result.duration, expected.duration, 0.001);
        EXPECT_FALSE(decodeAll(target).empty());
    }
}

// Covers content that is not audio, audio that breaks off and an empty file. Each must give an
// error worded as a sentence, and no partial output may remain.
TEST(FfmpegPcmConverterTest, BadSourcesFailWithASentenceAndLeaveNothing)
{
    const QString folder = makeScratchFolder(QStringLiteral("bad"));
    const QString good = folder + QStringLiteral("/whole.wv");
    ASSERT_TRUE(encodeWithFfmpeg(makeSine(44'100 * 2, 44'100, 2), 44'100, 2, good, {QStringLiteral("-c:a"),
        QStringLiteral("wavpack")}));
    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();

    struct Case { const char* name; QByteArray content; };
    const Case cases[] = {
        {"text.wv", QByteArray("this is a note, not audio\n").repeated(40)},
        {"truncated.wv", bytes.left(bytes.size() / 3)},
        {"empty.ape", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps the listing below free of files from the other cases.
        const QString dir = makeScratchFolder(QStringLiteral("badcase"));
        const QString source = dir + QLatin1Char('/') + QLatin1String(c.name);
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        auto converted = FfmpegPcmConverter::convertToCaf(source, dir + QStringLiteral("/out.caf"), {});
        ASSERT_FALSE(converted.ok());
        EXPECT_TRUE(converted.error().message.endsWith(QLatin1Char('.'))) << converted.error().message.toStdString();
        // Equality with the source's name alone rules out both a finished out.caf and a leftover
        // staging file.
        EXPECT_EQ(folderEntries(dir), QStringList{QLatin1String(c.name)});
    }

    // Content decides, not the name: a WavPack file named .ac3 converts.
    const QString renamed = folder + QStringLiteral("/really-wavpack.ac3");
    ASSERT_TRUE(QFile::copy(good, renamed));
    EXPECT_TRUE(FfmpegPcmConverter::convertToCaf(renamed, renamed + QStringLiteral(".caf"), {}).ok());
}

// Uses five minutes of audio so that the conversion is still running when the stop is requested.
// It must then report cancellation, which is distinct from an ordinary error, and clean up after
// itself.
TEST(FfmpegPcmConverterTest, CancellationStopsQuicklyAndRemovesTheStagingFile)
{
    const QString folder = makeScratchFolder(QStringLiteral("cancel"));
    const QString source = folder + QStringLiteral("/long.wv");
    ASSERT_EQ(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
        QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
        folder + QStringLiteral("/long.wav"), QStringLiteral("synth"), QStringLiteral("300"), QStringLiteral("sine"),
        QStringLiteral("440")}), 0);
    ASSERT_EQ(runFfmpeg({QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"),
        folder + QStringLiteral("/long.wav"), QStringLiteral("-c:a"), QStringLiteral("wavpack"), source}), 0);
    // The WAV must go before the worker starts: the wait below takes a second file in the folder
    // as the sign that conversion has begun.
    QFile::remove(folder + QStringLiteral("/long.wav"));

    std::stop_source stop;
    // Optional because the worker fills it in later. The test reads it only after the join, so the
    // two threads never access it at the same time.
    std::optional<vesk::VeskResult<FfmpegPcmConverter::Output>> outcome;
    std::thread worker([&] {
        outcome.emplace(FfmpegPcmConverter::convertToCaf(source, folder + QStringLiteral("/out.caf"), stop.get_token()));
    });
    // Wait until the staging file exists, so the stop lands mid-decode.
    ASSERT_TRUE(waitUntil([&] { return folderEntries(folder).size() > 1; }, std::chrono::seconds(20)));
    stop.request_stop();
    worker.join();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok());
    EXPECT_TRUE(outcome->error().isCancelled());
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("long.wv")});
}

} // namespace
