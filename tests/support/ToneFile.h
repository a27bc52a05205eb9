#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vesk::test {

// The rate and channels of the tone files below.
constexpr int kToneFileRate = 44100;
constexpr int kToneFileChannels = 2;

// A stereo FLAC of the reference sine (makeSine), frames [firstFrame,
// firstFrame + frames) of one continuous signal, with the given extra ffmpeg
// arguments (tags). Its path in `folder`, or empty on failure.
QString makeToneFile(const QString& folder, const QString& name, int frames, int firstFrame = 0,
    const QStringList& extraArguments = {});

// A stereo FLAC "image" at kToneFileRate of consecutive stretches of
// `secondsEach` seconds, each a half-scale sine of its own frequency, as a
// CUE sheet's tracks cut one. Its path in `folder`, or empty on failure.
QString makeSteppedToneFile(const QString& folder, const QString& name, const std::vector<double>& frequencies,
    int secondsEach);

// The frequency of the sine in channel 0 of stereo `interleaved` over
// frames [first, first + frames), from its zero crossings.
double crossingFrequency(const std::vector<float>& interleaved, int sampleRate, std::size_t first, std::size_t frames);

} // namespace vesk::test
