#include "PlaylistFileEntries.h"

#include "M3UPlaylistReader.h"
#include "PLSPlaylistReader.h"
#include "SupportedAudioFiles.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPaths.h"

#include <QStringDecoder>

#include <optional>

namespace vesk {

namespace {

QString decodedText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

QList<QUrl> playlistFileEntries(const QUrl& url)
{
    const QUrl standardized = VeskPaths::standardizedFileURL(url);
    if (!VeskPaths::isSafeLocalFileURL(standardized))
        return {};
    const QString path = VeskPaths::path(standardized);
    const std::optional<QByteArray> bytes = VeskAtomicPersistence::readBoundedFile(path, kMaxPlaylistFileBytes);
    if (!bytes)
        return {};
    const QString text = decodedText(*bytes);
    const QString folderPath = VeskPaths::parentFolderPath(path);
    if (SupportedAudioFiles::isPLSPlaylist(path))
        return PLSPlaylistReader::fileURLs(text, folderPath);
    return M3UPlaylistReader::fileURLs(text, folderPath);
}

} // namespace vesk
