#include "ToneFile.h"

#include "support/FfmpegTool.h"
#include "support/SineSignal.h"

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

} // namespace vesk::test
