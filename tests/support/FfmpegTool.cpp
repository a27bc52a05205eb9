#include "FfmpegTool.h"

#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QFile>
#include <QTemporaryFile>
#include <QtEndian>

namespace vesk::test {

int runFfmpeg(const QStringList& arguments, const QString& outputPath)
{
    return runTool(QStringLiteral("ffmpeg"), arguments, outputPath);
}

bool ffmpeg(const QStringList& arguments)
{
    return runFfmpeg(QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-y")}
               + arguments)
        == 0;
}

bool encodeWithFfmpeg(const std::vector<float>& samples, int sampleRate, int channels,
    const QString& outputPath, const QStringList& codecArguments)
{
    QTemporaryFile raw;
    if (!raw.open())
        return false;
    raw.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    raw.flush();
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
    return text.contains(QLatin1Char(' ') + name + QLatin1Char(' '));
}

std::vector<float> ffmpegFloats(const QString& path)
{
    const QString raw = makeScratchFolder(QStringLiteral("raw")) + QStringLiteral("/out.f32");
    if (!ffmpeg({QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("f32le"), raw}))
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> out(std::size_t(bytes.size() / 4));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<float>(bytes.constData() + i * 4);
    return out;
}

} // namespace vesk::test
