/*
 * Writes FLAC files of known sines and measures the frequency of samples held in memory. Both
 * makers fill a stereo buffer at the shared rate, pass it to the same encoder and return the path
 * only if that succeeds. The measurement needs no file, but it relies on two interleaved channels.
 */
#include "ToneFile.h"

#include "support/FfmpegTool.h"
#include "support/SineSignal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesk::test {

QString makeToneFile(const QString& folder, const QString& name, int frames, int firstFrame,
    const QStringList& extraArguments)
{
    const QString path = folder + QLatin1Char('/') + name;
    const std::vector<float> samples = makeSine(frames, kToneFileRate, kToneFileChannels, firstFrame);
    QStringList arguments{QStringLiteral("-c:a"), QStringLiteral("flac")};
    arguments << extraArguments;
    return encodeWithFfmpeg(samples, kToneFileRate, kToneFileChannels, path, arguments) ? path : QString();
}

QString makeSteppedToneFile(const QString& folder, const QString& name, const std::vector<double>& frequencies,
    int secondsEach)
{
    const QString path = folder + QLatin1Char('/') + name;
    const std::size_t stretch = std::size_t(secondsEach) * kToneFileRate;
    std::vector<float> samples(stretch * frequencies.size() * kToneFileChannels);
    for (std::size_t part = 0; part < frequencies.size(); ++part) {
        for (std::size_t i = 0; i < stretch; ++i) {
            // Time restarts with i, so each stretch begins at phase zero whatever came before it.
            const float value = float(0.5 * std::sin(2 * M_PI * frequencies[part] * double(i) / kToneFileRate));
            // Both channels carry the same value. With two-second stretches, part 1 starts at
            // sample 88200 * 2 = 176400.
            for (int c = 0; c < kToneFileChannels; ++c)
                samples[((part * stretch) + i) * kToneFileChannels + std::size_t(c)] = value;
        }
    }
    return encodeWithFfmpeg(samples, kToneFileRate, kToneFileChannels, path, {QStringLiteral("-c:a"),
               QStringLiteral("flac")})
        ? path
        : QString();
}

double crossingFrequency(const std::vector<float>& interleaved, int sampleRate, std::size_t first, std::size_t frames)
{
    const std::size_t end = std::min(first + frames, interleaved.size() / 2);
    // A crossing needs two neighbouring frames, so a shorter range gives 0, as does one that
    // starts past the end.
    if (end <= first + 1 || sampleRate <= 0)
        return 0;
    int crossings = 0;
    for (std::size_t i = first + 1; i < end; ++i) {
        // Zero counts as positive here, so a sample exactly on zero does not make one crossing
        // count twice.
        if ((interleaved[(i - 1) * 2] < 0) != (interleaved[i * 2] < 0))
            ++crossings;
    }
    // A sine crosses zero twice per period: 880 crossings in one second give 440 Hz.
    return crossings / 2.0 / (double(end - first) / sampleRate);
}

} // namespace vesk::test
