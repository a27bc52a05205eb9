#include "FfmpegTool.h"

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
    const QStringList quiet{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-y")};
    return runFfmpeg(quiet + arguments) == 0;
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

QMap<QString, QString> ffprobeFormatTags(const QString& path)
{
    QMap<QString, QString> tags;
    const auto printed = runToolOutput(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), QStringLiteral("format_tags"),
            QStringLiteral("-of"), QStringLiteral("default=nw=1"), path});
    if (!printed)
        return tags;
    const QString prefix = QStringLiteral("TAG:");
    for (const QString& line : QString::fromUtf8(*printed).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (line.startsWith(prefix) && equals > prefix.size())
            tags.insert(line.mid(prefix.size(), equals - prefix.size()), line.mid(equals + 1));
    }
    return tags;
}

bool ffmpegHasEncoder(const QString& name)
{
    const auto listing =
        runToolOutput(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
    return listing && QString::fromUtf8(*listing).contains(QLatin1Char(' ') + name + QLatin1Char(' '));
}

namespace {

QByteArray decodeTo(const QString& path, const QString& format)
{
    return runToolOutput(QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
            QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-f"), format, QStringLiteral("-c:a"),
            QStringLiteral("pcm_") + format, QStringLiteral("-")})
        .value_or(QByteArray());
}

} // namespace

QByteArray decodeToS32(const QString& path)
{
    return decodeTo(path, QStringLiteral("s32le"));
}

QByteArray decodeToFloat(const QString& path)
{
    return decodeTo(path, QStringLiteral("f32le"));
}

std::vector<float> ffmpegFloats(const QString& path)
{
    const QByteArray bytes = decodeToFloat(path);
    std::vector<float> out(std::size_t(bytes.size() / 4));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<float>(bytes.constData() + i * 4);
    return out;
}

} // namespace vesk::test
