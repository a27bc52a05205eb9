/*
 * Reads a size-limited playlist file, decodes its text and passes it with the file's folder to the
 * PLS or M3U reader.
 */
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
    // Decoding happens on conversion to QString, so hasError is meaningful only after this
    // assignment. A lone byte E9, for example, is invalid UTF-8 and falls back to Latin-1, which
    // accepts every byte.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

QStringList playlistFileEntries(const QString& path)
{
    if (!VeskPaths::isSafeLocalPath(path))
        return {};
    const std::optional<QByteArray> bytes = VeskAtomicPersistence::readBoundedFile(path, kMaxPlaylistFileBytes);
    if (!bytes)
        return {};
    const QString text = decodedText(*bytes);
    const QString folderPath = VeskPaths::parentFolderPath(path);
    if (SupportedAudioFiles::isPLSPlaylist(path))
        return PLSPlaylistReader::filePaths(text, folderPath);
    return M3UPlaylistReader::filePaths(text, folderPath);
}

} // namespace vesk
