/*
 * Makes reference audio, has the ffmpeg tool encode it, decodes files through FfmpegAudioDecoder
 * and compares sample runs. A typical round trip goes from makeSine through encodeWithFfmpeg to
 * decodeAll, then to bestLag for alignment and to the difference functions. Samples are
 * interleaved floats throughout, and temporary files carry data to and from the tool.
 */
#include "MediaTestAudio.h"

#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "support/ToolProcess.h"

#include <QUrl>

#include <QFile>
#include <QTemporaryFile>

#include <cmath>
#include <limits>
#include <vector>

namespace vesk::test {

std::vector<float> makeSine(int frames, int sampleRate, int channels, int firstFrame)
{
    std::vector<float> samples(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        // Time counts from firstFrame, so a run made with firstFrame 50 equals a longer run from
        // its frame 50 on.
        const double t = double(firstFrame + i) / sampleRate;
        for (int c = 0; c < channels; ++c) {
            // Gives 440 Hz on channel 0, 883 Hz on channel 1 and 1326 Hz on channel 2, so swapped
            // channels show up as a difference.
            const double frequency = 440.0 * (c + 1) + 3.0 * c;
            const double value = 0.5 * std::sin(2 * M_PI * frequency * t);
            samples[size_t(i) * channels + c] = float(std::lround(value * 32768.0) / 32768.0);
        }
    }
    return samples;
}

int runFfmpeg(const QStringList& arguments, const QString& outputPath)
{
    return runTool(QStringLiteral("ffmpeg"), arguments, outputPath);
}

bool encodeWithFfmpeg(const std::vector<float>& samples, int sampleRate, int channels,
    const QString& outputPath, const QStringList& codecArguments)
{
    QTemporaryFile raw;
    if (!raw.open())
        return false;
    raw.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    // The tool opens the file by name in another process, so buffered samples must reach it first.
    raw.flush();
    // Raw samples have no header, so format, rate and channel count have to come before the -i
    // they describe. Arguments after the input apply to the output.
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"),
        QString::number(sampleRate), QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-i"),
        raw.fileName()};
    arguments << codecArguments << outputPath;
    return runFfmpeg(arguments) == 0 && QFile::exists(outputPath);
}

bool ffmpegHasEncoder(const QString& name)
{
    QTemporaryFile listing;
    if (!listing.open())
        return false;
    if (runFfmpeg({QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, listing.fileName()) != 0)
        return false;
    const QString text = QString::fromUtf8(listing.readAll());
    // The spaces on both sides keep a name from matching inside a longer one, such as "opus" in
    // "libopus".
    return text.contains(QLatin1Char(' ') + name + QLatin1Char(' '));
}

float maxDifference(const float* a, const float* b, size_t count)
{
    float worst = 0;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

float rmsDifference(const float* a, const float* b, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    // An empty run counts as equal and avoids a division by zero.
    return count ? float(std::sqrt(sum / double(count))) : 0.0f;
}

std::vector<float> decodeAll(const QString& path)
{
    auto decoder = ffmpeg::FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
    if (!decoder.ok())
        return {};
    const int channels = (*decoder)->outputChannels();
    std::vector<float> out;
    std::vector<float> chunk(4096 * size_t(channels));
    for (;;) {
        auto got = (*decoder)->read(chunk.data(), 4096);
        // A read error ends the loop just as the end of the file does and keeps what was decoded
        // so far. A failed open returns an empty vector.
        if (!got.ok() || *got == 0)
            break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + *got * channels);
    }
    return out;
}

int bestLag(const std::vector<float>& expected, const std::vector<float>& actual, int channels, int maxLag)
{
    const long frames = long(std::min(expected.size(), actual.size()) / channels);
    double bestScore = -std::numeric_limits<double>::infinity();
    int best = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double score = 0;
        // Staying maxLag frames away from both ends keeps i + lag inside the run and gives every
        // lag the same number of terms. A positive result means `actual` is late: ten extra frames
        // at its start give 10.
        for (long i = maxLag; i < frames - maxLag; ++i)
            score += double(expected[size_t(i) * channels]) * actual[size_t(i + lag) * channels];
        // On a tie the smaller lag wins, as it is tried first. With no more than 2 * maxLag frames
        // nothing is summed and the result is -maxLag.
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

} // namespace vesk::test
