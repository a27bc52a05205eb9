/*
 * Decides which sources are refused for direct playback and words the refusal. refusalForUrl()
 * needs only the URL, while refusalForContent() goes by the demuxer and codec names, so it also
 * catches a file whose extension says something else. In both, an empty result means no objection.
 */
#include "FfmpegFormatPolicy.h"

#include <QFileInfo>
#include <QStringList>

namespace vesk::ffmpeg {

namespace {

const QStringList& convertedExtensions()
{
    static const QStringList list{QStringLiteral("dsf"), QStringLiteral("dff"), QStringLiteral("ape"),
        QStringLiteral("wv"), QStringLiteral("wma"), QStringLiteral("mpc"), QStringLiteral("mka"),
        QStringLiteral("ac3"), QStringLiteral("w64")};
    return list;
}

QString convertedSentence(const QString& displayName)
{
    return QStringLiteral("“%1” is in a format that is converted before playback and cannot be played directly.")
        .arg(displayName);
}

} // namespace

std::optional<QString> refusalForUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // A URL without a scheme, such as a bare path, is refused here as well.
    if (scheme != QLatin1String("file") && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("Only local files and http or https streams can be played.");
    const QString name = QFileInfo(url.path()).fileName();
    // Applies to streams as well as files; the query is not part of path(), and "Song.WV" matches
    // as "wv".
    if (convertedExtensions().contains(QFileInfo(name).suffix().toLower()))
        return convertedSentence(name);
    return std::nullopt;
}

std::optional<QString> refusalForContent(const QString& displayName,
    const QString& demuxerName, const QString& codecName)
{
    static const QStringList demuxers{QStringLiteral("w64"), QStringLiteral("asf"), QStringLiteral("ape"),
        QStringLiteral("wv"), QStringLiteral("mpc"), QStringLiteral("mpc8"), QStringLiteral("matroska,webm"),
        QStringLiteral("ac3"), QStringLiteral("eac3"), QStringLiteral("dsf"), QStringLiteral("iff")};
    static const QStringList codecPrefixes{QStringLiteral("ape"), QStringLiteral("wavpack"),
        QStringLiteral("wma"), QStringLiteral("musepack"), QStringLiteral("ac3"), QStringLiteral("eac3"),
        QStringLiteral("dsd_")};
    // Whole names are compared: "matroska,webm" is one demuxer's name, comma included.
    if (demuxers.contains(demuxerName))
        return convertedSentence(displayName);
    // Prefixes cover codec families: "wma" matches "wmav2" and "wmapro".
    for (const QString& prefix : codecPrefixes) {
        if (codecName.startsWith(prefix))
            return convertedSentence(displayName);
    }
    return std::nullopt;
}

} // namespace vesk::ffmpeg
