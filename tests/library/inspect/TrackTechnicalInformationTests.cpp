/*
 * Checks the technical facts shown for a track: first the text helpers with fixed inputs, then
 * whole files. For the files, ffmpeg generates short sine tones in several codecs, the code under
 * test loads each one, and ffprobe reads the same file as an independent reference. A path without
 * a file closes the test, to pin down the placeholder texts.
 */
#include "library/inspect/TrackTechnicalInformation.h"

#include "support/FfmpegTool.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

using namespace vesk::test;

TEST(TrackTechnicalInformation, CodesDurationsAndNotes)
{
    // The code is read from the highest byte down: 6C 70 63 6D spells "lpcm". Control bytes such
    // as 0A and 7F, and bytes beyond ASCII such as FF, turn into "?", while a blank (20) stays.
    EXPECT_EQ(fourCharacterCodeText(0x6C70636D), "lpcm");
    EXPECT_EQ(fourCharacterCodeText(0x0A6D7033), "?mp3");
    EXPECT_EQ(fourCharacterCodeText(0x7F20FF41), "? ?A");
    // PCM variants share one code, and shorter names are filled up to four characters, so the
    // blank in "aac " matters. A codec without a code gives no value.
    EXPECT_EQ(formatCodeOfCodec("pcm_s24le"), QString("lpcm"));
    EXPECT_EQ(formatCodeOfCodec("mp3float"), QString(".mp3"));
    EXPECT_EQ(formatCodeOfCodec("aac"), QString("aac "));
    EXPECT_EQ(formatCodeOfCodec("wavpack"), std::nullopt);

    const double inf = std::numeric_limits<double>::infinity();
    // Seconds are rounded before they are split: 59.5 becomes 60 and shows as 1:00. 0.4 rounds to
    // 0:00, but a duration of exactly zero counts as unknown. Minutes are not split into hours, so
    // 3725 is 62 * 60 + 5. The huge value is capped at 2^62 seconds, which is the last row's
    // 76861433640456465 minutes and 4 seconds.
    const std::pair<double, QString> durations[] = {
        {59.5, "1:00"}, {0.4, "0:00"}, {0, "Unknown"}, {-3, "Unknown"}, {inf, "Unknown"},
        {std::nan(""), "Unknown"}, {3725, "62:05"}, {1e300, "76861433640456465:04"},
    };
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(technicalDurationText(seconds), text) << seconds;

    // The percentage is cut, not rounded, so 0.999 shows 99%. Values are held between 0% and 200%,
    // yet infinity reads as neutral and not as the upper bound.
    const std::pair<double, QString> volumes[] = {
        {1.0, "Per-track volume is neutral (100%)."}, {inf, "Per-track volume is neutral (100%)."},
        {0.5, "Per-track volume is 50%."}, {2.5, "Per-track volume is 200%."}, {-1, "Per-track volume is 0%."},
        {0.999, "Per-track volume is 99%."},
    };
    for (const auto& [volume, text] : volumes)
        EXPECT_EQ(trackVolumeNoteText(volume), text) << volume;
    // 0.9f is slightly less than 0.9, so cutting a product computed in double would show 89%.
    EXPECT_EQ(masterVolumeNoteText(0.9f), "Vesk master volume is 90%.");
    EXPECT_EQ(masterVolumeNoteText(0.0f), "Vesk master volume is 0%.");
    EXPECT_EQ(replayGainNoteText(false), "ReplayGain is bypassed.");
    EXPECT_EQ(outputNoteText("USB DAC"), "The stream goes to the ALSA output: USB DAC.");
}

// Returns what ffprobe says about the first audio stream. If ffprobe can't start or prints no
// JSON, the result is an empty object, and the comparisons in the caller then fail on zeros.
QJsonObject probedStream(const QString& path)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=sample_rate,channels,bits_per_sample,bits_per_raw_sample", "-of", "json", path});
    probe.waitForFinished(20000);
    return QJsonDocument::fromJson(probe.readAllStandardOutput())["streams"].toArray().first().toObject();
}

