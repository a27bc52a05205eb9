#pragma once

#include <QString>
#include <QStringList>

namespace vesk::test {

// The rate and channels of the tone files below.
constexpr int kToneFileRate = 44100;
constexpr int kToneFileChannels = 2;

// A stereo FLAC of the reference sine (makeSine), frames [firstFrame,
// firstFrame + frames) of one continuous signal, with the given extra ffmpeg
// arguments (tags). Its path in `folder`, or empty on failure.
QString makeToneFile(const QString& folder, const QString& name, int frames, int firstFrame = 0,
    const QStringList& extraArguments = {});

} // namespace vesk::test
