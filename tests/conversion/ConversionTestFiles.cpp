/*
 * Makes audio files and reads facts about them by running ffmpeg and ffprobe as separate
 * processes, so that conversion results are judged by tools outside the tested code. A failed
 * probe travels on as an empty object, and from there as a duration of zero, instead of stopping
 * the test.
 */
#include "ConversionTestFiles.h"

#include "support/ToolProcess.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace vesk::test {

bool makeToneFile(const QString& path, int rate, int channels, double seconds, const QStringList& codecArguments)
{
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    QString merge;
    // Of six channels the fourth is the LFE, which lossy codecs band-limit:
    // it gets a low tone.
    for (int c = 0; c < channels; ++c) {
        // Each channel is an input of its own, at 220 Hz times its position: 220, 440, 660 and so
        // on. The fourth of six gets 55 instead of 880.
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3")
                         .arg(channels == 6 && c == 3 ? 55 : 220 * (c + 1)).arg(rate).arg(seconds);
        // Builds the list of filter inputs; two channels give "[0:a][1:a]".
        merge += QStringLiteral("[%1:a]").arg(c);
    }
    // A single input needs no merging, and ffmpeg then picks its stream by default. A merged
    // result has to be mapped by its label.
    if (channels > 1) {
        arguments << QStringLiteral("-filter_complex")
                  << merge + QStringLiteral("amerge=inputs=%1[a]").arg(channels) << QStringLiteral("-map")
                  << QStringLiteral("[a]");
    }
    // The codec options must stand before the path, because ffmpeg applies options to the file
    // that follows them.
    arguments << codecArguments << path;
    return runTool(QStringLiteral("ffmpeg"), arguments) == 0 && QFile::exists(path);
}

QJsonObject probeStream(const QString& path)
{
    const QByteArray json = runToolOutput(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-select_streams"), QStringLiteral("a:0"), QStringLiteral("-show_streams"),
        QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path}).value_or(QByteArray());
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    if (streams.isEmpty())
        return {};
    QJsonObject stream = streams.first().toObject();
    // Duration belongs to the container, so it is copied into the stream object under a name of
    // its own.
    stream.insert(QStringLiteral("format_duration"),
        root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
    return stream;
}

double probeDurationSeconds(const QString& path)
{
    return probeStream(path).value(QStringLiteral("format_duration")).toString().toDouble();
}

QStringList stagingLeftovers(const QString& folder)
{
    QStringList found;
    // Names with a leading dot are passed over unless hidden files are asked for.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(QLatin1String(".vesk-")))
            found << path;
    }
    return found;
}

} // namespace vesk::test