// Files made by ffmpeg, read through the media layer, against ffprobe.
TEST(TrackTechnicalInformation, AgreesWithFfprobe)
{
    const QString folder = makeScratchFolder();
    struct Case {
        QString name;
        QStringList arguments;
        QString format;
        QString duration;
    };
    const QString sine = "sine=frequency=440:sample_rate=%1:duration=%2";
    // The expected durations follow the rounding tested above: 59.5 seconds of tone must read
    // 1:00, and 0.4 seconds 0:00.
    const Case cases[] = {
        {"a.wav", {"-i", sine.arg(44100).arg(59.5), "-ac", "2", "-c:a", "pcm_s16le"}, "lpcm", "1:00"},
        {"b.wav", {"-i", sine.arg(96000).arg(0.4), "-c:a", "pcm_s24le"}, "lpcm", "0:00"},
        {"c.flac", {"-i", sine.arg(96000).arg(1), "-c:a", "flac", "-sample_fmt", "s32"}, "flac", "0:01"},
        {"d.mp3", {"-i", sine.arg(44100).arg(2), "-c:a", "libmp3lame"}, ".mp3", "0:02"},
        {"e.m4a", {"-i", sine.arg(48000).arg(2), "-c:a", "aac"}, "aac ", "0:02"},
        {"f.opus", {"-i", sine.arg(48000).arg(2), "-c:a", "libopus"}, "opus", "0:02"},
    };
    for (const Case& c : cases) {
        const QString path = folder + "/" + c.name;
        ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi"} + c.arguments + QStringList{path})) << c.name.toStdString();
        const TrackTechnicalInformation info = TrackTechnicalInformation::load(path);
        const QJsonObject stream = probedStream(path);
        EXPECT_EQ(info.fileName, c.name);
        EXPECT_EQ(info.format, c.format) << c.name.toStdString();
        EXPECT_TRUE(info.isPlayable) << c.name.toStdString();
        EXPECT_EQ(technicalDurationText(info.duration), c.duration) << c.name.toStdString();
        EXPECT_EQ(info.sampleRate, stream["sample_rate"].toString().toDouble()) << c.name.toStdString();
        EXPECT_EQ(info.channelCount, quint32(stream["channels"].toInt())) << c.name.toStdString();
        // ffprobe reports one depth as a number and the other as a string, and for FLAC only the
        // raw one is filled in. Lossy codecs leave both at zero or absent, which matches a missing
        // bitDepth through value_or(0).
        const int bits = std::max(stream["bits_per_sample"].toInt(), stream["bits_per_raw_sample"].toString().toInt());
        EXPECT_EQ(info.bitDepth.value_or(0), quint32(bits)) << c.name.toStdString();
        EXPECT_EQ(info.fileSize, QFileInfo(path).size());
    }
    // Rows are picked by position, so a row inserted or moved in rows() shifts these checks. The
    // bit rate of a.wav is 44100 * 16 * 2 = 1411200 bits per second, shown as 1411 kbps.
    const auto rows = TrackTechnicalInformation::load(folder + "/a.wav").rows();
    EXPECT_EQ(rows.at(6).second, "16-bit");
    EXPECT_TRUE(rows.at(7).second == "1411 kbps") << rows.at(7).second.toStdString();

    // Nothing exists at this path, so the format can only come from the extension, in capitals.
    // Loading still returns a usable object whose rows carry placeholders.
    const TrackTechnicalInformation missing = TrackTechnicalInformation::load(folder + "/gone.aiff");
    EXPECT_EQ(missing.fileName, "gone.aiff");
    EXPECT_EQ(missing.format, "AIFF");
    EXPECT_FALSE(missing.isPlayable);
    EXPECT_EQ(missing.rows().at(3).second, "Unknown");
    EXPECT_EQ(missing.rows().at(6).second, "Not reported");
    EXPECT_EQ(missing.rows().at(8).second, "Unknown");
}

} // namespace
} // namespace vesk
